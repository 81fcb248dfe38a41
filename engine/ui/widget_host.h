// What the widget layer needs of the application that hosts its windows.
//
// The application (engine/app) keeps the window stack, the mouse and the message loop; it
// sits above this layer and registers itself here, so widgets never name it. Without a
// host (tools, tests of single widgets) the mouse rests at (0, 0) with no button down,
// nothing waits, and RunModal is refused.
#pragma once

#include <cstdint>

#include "engine/core/math.h"

class TGWindow;

class TGWidgetHost {
 public:
  virtual ~TGWidgetHost() = default;

  // The mouse in pixels of the frame, and whether a button (0 left, 1 right, 2 middle) is
  // held.
  virtual TGPoint MousePosition() const = 0;
  virtual bool MouseButtonDown(int32_t button) const = 0;
  // The frame's size (800 x 600 in the game).
  virtual int32_t ScreenWidth() const = 0;
  virtual int32_t ScreenHeight() const = 0;

  // Pushes the window and, unless it is the first, handles messages until it hides.
  virtual void RunModal(TGWindow* window) = 0;
  // Handles one pending message, or produces a frame when there is none.
  virtual void ProcessMessage() = 0;
  virtual bool Terminating() const = 0;
  // Whether the application draws and updates the window each frame: stacked, and not
  // below a window that covers the screen. A wait for an effect of a window that is not
  // would never end.
  virtual bool WindowIsUpdated(const TGWindow* window) const = 0;
  // A stacked window is being freed: it leaves the stack.
  virtual void WindowFreed(TGWindow* window) = 0;
};

// The host of this process, or none. The application sets itself while it lives.
TGWidgetHost* WidgetHost();
void SetWidgetHost(TGWidgetHost* host);
