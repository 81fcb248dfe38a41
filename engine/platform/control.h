// The window the engine draws into and takes input from, as the engine sees it. The SDL
// window implements it; tests use a small fake, so nothing above this layer needs a display.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/math.h"

// One event of the platform, already translated into the engine's terms.
enum class TGEventKind {
  None,
  KeyDown,    // Key: virtual key
  KeyUp,      // Key: virtual key
  KeyPress,   // Key: character (a Windows-1252 byte)
  MouseMove,  // X, Y: client pixels of the 800 x 600 frame, unrounded
  MouseDown,  // Button
  MouseUp,    // Button
  DblClick,
  WheelUp,
  WheelDown,
  Activate,    // the application gained the input focus
  Deactivate,  // ... lost it
  Minimize,
  Restore,
  CloseQuery,  // the user asked to close the window (close box, Alt+F4)
  Quit,        // the session or a signal asks the program to end
};

struct TGPlatformEvent {
  TGEventKind Kind = TGEventKind::None;
  int32_t Key = 0;
  int32_t Button = 0;
  float X = 0, Y = 0;
};

// Receives the window's input and close events (the input plugin connects itself).
class TGControlListener {
 public:
  virtual ~TGControlListener() = default;
  virtual void ControlKeyDown(uint8_t key) = 0;
  virtual void ControlKeyPress(uint8_t ch) = 0;
  virtual void ControlKeyUp(uint8_t key) = 0;
  virtual void ControlMouseWheelUp() = 0;
  virtual void ControlMouseWheelDown() = 0;
  virtual void ControlMouseMove(float x, float y) = 0;
  virtual void ControlMouseDown(int32_t button) = 0;
  virtual void ControlMouseUp(int32_t button) = 0;
  virtual void ControlDblClick() = 0;
  // The window closes for good (its close query agreed).
  virtual void ControlClose() = 0;
};

class TGControl {
 public:
  virtual ~TGControl() = default;

  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  // Resizes the window so that its client area is w x h.
  virtual void SetClientSize(int32_t w, int32_t h) = 0;
  // Places the window in the middle of its screen without raising or activating it.
  virtual void CenterOnScreen() = 0;
  virtual bool IsMinimized() const = 0;
  virtual void Minimize() = 0;
  virtual void Hide() = 0;
  // Whether the window holds the input focus now. Headless windows have no focus to win, so
  // they always answer true.
  virtual bool HasFocus() const = 0;
  // The system arrow over the window (true) or no system cursor (false).
  virtual void SetSystemCursorVisible(bool visible) = 0;
  // Moves the system cursor to a client point.
  virtual void WarpMouse(TGPoint p) = 0;
  // Where the system cursor is, in client pixels (it may lie outside the client area).
  virtual TGPoint CursorPos() const = 0;

  // The frame surface: a GL context made current on this window.
  virtual bool FullScreen() const = 0;
  // False when the display refused the change.
  virtual bool SetFullScreen(bool on) = 0;
  virtual void ClearFrame(TGColor color) = 0;
  virtual void SwapFrame() = 0;

  // Input and close events go here; none drops them.
  TGControlListener* Listener = nullptr;
  // Asked before the window closes; answering false keeps it open. Unset: it closes.
  std::function<bool()> OnCloseQuery;
};
