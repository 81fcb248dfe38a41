// The mouse cursor: a sprite the application draws over every frame, showing the cursor
// graphic of the widget under the mouse.
#include "engine/app/app.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/control.h"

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
      system.y < Params.Height)
    Cursor->DrawEx(0xFFFFFFFF, blKeep, static_cast<float>(at.x), static_cast<float>(at.y), 0, 0, 0,
                   1, 1, tfKeep);
  CursorChanged = false;
}
