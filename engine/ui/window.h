// The root of a layout: routes the input the application gives its top window to the
// widget under the mouse, the focused widget or the captured one, and works out hover and
// dragging once per frame.
//
// Layouts (".win") load once as TGWindow templates in the resource library; a screen is a
// subclass that copies a template into itself (Assign) and looks its widgets up by path.
#pragma once

#include "engine/ui/picture.h"

class TGButton;
class TGCheckBox;
class TGLabel;

class TGWindow : public TGPicture {
 public:
  explicit TGWindow(TGObject* owner = nullptr);
  // A window freed while stacked leaves the application's stack first.
  ~TGWindow() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGWindow(owner); }
  std::string GetDirectory() const override { return "win"; }
  std::vector<std::string> GetExtensions() const override { return {".win"}; }
  int IconIndex() const override { return 1; }
  // Refuses a layout that, through the classes it names, loads itself again.
  void LoadFromStream(TGStream& stream, TGResourceLibrary* library) override;

  // ---- routing (the application calls these on its top window)

  // Fires OnMouseMove; hover and drag follow in the next Update.
  void MouseMove() override;
  // Works out dragging or hovering when the mouse moved since the last frame.
  void Update(float deltaTime) override;
  void MouseDown(int32_t button) override;
  // Left: Click when released over the captured widget, then its MouseUp (0). Right: MouseUp
  // (1) to the widget under the mouse.
  void MouseUp(int32_t button) override;
  void DblClick() override;
  // Tab moves the focus; other keys go to the focused widget, else to OnKeyDown.
  void KeyDown(uint8_t key) override;
  void KeyPress(uint8_t ch) override;
  void KeyUp(uint8_t key) override;
  // The window's own event, then the focused widget's.
  void MouseWheelUp() override;
  void MouseWheelDown() override;
  // Show, then Activate; Deactivate, then Hide.
  void Show(uint32_t flags = 0) override;
  void Hide(uint32_t flags = 0) override;
  // Sets WasUpdated.
  void UpdateTree(float deltaTime) override;

  // On top of the stack again: OnActivate, then FocusNext.
  virtual void Activate();
  // Covered by a window pushed above: leaves the hovered widget, drops the capture,
  // OnDeactivate.
  virtual void Deactivate();
  // The size is the screen's (within 0.001); the position does not matter.
  virtual bool CoversEntireScreen() const;

  // Show, then run modally on the application's stack until the window hides.
  void ShowModal();
  // The next focusable widget in pre-order after the focused one, wrapping; none when there
  // is none.
  void FocusNext();
  // FindWidget with a checked cast: none stays none, another class is an invalid cast.
  TGButton* GetButton(std::string_view path) const;
  TGCheckBox* GetCheckBox(std::string_view path) const;
  TGLabel* GetLabel(std::string_view path) const;
  TGPicture* GetPicture(std::string_view path) const;

  TGWidgetEvent OnActivate, OnDeactivate;
  // Weak: none once the widget goes, and dropped when it (or an ancestor) hides.
  TGWidget* Hovered() const { return hovered_; }
  TGWidget* Focused() const { return focused_; }
  TGWidget* Captured() const { return captured_; }
  void SetFocused(TGWidget* widget) { focused_ = widget; }
  // The mouse position dragging measures from.
  int32_t LastMouseX = 0, LastMouseY = 0;
  bool MouseMoved = false;
  // False until the first UpdateTree; the application draws only updated windows.
  bool WasUpdated = false;

 private:
  friend class TGWidget;
  // Hover, focus and capture inside `subtree` are given up; `quiet` sends no MouseLeave.
  void DropReferencesInto(TGWidget* subtree, bool quiet);
  TGVec2 Mouse() const;
  template <typename T>
  T* Typed(std::string_view path) const;

  TGWidgetRef hovered_, focused_, captured_;
};
