/*
 * Runs quillview's animation mode. IsAnimationCommand picks this mode when an argument ends in
 * .ani and is not the value of --root. RunAnimationMode parses the options, and Run loads the
 * animation through LoadAnimation. Run then either renders a single frame at --at milliseconds
 * into a picture file, or opens a window where TGAnimationViewer plays the animation tick by tick.
 * PlaceAnimation, AdvanceTo and DrawAnimationFrame are shared by both paths, and the viewer
 * restarts its one symbol whenever it finishes.
 */
#include "tools/quillview/anim_mode.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/audio/sound.h"
#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/random.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "tools/quillview/viewer.h"

namespace {

bool IsAnimationName(std::string_view a) {
  // Rules out options such as "--x.ani", so an argument counts only if it does not start with
  // "--".
  return a.rfind("--", 0) != 0 && EndsWithText(a, ".ani");
}

struct Options {
  std::string root, shot, animation;
  int32_t at = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: quillview [--root FOLDER_OR_ARCHIVE] ANIM.ani [--at MS] [--shot OUT.png]\n");
  return 2;
}

// A file outside --root: its resource root is the folder above the nearest "gfx" folder it
// lies in, and its URL the path below that, so the pictures it names are found.
void RootOfFile(const std::string& path, std::string& root, std::string& url) {
  std::vector<std::string> parts = SplitString(path, '/');
  // Walks down from the second-to-last part, so the file name itself is never taken for the
  // folder. For "a/b/gfx/anim/x.ani" it stops at index 2, giving the root "a/b/" and the URL
  // "anim\x.ani".
  for (size_t i = parts.size() - 1; i-- > 0;) {
    if (!SameText(parts[i], "gfx")) continue;
    root.clear();
    for (size_t k = 0; k < i; ++k) root += parts[k] + "/";
    // When "gfx" is the first part there is nothing before it, so the root falls back to "/" for
    // an absolute path and "./" otherwise.
    if (root.empty()) root = path[0] == '/' ? "/" : "./";
    url.clear();
    for (size_t k = i + 1; k < parts.size(); ++k) url += (url.empty() ? "" : "\\") + parts[k];
    return;
  }
  // With no gfx folder, both outputs come back empty, and LoadAnimation reads that as a standalone
  // file.
  root.clear();
  url.clear();
}

// Mounts the root and loads the animation through the library, as the game does; any
// resource that fails to load on the way fails the run with its message.
TGAnimation* LoadAnimation(TGResourceLibrary& library, const Options& o) {
  std::string root = o.root, url = o.animation;
  bool standalone = false;
  if (root.empty()) {
    if (!FileExists(o.animation)) ViewerFail(o.animation + ": no such file");
    RootOfFile(o.animation, root, url);
    // Not inside a gfx folder: read the file itself, with its own folder as the root.
    standalone = root.empty();
    // A bare "walk.ani" has no folder part, so the root becomes ".".
    if (standalone) root = PathOf(o.animation).empty() ? "." : PathOf(o.animation);
  }
  library.NoCaching = true;
  library.NoPreloading = true;
  if (!MountFolderOrArchive(library, root)) ViewerFail("no folder or archive at " + root);
  std::string loadError;
  // Keeps only the first failure. It is checked after loading, because a failing resource reports
  // here without throwing.
  library.OnLoadError = [&loadError](const std::string& u, const std::string& message) {
    if (loadError.empty()) loadError = u + ": " + message;
  };
  TGAnimation* animation = nullptr;
  try {
    if (standalone) {
      // A standalone file is read straight from disk rather than fetched by URL, with its file
      // name as its URL.
      auto* a = new TGAnimation(&library);
      a->SetURL(ExtractFileName(o.animation));
      TGFileStream file(o.animation, fmOpenRead);
      a->LoadFromStream(file, &library);
      animation = a;
    } else {
      animation = library.Get<TGAnimation>(url);
    }
  } catch (const std::exception& e) {
    ViewerFail(o.animation + ": " + ExceptionMessage(e));
  }
  if (!loadError.empty()) ViewerFail(loadError);
  return animation;
}

int Run(const Options& o) {
  TGViewerWindow view("quillview", !o.shot.empty());
  TGSDLWindow& window = view.Window;
  TGGraphicsDevice* device = view.Device.get();

  // Text channels name fonts and audio channels sounds (silent here: no audio device).
  RegisterSpriteResourceClasses();
  RegisterFontResourceClasses();
  RegisterAudioResourceClasses();
  RegisterAnimationClasses();
  auto library = std::make_unique<TGResourceLibrary>(nullptr);
  TGAnimation* animation = LoadAnimation(*library, o);

  if (!o.shot.empty()) {
    // Reseeding before the shot lets repeated runs draw the same random values.
    RandSeed = 1;
    TGSymbol symbol;
    symbol.SetGraphic(animation);
    PlaceAnimation(symbol, TGViewerWindow::Width, TGViewerWindow::Height);
    try {
      AdvanceTo(symbol, o.at, [&] { DrawAnimationFrame(*device, symbol); });
      // AdvanceTo draws before each update, so this last draw shows the frame at --at itself; with
      // --at 0 it is the only draw.
      DrawAnimationFrame(*device, symbol);
    } catch (const std::exception& e) {
      ViewerFail(o.animation + ": " + ExceptionMessage(e));
    }
    TGBitmap shot;
    // Read before any Present, while the back buffer still holds the frame just drawn.
    device->Platform().ReadBackBuffer(shot);
    try {
      shot.SaveToFile(o.shot);
    } catch (const std::exception& e) {
      ViewerFail(o.shot + ": " + ExceptionMessage(e));
    }
    return 0;
  }

  TGAnimationViewer viewer(window, *device, *animation, o.animation);
  window.Show();
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    float seconds = std::chrono::duration<float>(now - last).count();
    last = now;
    // The cap keeps a stall, such as a window drag, from jumping the animation more than 50 ms at
    // once.
    if (!viewer.Tick(std::min(seconds, 0.05f))) break;
    // 11111 µs paces the loop at about 90 ticks a second.
    std::this_thread::sleep_until(now + std::chrono::microseconds(11111));
  }
  return 0;
}

}  // namespace

bool IsAnimationCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (IsAnimationName(argv[i]) && (i == 1 || std::string_view(argv[i - 1]) != "--root"))
      return true;
  return false;
}

int RunAnimationMode(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--root" || a == "--shot" || a == "--at") && i + 1 < argc) {
      std::string value = argv[++i];
      if (a == "--root") o.root = value;
      if (a == "--shot") o.shot = value;
      if (a == "--at" && (!TryParseInt32(value, o.at) || o.at < 0)) {
        std::fprintf(stderr,
                     "quillview: --at takes a time in milliseconds, 0 or more, not \"%s\"\n",
                     value.c_str());
        return 2;
      }
    } else if (a.rfind("--", 0) == 0 || !o.animation.empty()) {
      return Usage();
    } else {
      o.animation = a;
    }
  }
  if (o.animation.empty()) return Usage();
  try {
    return Run(o);
  } catch (const std::exception& e) {
    ViewerFail(ExceptionMessage(e));
  }
}

void PlaceAnimation(TGSymbol& symbol, int32_t w, int32_t h) {
  TGVec3 origin = symbol.Origin, size = symbol.Size();
  // Centres the bounding box on the surface, rounded to whole pixels. With w=800, origin.x=-50 and
  // size.x=100, the centre is 0, so x becomes 400.
  symbol.SetTransform(MatrixTranslation(std::round(w / 2.0f - (origin.x + size.x / 2)),
                                        std::round(h / 2.0f - (origin.y + size.y / 2)), 0));
}

void AdvanceTo(TGSymbol& symbol, int32_t ms, const std::function<void()>& drawFrame) {
  // The channels hear of time 0 before the first frame, so it shows what is keyed there.
  if (auto* a = dynamic_cast<TGAnimation*>(symbol.Instance())) a->SetTime(0);
  // Each step is the difference of exact frame times, so the clock lands on ms.
  double done = 0;
  while (done < ms) {
    double next = std::min(done + kFrameMs, static_cast<double>(ms));
    // Drawing before each update gives drawFrame every time between 0 and ms, not just the last.
    drawFrame();
    symbol.Update(static_cast<float>((next - done) / 1000.0));
    done = next;
  }
}

void DrawAnimationFrame(TGGraphicsDevice& device, TGSymbol& symbol) {
  // When the device gives no frame, nothing is drawn and no error is raised.
  if (!device.BeginFrame()) return;
  try {
    device.Clear();
    symbol.Render();
  } catch (...) {
    device.EndFrame();
    throw;
  }
  device.EndFrame();
}

// The window.

TGAnimationViewer::TGAnimationViewer(TGSDLWindow& window, TGGraphicsDevice& device,
                                     TGAnimation& animation, std::string name)
    : window_(window),
      device_(device),
      animation_(animation),
      name_(std::move(name)),
      symbol_(new TGSymbol()) {
  // The viewer starts placed and at time 0, ready for the first Tick.
  Restart();
}

TGAnimationViewer::~TGAnimationViewer() {
  delete symbol_;
}

// Reads 0 when the symbol holds no TGAnimation instance.
int32_t TGAnimationViewer::Time() const {
  auto* a = dynamic_cast<TGAnimation*>(symbol_->Instance());
  return a ? a->Time() : 0;
}

std::string TGAnimationViewer::Title() const {
  return Format("quillview - %s  %d ms%s", name_, Time(), paused_ ? " (paused)" : "");
}

// Also used by Tick to loop the animation once the symbol reports it has finished.
void TGAnimationViewer::Restart() {
  symbol_->SetGraphic(nullptr);
  symbol_->SetGraphic(&animation_);
  PlaceAnimation(*symbol_, device_.Width, device_.Height);
  if (auto* a = dynamic_cast<TGAnimation*>(symbol_->Instance())) a->SetTime(0);
}

void TGAnimationViewer::Step(int frames) {
  auto* a = dynamic_cast<TGAnimation*>(symbol_->Instance());
  if (!a) return;
  if (frames > 0) {
    // Stepping forward goes through Update, like playback; stepping back can only set the time.
    symbol_->Update(static_cast<float>(kFrameMs / 1000.0));
  } else {
    // Steps back one rounded frame, clamped at 0. If kFrameMs were 16.7, it would round to 17, and
    // a time of 10 would go to 0 rather than -7.
    a->SetTime(std::max(0, a->Time() - static_cast<int32_t>(std::lround(kFrameMs))));
  }
}

bool TGAnimationViewer::Tick(float seconds) {
  TGPlatformEvent e;
  // Polling stops as soon as quit_ is set, leaving any later events unread.
  while (!quit_ && window_.Poll(e)) {
    if (e.Kind == TGEventKind::Quit || e.Kind == TGEventKind::CloseQuery) quit_ = true;
    if (e.Kind != TGEventKind::KeyDown) continue;
    if (e.Key == VK_ESCAPE) quit_ = true;
    if (e.Key == VK_SPACE) paused_ = !paused_;
    if (e.Key == VK_RIGHT || e.Key == VK_LEFT) {
      // Arrow keys pause first, so a step is not overrun by playback on the same tick.
      paused_ = true;
      Step(e.Key == VK_RIGHT ? 1 : -1);
    }
  }
  if (quit_) return false;
  if (!paused_) {
    symbol_->Update(seconds);
    if (symbol_->IsFinished()) Restart();
  }
  // The title carries the current time and pause state, so it is refreshed on every tick.
  window_.SetTitle(Title());
  DrawAnimationFrame(device_, *symbol_);
  device_.Present();
  return true;
}
