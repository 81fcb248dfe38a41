// A script processor with the game's classes published and an empty object registry, for the
// world, flow and script tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/xml_node.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = std::make_unique<TScriptProcessor>();
    PrepareWorldScripting(*processor_);
  }
  void TearDown() override {
    GameObjectRegistry().Clear();
    processor_.reset();
  }
  TScriptProcessor& Scripts() { return *processor_; }
  TScriptValue Run(const std::string& code) { return processor_->Execute(code); }

  // A registered object loaded from the attributes of an "Object" element.
  TGameObject* MakeObject(const std::string& attributes) {
    TGXMLNode node;
    node.LoadFromString("<Object " + attributes + "/>");
    auto* o = new TGameObject(&GameObjectRegistry());
    o->LoadFromXML(node);
    GameObjectRegistry().Add(o);
    processor_->RegisterObject(o->ID(), o, nullptr, false);
    return o;
  }

 private:
  std::unique_ptr<TScriptProcessor> processor_;
};
