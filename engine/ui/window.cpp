/*
 * Routes the input the application gives its top window to the widget under the mouse, the
 * captured widget or the focused one. Three weak references carry state between calls: MouseDown
 * sets capture and focus, MouseUp turns a release over the captured widget into Click, and Update
 * handles dragging or hover once per frame after MouseMove flags movement. Any handler may free
 * the window or the widget it fires on, so each step that runs one checks a guard or reference
 * before going on. LoadFromStream keeps a stack of layout URLs to refuse a layout that loads
 * itself.
 */
#include "engine/ui/window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/text.h"
#include "engine/platform/keys.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/widget_host.h"

namespace {

// The layouts being loaded right now, outermost first: a widget class that copies a
// template in its constructor must not reach its own layout again.
std::vector<std::string>& LayoutsLoading() {
  static std::vector<std::string> loading;
  return loading;
}

}  // namespace

TGWindow::TGWindow(TGObject* owner) : TGPicture(owner) {
  Expanded = true;
}

TGWindow::~TGWindow() {
  if (WidgetHost()) WidgetHost()->WindowFreed(this);
}

void TGWindow::LoadFromStream(TGStream& stream, TGResourceLibrary* library) {
  std::vector<std::string>& loading = LayoutsLoading();
  // An empty URL is never compared, so such windows are pushed but never refused.
  if (!URL().empty()) {
    for (const std::string& url : loading)
      if (SameText(url, URL()))
        throw EngineErrorFmt("Layout \"%s\" includes itself through the widget classes it names",
                             URL());
  }
  loading.push_back(URL());
  // The URL is popped on both the normal and the throwing path, so a failed load cannot leave it
  // behind to block later loads.
  try {
    TGPicture::LoadFromStream(stream, library);
  } catch (...) {
    loading.pop_back();
    throw;
  }
  loading.pop_back();
}

TGVec2 TGWindow::Mouse() const {
  // Without a host, the mouse is taken to be at (0, 0).
  TGPoint p = WidgetHost() ? WidgetHost()->MousePosition() : TGPoint{};
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// ---- routing

void TGWindow::MouseMove() {
  MouseMoved = true;
  TGWidget::MouseMove();
}

void TGWindow::Update(float deltaTime) {
  // Handlers run by the base Update, or by MouseLeave, MouseEnter and Drag below, may free this
  // window; the guard tells whether it survived.
  TGWidgetGuard self(this);
  TGPicture::Update(deltaTime);
  if (!self.alive() || !MouseMoved) return;
  // Cleared so that later frames do nothing until the next MouseMove.
  MouseMoved = false;
  TGVec2 mouse = Mouse();

  TGWidgetHost* host = WidgetHost();
  // Dragging needs a captured widget that allows dragging and the left button still down; while it
  // lasts, hover is skipped entirely.
  if (TGWidget* captured = captured_;
      captured && captured->AllowDrag && host && host->MouseButtonDown(mbLeft)) {
    TGWidgetRef dragged = captured;
    // Moves the widget by the offset since the last position: the mouse at (105, 40) after (100,
    // 42) moves it by (5, -2).
    float dx = mouse.x - static_cast<float>(LastMouseX);
    float dy = mouse.y - static_cast<float>(LastMouseY);
    dragged->SetLeft(dragged->Left() + dx);
    // The reference is checked again because SetLeft may have freed the widget.
    if (dragged) dragged->SetTop(dragged->Top() + dy);
    if (!self.alive()) return;
    LastMouseX = static_cast<int32_t>(mouse.x);
    LastMouseY = static_cast<int32_t>(mouse.y);
    if (dragged) dragged->Drag();
    return;
  }

  TGWidgetRef hit = WidgetAt(mouse);
  // While a widget is captured, hover changes only over that widget, so pressing a button and
  // sliding off it hovers nothing else.
  if (captured_ && hit.get() != captured_.get()) return;
  // The old widget leaves before the new one enters, and hovered_ is cleared first so re-entrant
  // calls see no hover.
  if (hovered_ && hovered_.get() != hit.get()) {
    TGWidgetRef left = hovered_;
    hovered_ = {};
    left->MouseLeave();
    if (!self.alive()) return;
  }
  if (!hit) return;
  if (hit.get() != hovered_.get()) {
    // Hovered first, so a handler that hides the widget takes the hover away again.
    hovered_ = hit;
    hit->MouseEnter();
    if (!self.alive() || !hit) return;
  }
  // The window's own MouseMove already ran when the application called it, so it is not repeated
  // here.
  if (hit.get() != this) hit->MouseMove();
}

void TGWindow::MouseDown(int32_t button) {
  TGWidgetGuard self(this);
  TGVec2 mouse = Mouse();
  TGWidgetRef hit = WidgetAt(mouse);
  if (!hit) return;
  // Only the left button captures, and only a captured widget can later be clicked or dragged.
  if (button == mbLeft) captured_ = hit;
  if (hit.get() != this) {
    hit->MouseDown(button);
    if (!self.alive()) return;
  }
  if (button != mbLeft) return;
  // Focus follows the left button only, and only to a focusable widget that is still inside this
  // window after its MouseDown handler ran.
  if (hit && hit->AllowFocus && Contains(hit)) focused_ = hit;
  LastMouseX = static_cast<int32_t>(mouse.x);
  LastMouseY = static_cast<int32_t>(mouse.y);
}

void TGWindow::MouseUp(int32_t button) {
  TGWidgetGuard self(this);
  if (button == mbLeft) {
    // A release with nothing captured, as after Deactivate, is ignored.
    if (!captured_) return;
    if (WidgetAt(Mouse()) == captured_.get()) {
      TGWidgetRef clicked = captured_;
      clicked->Click();
      if (!self.alive()) return;
    }
    // The click's handler may have hidden, freed or replaced the captured widget.
    if (TGWidgetRef captured = captured_; captured && captured.get() != this) {
      captured->MouseUp(mbLeft);
      if (!self.alive()) return;
    }
    captured_ = {};
  } else if (button == mbRight) {
    TGWidget* hit = WidgetAt(Mouse());
    // The right button never captures, so its MouseUp goes to whatever is under the mouse now.
    if (hit && hit != this) hit->MouseUp(mbRight);
  }
}

void TGWindow::DblClick() {
  TGWidget* hit = WidgetAt(Mouse());
  if (hit && hit != this) hit->DblClick();
}

void TGWindow::KeyDown(uint8_t key) {
  // Tab is used for focus and never reaches the focused widget or OnKeyDown.
  if (key == VK_TAB) {
    FocusNext();
  } else if (TGWidget* focused = focused_) {
    focused->KeyDown(key);
  } else if (TGKeyEvent handler = OnKeyDown) {
    handler(this, key);
  }
}

void TGWindow::KeyPress(uint8_t ch) {
  if (TGWidget* focused = focused_)
    focused->KeyPress(ch);
  else if (TGKeyEvent handler = OnKeyPress)
    handler(this, ch);
}

void TGWindow::KeyUp(uint8_t key) {
  if (TGWidget* focused = focused_)
    focused->KeyUp(key);
  else if (TGKeyEvent handler = OnKeyUp)
    handler(this, key);
}

void TGWindow::MouseWheelUp() {
  TGWidgetGuard self(this);
  if (TGWidgetEvent handler = OnMouseWheelUp) handler(this);
  if (!self.alive()) return;
  if (TGWidget* focused = focused_) focused->MouseWheelUp();
}

void TGWindow::MouseWheelDown() {
  TGWidgetGuard self(this);
  if (TGWidgetEvent handler = OnMouseWheelDown) handler(this);
  if (!self.alive()) return;
  if (TGWidget* focused = focused_) focused->MouseWheelDown();
}

// ---- focus and activation

void TGWindow::FocusNext() {
  // Collects visible, enabled, focusable widgets in pre-order. A hidden or disabled widget is not
  // descended into, so its whole subtree is left out.
  std::vector<TGWidget*> focusable;
  std::function<void(TGWidget*)> visit = [&](TGWidget* w) {
    for (int i = 0; i < w->WidgetCount(); ++i) {
      TGWidget* child = w->Widgets(i);
      if (!child->IsVisibleChain() || !child->IsEnabledChain()) continue;
      if (child->AllowFocus) focusable.push_back(child);
      visit(child);
    }
  };
  visit(this);
  auto it = std::find(focusable.begin(), focusable.end(), focused_.get());
  // With A, B and C focusable and B focused, focus moves to C, and from C it wraps to A. A focused
  // widget not in the list, or no focus at all, moves focus to the first entry, or to none when
  // the list is empty.
  if (it != focusable.end() && focused_)
    focused_ = focusable[(it - focusable.begin() + 1) % focusable.size()];
  else
    focused_ = focusable.empty() ? nullptr : focusable.front();
}

void TGWindow::Activate() {
  TGWidgetGuard self(this);
  if (TGWidgetEvent handler = OnActivate) handler(this);
  if (self.alive()) FocusNext();
}

void TGWindow::Deactivate() {
  TGWidgetGuard self(this);
  // Capture is dropped after the hovered widget leaves, so a button held while another window
  // comes on top is never clicked.
  if (TGWidgetRef left = hovered_) {
    hovered_ = {};
    left->MouseLeave();
    if (!self.alive()) return;
  }
  captured_ = {};
  if (TGWidgetEvent handler = OnDeactivate) handler(this);
}

void TGWindow::DropReferencesInto(TGWidget* subtree, bool quiet) {
  TGWidgetGuard self(this);
  if (hovered_ && TGWidget::IsWithin(hovered_, subtree)) {
    TGWidgetRef left = hovered_;
    hovered_ = {};
    if (!quiet) {
      left->MouseLeave();
      if (!self.alive()) return;
    }
  }
  if (focused_ && TGWidget::IsWithin(focused_, subtree)) {
    FocusNext();
    // FocusNext can land inside the subtree again, for example when the subtree holds the only
    // focusable widget, so focus is cleared in that case.
    if (focused_ && TGWidget::IsWithin(focused_, subtree)) focused_ = {};
  }
  if (captured_ && TGWidget::IsWithin(captured_, subtree)) captured_ = {};
}

bool TGWindow::CoversEntireScreen() const {
  TGWidgetHost* host = WidgetHost();
  // Without a host, the screen is taken to be 800 by 600.
  float w = host ? static_cast<float>(host->ScreenWidth()) : 800.0f;
  float h = host ? static_cast<float>(host->ScreenHeight()) : 600.0f;
  return std::fabs(Width() - w) <= 0.001f && std::fabs(Height() - h) <= 0.001f;
}

// ---- showing

void TGWindow::Show(uint32_t flags) {
  // Nothing happens unless ShowState is wsIdle.
  if (ShowState() != wsIdle) return;
  TGWidgetGuard self(this);
  TGPicture::Show(flags);
  if (self.alive()) Activate();
}

void TGWindow::Hide(uint32_t flags) {
  if (ShowState() != wsIdle) return;
  TGWidgetGuard self(this);
  // Deactivate runs before the base Hide, so MouseLeave and OnDeactivate fire while the window is
  // still shown.
  Deactivate();
  if (self.alive()) TGPicture::Hide(flags);
}

void TGWindow::UpdateTree(float deltaTime) {
  TGWidgetGuard self(this);
  TGPicture::UpdateTree(deltaTime);
  if (self.alive()) WasUpdated = true;
}

void TGWindow::ShowModal() {
  TGWidgetHost* host = WidgetHost();
  if (!host) throw EngineErrorFmt("Modal windows need a running application");
  TGWidgetGuard self(this);
  Show(0);
  // Show's handlers may free the window; it is run modally only if it survived.
  if (self.alive()) host->RunModal(this);
}

// ---- typed look-ups

template <typename T>
T* TGWindow::Typed(std::string_view path) const {
  // An unknown path gives null, but a widget of another class raises an invalid cast instead of
  // returning null.
  TGWidget* w = FindWidget(path);
  if (!w) return nullptr;
  T* typed = dynamic_cast<T*>(w);
  if (!typed) RaiseInvalidCast(TGSourceLocation::current());
  return typed;
}

TGButton* TGWindow::GetButton(std::string_view path) const {
  return Typed<TGButton>(path);
}

TGCheckBox* TGWindow::GetCheckBox(std::string_view path) const {
  return Typed<TGCheckBox>(path);
}

TGLabel* TGWindow::GetLabel(std::string_view path) const {
  return Typed<TGLabel>(path);
}

TGPicture* TGWindow::GetPicture(std::string_view path) const {
  return Typed<TGPicture>(path);
}
