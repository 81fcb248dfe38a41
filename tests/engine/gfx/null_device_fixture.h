// A graphics device over the recording platform device, made fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"

// Fixture that gives each test a fresh graphics device over a recording null platform device,
// keeping direct access to the recorder so tests can inspect and count its calls.
class NullDeviceTest : public ::testing::Test {
 protected:
  NullDeviceTest() {
    auto platform = std::make_unique<TGNullPlatformDevice>();
    // Keep a non-owning pointer before the move empties platform; it stays valid while device_
    // owns the platform device.
    null_ = platform.get();
    device_ = std::make_unique<TGGraphicsDevice>(std::move(platform));
  }
  TGGraphicsDevice& Device() { return *device_; }
  TGNullPlatformDevice& Null() { return *null_; }
  // rfind(prefix, 0) == 0 is a starts-with test, so "DrawPrimitive" also counts "DrawPrimitive
  // TriangleList 0 2".
  int CountCalls(const std::string& prefix) {
    return static_cast<int>(
        std::count_if(Null().Calls.begin(), Null().Calls.end(),
                      [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

 private:
  TGNullPlatformDevice* null_;
  std::unique_ptr<TGGraphicsDevice> device_;
};
