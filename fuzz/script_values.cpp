// Values crossing between the engine and its scripts. The input is a stored meta property
// (first byte: its type code and form, the rest: its text) and, read as JSON by the script, a
// value the script hands to published properties, methods and meta properties. Nothing may
// crash: every value either converts or fails with an engine or script error. A text comes
// back from the script unchanged, and a stored value that loads stores again the same way
// after one round.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/xml_node.h"
#include "game/script/dyn_properties.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

TScriptProcessor& Processor() {
  static TScriptProcessor* processor = [] {
    auto* p = new TScriptProcessor;
    PrepareWorldScripting(*p);
    return p;
  }();
  return *processor;
}

TScriptValue ParseJSON(const std::string& json) {
  TScriptProcessor& p = Processor();
  p.SetGlobal("Stored", json);
  return p.Execute("JSON.parse(Stored)", "stored");
}

struct Stored {
  int32_t type = 0;
  std::string text;
  bool operator==(const Stored&) const = default;
};

Stored Store(const TScriptValue& v) {
  Stored s;
  TDynProperties::ToStored(v, s.type, s.text);
  return s;
}

TScriptValue Load(const Stored& s, bool json) {
  return TDynProperties::FromStored(s.type, s.text, json, &ParseJSON);
}

// The engine's views of a value: each gives a result or an engine error.
void View(const TScriptValue& v) {
  (void)v.AsText();
  (void)v.AsBool();
  (void)v.KindName();
  try {
    (void)v.AsInt();
  } catch (const EGException&) {
  }
  try {
    (void)v.AsObject();
  } catch (const EGException&) {
  }
}

void Run(std::string_view code) {
  try {
    (void)Processor().Execute(code, "fuzz");
  } catch (const EGException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TScriptProcessor& p = Processor();
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // A stored meta property: loads or fails clearly, and is stable after one round.
  Stored stored{static_cast<int32_t>(data[0] & 0x1F), text};
  try {
    TScriptValue v = Load(stored, data[0] & 0x80);
    View(v);
    Stored once = Store(v);
    Stored twice = Store(Load(once, once.type == 9));
    if (twice != once) std::abort();
  } catch (const EGException&) {
  }

  // A text goes into the script and comes back as it was.
  p.SetGlobal("V", text);
  TScriptValue back = p.GetGlobal("V");
  if (back.Kind() != vkString || back.String() != text) std::abort();

  // What the script makes of it as JSON, handed to the engine in every way a script can.
  TScriptValue value;
  try {
    value = p.Execute("JSON.parse(V)", "fuzz");
  } catch (const EGException&) {
    value = back;
  }
  View(value);
  p.SetGlobal("P", value);

  TGXMLNode node;
  node.LoadFromString(R"(<Object ID="FuzzThing" Left="1" Top="2" Width="3" Height="4"/>)");
  auto* thing = new TGameObject(&GameObjectRegistry());
  thing->LoadFromXML(node);
  GameObjectRegistry().Add(thing);
  p.RegisterObject(thing->ID(), thing, nullptr, false);
  TLocation place;
  place.SetURL("Fuzzville.loc");
  place.MetaProperties->Add("M", {});
  p.RegisterObject("Fuzzville", &place, place.MetaProperties, true);

  for (const char* code : {
           "O.FuzzThing.Left = P", "O.FuzzThing.Visible = P", "O.FuzzThing.Color = P",
           "O.FuzzThing.HintListCaption = P", "O.FuzzThing.SetStrAttr(P, P)",
           "O.FuzzThing.GetStrAttr(P)", "O.FuzzThing.Hit(P, P)", "O.FuzzThing.AssignTo(P)",
           "O[P]", "Fuzzville.M = P", "Fuzzville.M", "O.FuzzThing.ID = P",
       })
    Run(code);
  View(place.MetaProperties->Get("M"));
  try {
    Stored meta = Store(place.MetaProperties->Get("M"));
    Load(meta, meta.type == 9);
  } catch (const EGException&) {
  }
  (void)std::unique_ptr<TGXMLNode>(thing->SaveToXML())->SaveToString();

  p.UnregisterGlobal("Fuzzville");
  delete thing;
  return 0;
}
