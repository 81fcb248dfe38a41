/*
 * Sets up the window and device every quillview mode draws with, draws one picture over black or a
 * checkerboard, and runs the interactive stepping loop. TGViewerWindow picks the video driver
 * before SDL starts, then builds the GL-backed graphics device on its window. TGViewer borrows the
 * window, device and sprites, and owns only the checkerboard tile. Each Tick drains the pending
 * events, updates the current index and background, then draws and presents.
 */
#include "tools/quillview/viewer.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"

namespace {

// A shot goes offscreen only when the environment has not already named a driver, so a caller's
// SDL_VIDEODRIVER always wins.
bool ChooseVideoDriver(bool shot) {
  if (shot && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  return TGSDLVideo::PreferHeadlessWithoutDisplay();
}

}  // namespace

// Members are built in declaration order, not list order; driverChosen_ is declared first, so the
// driver is chosen before Video and Window are made.
TGViewerWindow::TGViewerWindow(const std::string& title, bool shot)
    : driverChosen_(ChooseVideoDriver(shot)),
      Window(title, Width, Height),
      Device(std::make_unique<TGGraphicsDevice>(std::make_unique<TGGLPlatformDevice>(Window))) {
  Device->ClearColor = 0xFF000000;
  Device->Initialize(Width, Height, false, false);
}

void ViewerFail(std::string what) {
  // Line breaks become spaces so the message stays on one stderr line.
  for (char& c : what)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "quillview: %s\n", what.c_str());
  std::exit(1);
}

std::unique_ptr<TGSprite> MakeCheckerboardTile() {
  TGBitmap b;
  b.SetSize(2 * kCheckerSquare, 2 * kCheckerSquare);
  // With 16-pixel squares the tile is 32 x 32; pixel (20, 5) gives 1 + 0 = 1, odd, so dark, while
  // (0, 0) and (20, 20) are light.
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      b.SetPixel(x, y,
                 (x / kCheckerSquare + y / kCheckerSquare) % 2 ? kCheckerDark : kCheckerLight);
  auto tile = std::make_unique<TGSprite>();
  tile->SetBitmap(b);
  return tile;
}

void DrawPicture(TGGraphicsDevice& device, TGSprite& picture, TGSprite* checkerboard) {
  if (!device.BeginFrame()) return;
  device.ClearTo(0xFF000000);
  if (checkerboard) {
    // Tiles of one picture queue into a handful of draw calls.
    TGBatchScope batch;
    // One tile spans two squares. The 800 x 600 frame takes 25 columns and 19 rows, and the last
    // row runs past the bottom edge.
    int32_t step = 2 * kCheckerSquare;
    for (int32_t y = 0; y < device.Height; y += step)
      for (int32_t x = 0; x < device.Width; x += step)
        checkerboard->DrawEx(0xFFFFFFFF, blOpaque, float(x), float(y), 0, 0, 0, 1, 1, tfPoint);
  }
  // Drawn last so it sits over the tiles, with alpha blending letting them show through.
  picture.DrawEx(0xFFFFFFFF, blAlpha, 0, 0, 0, 0, 0, 1, 1, tfPoint);
  device.EndFrame();
}

TGViewer::TGViewer(TGSDLWindow& window, TGGraphicsDevice& device, std::vector<TGSprite*> pictures,
                   std::vector<std::string> names)
    : window_(window),
      device_(device),
      pictures_(std::move(pictures)),
      names_(std::move(names)),
      checkerboard_(MakeCheckerboardTile()) {
  // Tick steps with modulo by the picture count, so there must be at least one picture and one
  // name for each.
  Assert(!pictures_.empty() && pictures_.size() == names_.size());
  window_.SetTitle(Title());
}

TGViewer::~TGViewer() = default;

std::string TGViewer::Title() const {
  return "quillview - " + names_[current_] +
         Format(" (%d of %d)", int(current_ + 1), int(pictures_.size()));
}

bool TGViewer::Tick() {
  const size_t n = pictures_.size();
  TGPlatformEvent e;
  // Once quit is set, polling stops and any events still queued are left unhandled.
  while (!quit_ && window_.Poll(e)) {
    if (e.Kind == TGEventKind::Quit || e.Kind == TGEventKind::CloseQuery) quit_ = true;
    if (e.Kind != TGEventKind::KeyDown) continue;
    size_t was = current_;
    if (e.Key == VK_ESCAPE) quit_ = true;
    if (e.Key == VK_RIGHT || e.Key == VK_DOWN || e.Key == VK_NEXT) current_ = (current_ + 1) % n;
    // Adding n first keeps the unsigned index from wrapping below zero; with 3 pictures, stepping
    // back from 0 gives (0 + 3 - 1) % 3 = 2.
    if (e.Key == VK_LEFT || e.Key == VK_UP || e.Key == VK_PRIOR) current_ = (current_ + n - 1) % n;
    if (e.Key == 'B')
      background_ = background_ == TGViewBackground::Checkerboard ? TGViewBackground::Black
                                                                  : TGViewBackground::Checkerboard;
    // The title changes only when the index moved, so the B key alone leaves it as it is.
    if (current_ != was) window_.SetTitle(Title());
  }
  // No frame is drawn once the user has asked to quit.
  if (quit_) return false;
  DrawPicture(device_, *pictures_[current_],
              background_ == TGViewBackground::Checkerboard ? checkerboard_.get() : nullptr);
  device_.Present();
  return true;
}
