// Stand-in for the engine window of the widget layer, which replaces it: only what the
// application's window stack uses. A window is drawn and updated as a whole, takes the
// input the application routes to the top window, and runs modally through TGApp::RunModal.
#pragma once

#include <cstdint>

#include "engine/core/math.h"
#include "engine/resource/resource.h"

class TGWindow : public TGResource {
 public:
  explicit TGWindow(TGObject* owner = nullptr) : TGResource(owner) {}
  // A window freed while still stacked leaves the stack first.
  ~TGWindow() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGWindow(owner); }
  std::string GetDirectory() const override { return "win"; }
  std::vector<std::string> GetExtensions() const override { return {".win"}; }

  virtual void DrawTree() {}
  virtual void UpdateTree(float deltaTime) {
    (void)deltaTime;
    WasUpdated = true;
  }
  // Input routed to the top window. MouseMove reads the application's MousePos.
  virtual void MouseMove() {}
  virtual void MouseWheelUp() {}
  virtual void MouseWheelDown() {}
  virtual void MouseDown(int32_t button) { (void)button; }
  virtual void MouseUp(int32_t button) { (void)button; }
  virtual void DblClick() {}
  virtual void KeyDown(uint8_t key) { (void)key; }
  virtual void KeyPress(uint8_t ch) { (void)ch; }
  virtual void KeyUp(uint8_t key) { (void)key; }
  // On top again after the modal window above closed.
  virtual void Activate() {}
  // About to be covered by a window pushed above.
  virtual void Deactivate() {}
  // The size equals the application's screen size (within 0.001); position is ignored.
  virtual bool CoversEntireScreen() const;
  // The application gained or lost the focus.
  virtual void AppActivated() {}
  virtual void AppDeactivated() {}
  TGRect BoundsRect() const;

  // Shows the window and runs it modally; returns when it closes (at once for the first).
  void ShowModal();
  // Ends the window's modal run.
  void Close() { Open = false; }

  float Left = 0, Top = 0, Width = 0, Height = 0;
  bool Open = false;
  bool Visible = false;
  bool WasUpdated = false;
};
