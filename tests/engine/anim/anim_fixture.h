// A null graphics device and a resource root in a temporary folder, with the picture and
// animation classes registered: animations load through the library as the game loads them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/anim/animation.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "support/temp_dir.h"

// Each test gets a fresh fixture: the picture and animation classes registered, a graphics device
// on the null platform at 800x600, and an empty "root/gfx" folder inside a temporary directory
// that every written file goes under.
class AnimTest : public ::testing::Test {
 protected:
  AnimTest() {
    RegisterSpriteResourceClasses();
    RegisterAnimationClasses();
    auto platform = std::make_unique<TGNullPlatformDevice>();
    // The raw pointer is taken before ownership moves into the device, so tests can read what the
    // null platform recorded (such as SpriteVertices) through Null(); it stays valid as long as
    // device_ lives.
    null_ = platform.get();
    device_ = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device_->Initialize(800, 600, false, false);
    root_ = dir_ / "root";
    ForceFolders(root_ + "/gfx");
  }

  // A w x h picture of one colour at gfx/<name>.
  void WritePicture(const std::string& name, int w, int h, uint32_t color = 0xFFFFFFFF) {
    TGBitmap b;
    b.SetSize(w, h);
    // Every pixel gets the one colour; the default 0xFFFFFFFF is opaque white.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, color);
    std::string path = root_ + "/gfx/" + name;
    // Creating the file's own folder lets a name carry subfolders, such as "sub/pic.png".
    ForceFolders(PathOf(path));
    b.SaveToFile(path);
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::string path = root_ + "/gfx/" + name;
    ForceFolders(PathOf(path));
    SaveStringToFile(path, text);
  }
  TGResourceLibrary& Library() {
    // Built on first use, so a test can write its files before the library is mounted; preloading
    // and caching are off, and each load error is appended to loadErrors_ as "url: message" for
    // the test to check.
    if (!library_) {
      library_ = std::make_unique<TGResourceLibrary>();
      library_->NoPreloading = true;
      library_->NoCaching = true;
      library_->OnLoadError = [this](const std::string& url, const std::string& message) {
        loadErrors_.push_back(url + ": " + message);
      };
      library_->Mount(new TGNativeFileSystem(nullptr, root_), nullptr, 0);
    }
    return *library_;
  }
  TGAnimation* Load(const std::string& url) { return Library().Get<TGAnimation>(url); }
  // An animation read from text, not registered anywhere.
  std::unique_ptr<TGAnimation> FromXML(const std::string& xml) {
    auto a = std::make_unique<TGAnimation>();
    TGXMLNode node;
    node.LoadFromString(xml);
    // Parsed with the fixture's library, so its keys resolve against the written files, but the
    // result belongs to the returned pointer and is never entered in the library.
    a->LoadFromXML(&Library(), node);
    return a;
  }
  TGNullPlatformDevice& Null() { return *null_; }
  TGGraphicsDevice& Device() { return *device_; }

  TempDir dir_;
  std::string root_;
  std::vector<std::string> loadErrors_;

 private:
  TGNullPlatformDevice* null_;
  std::unique_ptr<TGGraphicsDevice> device_;
  std::unique_ptr<TGResourceLibrary> library_;
};
