// The mouse cursor: a sprite the application draws over every frame, showing the cursor
// graphic of the widget under the mouse, or the one code gave it for the frame.
#include <cmath>

#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/app/app.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/control.h"

namespace {

// The point of the cursor's graphic that lands on the mouse: (0, 0), or for an animation the
// key-0 position of its first live picture, so an animated cursor is placed by its picture.
TGVec2 HotSpot(TGGraphic* instance) {
  auto* animation = dynamic_cast<TGAnimation*>(instance);
  if (!animation) return {};
  for (int i = 0; i < animation->ChannelCount(); ++i)
    if (auto* picture = dynamic_cast<TGLivePicture*>(animation->Channel(i)))
      return {picture->X->GetReal(0), picture->Y->GetReal(0)};
  return {};
}

}  // namespace

void TGApp::DrawCursor() {
  TGPoint at = Params.HoldMouseWhenInactive && !Active ? InactiveMousePos : MousePos;
  if (!CursorChanged) {
    TGVec2 mouse{static_cast<float>(MousePos.x), static_cast<float>(MousePos.y)};
    for (size_t i = Windows.size(); i-- > 0;) {
      TGRectF r = Windows[i]->GetScreenRect();
      if (mouse.x >= r.Left && mouse.x < r.Right && mouse.y >= r.Top && mouse.y < r.Bottom) {
        TGGraphic* graphic = Windows[i]->CursorAt(mouse);
        if (graphic != Cursor->Graphic()) Cursor->SetGraphic(graphic);
        break;
      }
    }
  }
  Cursor->Update(TimeStep);
  // Only while the pointer is over the frame: outside it the system draws its own.
  TGPoint system = Params.Control ? Params.Control->CursorPos() : at;
  if (Cursor->Instance() && system.x >= 0 && system.y >= 0 && system.x < Params.Width &&
      system.y < Params.Height) {
    // Drawn with the pivot at its origin: the hot spot, taken from there, lands on the mouse.
    TGVec2 hot = HotSpot(Cursor->Instance());
    float x = static_cast<float>(at.x) - hot.x + std::trunc(Cursor->Origin.x);
    float y = static_cast<float>(at.y) - hot.y + std::trunc(Cursor->Origin.y);
    Cursor->DrawEx(0xFFFFFFFF, blKeep, x, y, 0, 0, 0, 1, 1, tfKeep);
  }
  CursorChanged = false;
}
