#include "engine/app/app_input.h"

#include <cmath>
#include <utility>

#include "engine/app/app.h"
#include "engine/app/app_framework.h"
#include "engine/app/recorder_stand_in.h"
#include "engine/audio/audio_device.h"
#include "engine/core/files.h"
#include "engine/platform/clock.h"

// ---- TGInputTimer

bool TGInputTimer::Read(int64_t& now, int64_t& freq) {
  if (UseHighResCounter) {
    if (Clock().ReadCounter(now)) {
      freq = Clock().CounterFrequency();
      return true;
    }
    UseHighResCounter = false;
    now = Clock().TickCount();
    freq = 1000;
    return false;
  }
  now = Clock().TickCount();
  freq = 1000;
  return true;
}

void TGInputTimer::Reset() {
  int64_t freq = 0;
  Read(LastCounter, freq);
  sleeping_ = false;
}

bool TGInputTimer::Tick(bool minimized, bool count) {
  int64_t now = 0, freq = 1;
  bool slept = std::exchange(sleeping_, false);
  if (!Read(now, freq)) {
    // The counter just failed: LastCounter is in its units, so the interval restarts on
    // the millisecond clock.
    LastCounter = now;
    return false;
  }
  if (slept) WakeMargin.Add(double(now - wakeDue_) / double(freq));
  double margin = Margin();
  double remaining = 1.0 / FpsLimit - double(now - LastCounter) / double(freq);
  // A fine sleep ends where the spin begins, even when what it taught lowers the margin: the
  // new margin is for the next frame's sleep.
  if (!slept && remaining > margin) {
    // Less than a microsecond to sleep is spun with the rest.
    auto us = static_cast<uint32_t>((remaining - margin) * 1e6);
    if (minimized || SleepSlice > 0 || us > 0) {
      if (minimized) {
        Clock().Sleep(20);
      } else if (SleepSlice > 0) {
        Clock().Sleep(SleepSlice);
      } else {
        Clock().SleepMicroseconds(us);
        // Only the counter's wakes teach the margin: without it nothing is spun.
        sleeping_ = UseHighResCounter;
        wakeDue_ = now + int64_t(us) * freq / 1000000;
      }
      return false;
    }
  }
  bool counterFailed = false;
  if (UseHighResCounter && !minimized) {
    // The frame is stamped when the spin ends, not when it began: stamping the earlier
    // reading would let the next frame come early and the rate creep past the limit.
    int64_t due = LastCounter + std::llround(double(freq) / FpsLimit);
    while (now < due) {
      for (int i = 0; i < 96; ++i) Clock().SpinPause();
      if (!Clock().ReadCounter(now)) {
        now = due;
        counterFailed = true;
        UseHighResCounter = false;
        break;
      }
    }
  }
  if (count) {
    Seconds += double(now - LastCounter) / double(freq);
    Milliseconds = static_cast<int64_t>(std::nearbyint(Seconds * 1000));
  }
  // After a failed counter the next interval is measured on the millisecond clock.
  LastCounter = counterFailed ? int64_t(Clock().TickCount()) : now;
  return true;
}

// ---- TGAppInput

TGAppInput::~TGAppInput() {
  Disconnect();
}

void TGAppInput::Start() {
  TGAppPlugin::Start();
  if (Control) Control->Listener = this;
  if (!AppFramework()->FindPlugin<TGAppPlayer>()) Enable();
  Log("Plugin TGAppInput started");
}

void TGAppInput::Enable() {
  Enabled = true;
  if (EventPump()) EventPump()->Listener = this;
  // A window that already has the focus sent its activation before we listened; headless
  // windows never send one.
  if (Control && Control->HasFocus()) ApplicationActivate();
}

void TGAppInput::Stop() {
  TGAppPlugin::Stop();
  Disconnect();
  Log("Plugin TGAppInput stopped");
}

void TGAppInput::Disconnect() {
  Enabled = false;
  if (Control && Control->Listener == this) Control->Listener = nullptr;
  if (EventPump() && EventPump()->Listener == this) EventPump()->Listener = nullptr;
}

void TGAppInput::ControlKeyDown(uint8_t key) {
  if (Enabled) KeyDown(key);
}
void TGAppInput::ControlKeyPress(uint8_t ch) {
  if (Enabled) KeyPress(ch);
}
void TGAppInput::ControlKeyUp(uint8_t key) {
  if (Enabled) KeyUp(key);
}
void TGAppInput::ControlMouseWheelUp() {
  if (Enabled) MouseWheelUp();
}
void TGAppInput::ControlMouseWheelDown() {
  if (Enabled) MouseWheelDown();
}
void TGAppInput::ControlMouseMove(float x, float y) {
  rawX_ = x;
  rawY_ = y;
  if (Enabled)
    MouseMove({static_cast<int32_t>(std::nearbyint(x)), static_cast<int32_t>(std::nearbyint(y))});
}
void TGAppInput::ControlMouseDown(int32_t button) {
  if (Enabled) MouseDown(button);
}
void TGAppInput::ControlMouseUp(int32_t button) {
  if (Enabled) MouseUp(button);
}
void TGAppInput::ControlDblClick() {
  if (Enabled) DblClick();
}
void TGAppInput::ControlClose() {
  if (App()) App()->Closing = true;
}

void TGAppInput::ApplicationActivate() {
  if (!Enabled || Active || (Control && Control->IsMinimized())) return;
  Active = true;
  TGAppPlugin::AppActivate();
  Timer.Reset();
}

void TGAppInput::ApplicationDeactivate() {
  if (!Enabled || !Active) return;
  Active = false;
  // A full-screen window is not hidden here: a hidden window has no task-bar entry to come
  // back through. The main window minimises it before the application deactivates.
  TGAppPlugin::AppDeactivate();
}

void TGAppInput::ApplicationIdle() {
  // The audio device frees finished sounds every 10 ms, whatever else the frame does.
  if (AudioDevice()) AudioDevice()->Poll();
  TGAppPlugin* next = Next();
  if (!Enabled || !next) return;
  bool minimized = Control && Control->IsMinimized();
  if (!Timer.Tick(minimized, Active)) return;
  if (minimized) {
    if (AudioDevice()) AudioDevice()->SetPaused(true);
    next->Idle(Timer.Milliseconds);
  } else {
    // Resuming while inactive would undo the pause of the deactivation.
    if (Active && AudioDevice()) AudioDevice()->SetPaused(false);
    bool drawn = false;
    next->Draw(drawn, Timer.Milliseconds);
    if (!drawn) next->Idle(Timer.Milliseconds);
  }
}
