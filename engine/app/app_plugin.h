// A receiver of application events. The framework keeps the plugins in a chain; every
// operation's default passes the call on to the next plugin, so an overriding plugin decides
// by where it calls the base whether it acts before or after the rest of the chain.
#pragma once

#include <cstdint>

#include "engine/core/math.h"
#include "engine/core/object.h"

class TGAppPlugin : public TGObject {
 public:
  TGAppPlugin() : TGObject(nullptr) {}

  virtual void Start();
  virtual void Stop();
  virtual void AppActivate();
  virtual void AppDeactivate();
  virtual void KeyDown(uint8_t key);
  virtual void KeyPress(uint8_t ch);
  virtual void KeyUp(uint8_t key);
  virtual void MouseWheelUp();
  virtual void MouseWheelDown();
  virtual void MouseMove(TGPoint p);
  virtual void MouseDown(int32_t button);
  virtual void MouseUp(int32_t button);
  virtual void DblClick();
  // `time`: milliseconds the frame timer has counted since start, inactive time excluded.
  virtual void Draw(bool& drawn, int64_t time);
  virtual void Idle(int64_t time);

  // The plugin after this one in the framework's chain, or none.
  TGAppPlugin* Next() const;
};
