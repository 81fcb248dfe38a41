/*
 * Runs the process's one message loop: the constructor registers the pump globally and the
 * destructor clears it. Next serves posted events before asking the platform source, and
 * HandleMessage either dispatches one event or, with none pending, calls the idle handler or
 * sleeps a millisecond. Dispatch sends activation changes to the application listener and input to
 * the main window's listener. Quit and an accepted close query set the flag that ends Run.
 */
#include "engine/platform/event_pump.h"

#include "engine/core/error.h"
#include "engine/platform/clock.h"

namespace {
TGEventPump* g_pump = nullptr;
}

TGEventPump* EventPump() {
  return g_pump;
}

TGEventPump::TGEventPump(TSource source) : source_(std::move(source)) {
  // A second pump while one exists fails the assertion.
  Assert(g_pump == nullptr);
  g_pump = this;
}

TGEventPump::~TGEventPump() {
  g_pump = nullptr;
}

void TGEventPump::Post(const TGPlatformEvent& event) {
  posted_.push_back(event);
}

bool TGEventPump::Next(TGPlatformEvent& event) {
  if (!posted_.empty()) {
    event = posted_.front();
    posted_.pop_front();
    return true;
  }
  // Without a source only posted events exist, so an empty queue means idle.
  return source_ && source_(event);
}

bool TGEventPump::HandleMessage() {
  TGPlatformEvent event;
  bool dispatched = Next(event);
  try {
    if (dispatched) {
      Dispatch(event);
    } else if (Listener) {
      Listener->ApplicationIdle();
    } else {
      // Nobody produces frames yet (start-up, or input held back during playback): do not
      // burn a core while waiting.
      Clock().Sleep(1);
    }
  } catch (const std::exception& e) {
    // The event is consumed even when its handler throws; with OnException set, HandleMessage
    // still reports it as dispatched.
    if (!OnException) throw;
    OnException(e);
  }
  return dispatched;
}

void TGEventPump::ProcessMessages() {
  TGPlatformEvent event;
  while (Next(event)) Dispatch(event);
}

void TGEventPump::Run() {
  while (!terminated_) HandleMessage();
}

void TGEventPump::Dispatch(const TGPlatformEvent& e) {
  switch (e.Kind) {
    case TGEventKind::Activate:
    case TGEventKind::Restore:
      if (Listener) Listener->ApplicationActivate();
      return;
    case TGEventKind::Deactivate:
    case TGEventKind::Minimize:
      if (Listener) Listener->ApplicationDeactivate();
      return;
    case TGEventKind::Quit:
      Terminate();
      return;
    case TGEventKind::CloseQuery:
      // No main window: the close query is ignored and the loop goes on.
      if (!MainForm) return;
      if (MainForm->OnCloseQuery && !MainForm->OnCloseQuery()) return;
      // The listener hears of the close before the loop is told to end.
      if (MainForm->Listener) MainForm->Listener->ControlClose();
      Terminate();
      return;
    default:
      break;
  }
  // Input events are dropped while there is no main window or it has no listener.
  TGControlListener* l = MainForm ? MainForm->Listener : nullptr;
  if (!l) return;
  // Only the low byte reaches the listener, e.g. a Key of 0x141 arrives as 0x41.
  uint8_t key = static_cast<uint8_t>(e.Key);
  switch (e.Kind) {
    case TGEventKind::KeyDown:
      l->ControlKeyDown(key);
      break;
    case TGEventKind::KeyUp:
      l->ControlKeyUp(key);
      break;
    case TGEventKind::KeyPress:
      l->ControlKeyPress(key);
      break;
    case TGEventKind::MouseMove:
      l->ControlMouseMove(e.X, e.Y);
      break;
    case TGEventKind::MouseDown:
      l->ControlMouseDown(e.Button);
      break;
    case TGEventKind::MouseUp:
      l->ControlMouseUp(e.Button);
      break;
    case TGEventKind::DblClick:
      l->ControlDblClick();
      break;
    case TGEventKind::WheelUp:
      l->ControlMouseWheelUp();
      break;
    case TGEventKind::WheelDown:
      l->ControlMouseWheelDown();
      break;
    default:
      break;
  }
}
