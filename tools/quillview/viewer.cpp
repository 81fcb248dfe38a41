#include "tools/quillview/viewer.h"

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"

void DrawPicture(TGGraphicsDevice& device, TGSprite& picture) {
  if (!device.BeginFrame()) return;
  device.Clear();
  picture.DrawEx(0xFFFFFFFF, blOpaque, 0, 0, 0, 0, 0, 1, 1, tfPoint);
  device.EndFrame();
}

TGViewer::TGViewer(TGSDLWindow& window, TGGraphicsDevice& device, std::vector<TGSprite*> pictures,
                   std::vector<std::string> names)
    : window_(window), device_(device), pictures_(std::move(pictures)), names_(std::move(names)) {
  Assert(!pictures_.empty() && pictures_.size() == names_.size());
  window_.SetTitle(Title());
}

std::string TGViewer::Title() const {
  return "quillview - " + names_[current_] +
         Format(" (%d of %d)", int(current_ + 1), int(pictures_.size()));
}

bool TGViewer::Tick() {
  const size_t n = pictures_.size();
  TGPlatformEvent e;
  while (!quit_ && window_.Poll(e)) {
    if (e.Kind == TGEventKind::Quit || e.Kind == TGEventKind::CloseQuery) quit_ = true;
    if (e.Kind != TGEventKind::KeyDown) continue;
    size_t was = current_;
    if (e.Key == VK_ESCAPE) quit_ = true;
    if (e.Key == VK_RIGHT || e.Key == VK_DOWN || e.Key == VK_NEXT) current_ = (current_ + 1) % n;
    if (e.Key == VK_LEFT || e.Key == VK_UP || e.Key == VK_PRIOR) current_ = (current_ + n - 1) % n;
    if (current_ != was) window_.SetTitle(Title());
  }
  if (quit_) return false;
  DrawPicture(device_, *pictures_[current_]);
  device_.Present();
  return true;
}
