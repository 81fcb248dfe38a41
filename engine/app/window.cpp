#include "engine/app/window.h"

#include <cmath>

#include "engine/app/app.h"

TGWindow::~TGWindow() {
  if (App()) App()->RemoveWindow(this);
}

bool TGWindow::CoversEntireScreen() const {
  // Without an application there is no screen size to compare with, so the answer is false.
  if (!App()) return false;
  return std::fabs(Width - App()->Params.Width) <= 0.001f &&
         std::fabs(Height - App()->Params.Height) <= 0.001f;
}

TGRect TGWindow::BoundsRect() const {
  return {static_cast<int32_t>(Left), static_cast<int32_t>(Top), static_cast<int32_t>(Left + Width),
          static_cast<int32_t>(Top + Height)};
}

void TGWindow::ShowModal() {
  Open = true;
  Visible = true;
  App()->RunModal(this);
}
