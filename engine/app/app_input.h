// The input plugin: takes the window's events into the chain and produces frames from the
// pump's idle calls, paced by its timer.
#pragma once

#include <cstdint>

#include "engine/app/app_plugin.h"
#include "engine/app/wake_margin.h"
#include "engine/platform/control.h"
#include "engine/platform/event_pump.h"

// Paces frames at no more than FpsLimit per second and counts the time they cover.
class TGInputTimer {
 public:
  TGInputTimer() { Reset(); }

  // Accumulated seconds of counted frames.
  double Seconds = 0;
  // Seconds x 1000, rounded.
  int64_t Milliseconds = 0;
  int64_t LastCounter = 0;
  int32_t FpsLimit = 90;
  bool UseHighResCounter = true;
  // How the wait for a frame is spent: asleep until a margin before the frame is due, then
  // spinning on the counter, which wakes on time where a sleep may overshoot. SpinMargin
  // above 0 fixes the margin in seconds; 0 lets the pacer learn it from how late its sleeps
  // wake (WakeMargin), so a quiet machine spins a few tens of microseconds a frame and a
  // loaded one as long as most of its wakes need, up to a quarter of a millisecond.
  // SleepSlice 0 sleeps the whole stretch at once; above 0 it sleeps slices of that many
  // milliseconds, one per call (the pacing the engine first had, kept as the benchmark's
  // baseline).
  double SpinMargin = 0;
  uint32_t SleepSlice = 0;
  TGWakeMargin WakeMargin;

  // The margin in use, in seconds.
  double Margin() const { return SpinMargin > 0 ? SpinMargin : WakeMargin.Value(); }
  // Whether a frame is due. While more than the margin remains it sleeps (20 ms when
  // minimised) and answers false, so the caller dispatches what arrived meanwhile; then it
  // spins out the rest on the counter. With `count` false the frame is paced but its time is
  // not added (the application is inactive).
  bool Tick(bool minimized, bool count = true);
  // Restarts the interval from now; Seconds stays, so the time in between is never counted.
  void Reset();

 private:
  bool Read(int64_t& now, int64_t& freq);

  // Where the last fine sleep was to end, on the counter; sleeping_ while the pacer has not
  // looked at the counter since.
  int64_t wakeDue_ = 0;
  bool sleeping_ = false;
};

class TGAppInput : public TGAppPlugin, private TGControlListener, private TGApplicationListener {
 public:
  explicit TGAppInput(TGControl* control) : Control(control) {}
  ~TGAppInput() override;

  // Connects the window's input; unless a player runs, also the application's activation
  // and idle events (Enable).
  void Start() override;
  // Disconnects everything it connected, after the rest of the chain stopped.
  void Stop() override;
  // Forwards input and produces frames from now on (a player calls it when it ends).
  void Enable();

  TGControl* Control;
  bool Enabled = false;
  bool Active = false;
  TGInputTimer Timer;

 private:
  void ControlKeyDown(uint8_t key) override;
  void ControlKeyPress(uint8_t ch) override;
  void ControlKeyUp(uint8_t key) override;
  void ControlMouseWheelUp() override;
  void ControlMouseWheelDown() override;
  void ControlMouseMove(float x, float y) override;
  void ControlMouseDown(int32_t button) override;
  void ControlMouseUp(int32_t button) override;
  void ControlDblClick() override;
  void ControlClose() override;
  void ApplicationActivate() override;
  void ApplicationDeactivate() override;
  void ApplicationIdle() override;
  void Disconnect();

  float rawX_ = 0, rawY_ = 0;
};
