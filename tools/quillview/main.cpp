// quillview: shows pictures the way the game draws them, for content builders and automated
// checks.
//   quillview [--root FOLDER_OR_ARCHIVE] [--shot OUT.png] PICTURE...
//   quillview [--root FOLDER_OR_ARCHIVE] SOUND [--volume V] [--pan P] [--loop] [--wav OUT --ms N]
//   quillview [--root FOLDER_OR_ARCHIVE] ANIM.ani [--at MS] [--shot OUT.png]  (anim_mode.h)
//   quillview [--root FOLDER_OR_ARCHIVE] FONT.fnt --text "STRING" [--box W,H ...] (text_mode.h)
//   quillview [--root FOLDER_OR_ARCHIVE] LAYOUT.win [--click X,Y]... [--key NAME]... [--type TEXT]
//             [--at MS] [--shot OUT.png]   (tools/quillview/layout_mode.h)
// Pictures are files, or resource URLs under --root (a folder or an ".sfs" archive). The
// first is drawn at its natural size at the top-left corner of the 800 x 600 frame with the
// game's alpha blending, point-filtered, over a checkerboard that B turns to black and back;
// the arrow keys step through the others. --shot draws one frame headless over black,
// writes it as PNG and exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/sdl_window.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "tools/quillview/anim_mode.h"
#include "tools/quillview/layout_mode.h"
#include "tools/quillview/sound_mode.h"
#include "tools/quillview/text_mode.h"
#include "tools/quillview/viewer.h"

namespace {

struct Options {
  std::string root, shot;
  std::vector<std::string> pictures;
};

int Usage() {
  std::fprintf(stderr, "usage: quillview [--root FOLDER_OR_ARCHIVE] [--shot OUT.png] PICTURE...\n");
  return 2;
}

// Pictures by URL from the resource library, which owns them.
std::vector<TGSprite*> LoadFromRoot(TGResourceLibrary& library, const Options& o) {
  library.NoCaching = true;
  library.NoPreloading = true;
  if (!MountResourceRoot(library, o.root)) ViewerFail("no folder or archive at " + o.root);
  std::string loadError;
  library.OnLoadError = [&loadError](const std::string&, const std::string& message) {
    loadError = message;
  };
  std::vector<TGSprite*> sprites;
  for (const std::string& url : o.pictures) {
    loadError.clear();
    try {
      sprites.push_back(library.Get<TGSprite>(url));
    } catch (const std::exception& e) {
      ViewerFail(url + ": " + ExceptionMessage(e));
    }
    if (!loadError.empty()) ViewerFail(url + ": " + loadError);
  }
  return sprites;
}

// Pictures from files, owned by `owner`.
std::vector<TGSprite*> LoadFiles(TGObject& owner, const Options& o) {
  std::vector<TGSprite*> sprites;
  for (const std::string& path : o.pictures) {
    TGBitmap bitmap;
    try {
      bitmap.LoadFromFile(path);
    } catch (const std::exception& e) {
      ViewerFail(path + ": " + ExceptionMessage(e));
    }
    auto* sprite = new TGSprite(&owner);
    sprite->SetBitmap(bitmap);
    sprites.push_back(sprite);
  }
  return sprites;
}

int Run(const Options& o) {
  TGViewerWindow view("quillview", !o.shot.empty());
  TGSDLWindow& window = view.Window;
  TGGraphicsDevice* device = view.Device.get();

  RegisterSpriteResourceClasses();
  auto library = std::make_unique<TGResourceLibrary>(nullptr);
  TGObject files;
  std::vector<TGSprite*> sprites = o.root.empty() ? LoadFiles(files, o) : LoadFromRoot(*library, o);

  if (!o.shot.empty()) {
    DrawPicture(*device, *sprites[0]);
    TGBitmap shot;
    device->Platform().ReadBackBuffer(shot);
    try {
      shot.SaveToFile(o.shot);
    } catch (const std::exception& e) {
      ViewerFail(o.shot + ": " + ExceptionMessage(e));
    }
    return 0;
  }

  TGViewer viewer(window, *device, sprites, o.pictures);
  window.Show();
  while (viewer.Tick()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (IsSoundCommand(argc, argv)) return RunSoundMode(argc, argv);
  if (IsTextMode(argc, argv)) return RunTextMode(argc, argv);
  if (IsLayoutCommand(argc, argv)) return RunLayoutMode(argc, argv);
  if (IsAnimationCommand(argc, argv)) return RunAnimationMode(argc, argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--root" || a == "--shot") && i + 1 < argc)
      (a == "--root" ? o.root : o.shot) = argv[++i];
    else if (a.rfind("--", 0) == 0)
      return Usage();
    else
      o.pictures.push_back(a);
  }
  if (o.pictures.empty()) return Usage();
  try {
    return Run(o);
  } catch (const std::exception& e) {
    ViewerFail(ExceptionMessage(e));
  }
}
