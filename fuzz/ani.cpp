// Any ".ani" input either fails with an engine error, or loads and then plays: its clock is
// set and advanced, it is drawn on the recording device and hit-tested, and it saves to a
// tree that loads again and saves the same. The resource root holds one picture and one
// other animation for inputs to name.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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

namespace {

std::string& RootFolder() {
  static std::string root;
  return root;
}

void RemoveRoot() {
  if (!RootFolder().empty()) DeleteFolderTree(RootFolder());
}

struct World {
  std::unique_ptr<TGGraphicsDevice> device;
  std::unique_ptr<TGResourceLibrary> library;
  World() {
    auto platform = std::make_unique<TGNullPlatformDevice>();
    platform->Record = false;
    device = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device->Initialize(800, 600, false, false);
    RegisterSpriteResourceClasses();
    RegisterAnimationClasses();

    std::string templ = "/tmp/quill-fuzz-ani-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    RootFolder() = templ;
    std::atexit(RemoveRoot);
    ForceFolders(templ + "/gfx");
    TGBitmap b;
    b.SetSize(8, 8);
    for (int i = 0; i < 64; ++i) b.SetPixel(i % 8, i / 8, 0xFF000000u | uint32_t(i * 4));
    b.SaveToFile(templ + "/gfx/a.png");
    SaveStringToFile(templ + "/gfx/b.ani",
                     R"(<Animation OriginX="0" OriginY="0" Width="8" Height="8" Looped="True">)"
                     R"(<Channel ClassId="LivePicture" Visible="True">)"
                     R"(<GfxURL><Term T="0" Value="a.png"/></GfxURL>)"
                     R"(<X><Term T="0" Value="0"/><Term T="300" Value="5"/></X></Channel>)"
                     "</Animation>");
    library = std::make_unique<TGResourceLibrary>();
    library->NoCaching = library->NoPreloading = true;
    library->OnLoadError = [](const std::string&, const std::string&) {};
    library->Mount(new TGNativeFileSystem(nullptr, templ), nullptr, 0);
  }
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

std::unique_ptr<TGAnimation> Load(const std::string& bytes) {
  auto a = std::make_unique<TGAnimation>();
  a->SetURL("fuzz.ani");
  TGMemoryStream stream(bytes);
  a->LoadFromStream(stream, TheWorld().library.get());
  return a;
}

void Play(TGAnimation& a) {
  TGGraphicsDevice& device = *TheWorld().device;
  const int32_t times[] = {0, 16, 32, a.Duration() / 2, a.Duration(), INT32_MAX, -5};
  for (int32_t t : times) {
    a.SetTime(t);
    if (device.BeginFrame()) {
      a.Draw(10, 20, 0.5f, 0.5f, 30, 1, 1);
      device.EndFrame();
    }
    a.Update(0.016f);
    a.HitTestPoint({4, 4});
    a.IsFinished();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheWorld();
  std::unique_ptr<TGAnimation> first;
  try {
    first = Load(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const EGException&) {
    return 0;
  }
  try {
    Play(*first);
  } catch (const EGException&) {
    // Formulas and pictures may fail at play time with an engine error; never otherwise.
  }
  std::unique_ptr<TGXMLNode> saved(first->SaveToXML());
  std::string text = saved->SaveToString();
  std::unique_ptr<TGAnimation> second = Load(text);  // must not throw: we wrote it
  std::unique_ptr<TGXMLNode> resaved(second->SaveToXML());
  if (resaved->SaveToString() != text) std::abort();
  return 0;
}
