// The message loop of the program: dispatch one pending event, or, when there is none, call
// the idle handler. It never waits for events, so frames come from the idle handler as fast
// as the pacing lets them. Modal windows run the same pump nested until they close.
#pragma once

#include <deque>
#include <exception>
#include <functional>

#include "engine/platform/control.h"

// Receives the application-wide events (the input plugin connects itself).
class TGApplicationListener {
 public:
  virtual ~TGApplicationListener() = default;
  // Gained focus or restored from the task bar.
  virtual void ApplicationActivate() = 0;
  // Lost focus or minimised.
  virtual void ApplicationDeactivate() = 0;
  // The queue is empty.
  virtual void ApplicationIdle() = 0;
};

class TGEventPump {
 public:
  // Fills the event and answers true while the platform has events pending.
  using TSource = std::function<bool(TGPlatformEvent&)>;

  // There is one pump per process, reachable through EventPump().
  explicit TGEventPump(TSource source = {});
  ~TGEventPump();
  TGEventPump(const TGEventPump&) = delete;
  TGEventPump& operator=(const TGEventPump&) = delete;

  // The window whose events the pump dispatches; its closing ends the loop.
  TGControl* MainForm = nullptr;
  TGApplicationListener* Listener = nullptr;
  // Receives an error that escaped an event or idle handler, and the loop goes on, as a
  // desktop toolkit does. Unset, the error travels on to the caller.
  std::function<void(const std::exception&)> OnException;

  // Queues an event ahead of the platform's (synthetic input for tests and tools).
  void Post(const TGPlatformEvent& event);
  // Dispatches one event; with none pending calls the idle handler. True when an event ran.
  bool HandleMessage();
  // Dispatches every pending event without idling.
  void ProcessMessages();
  // HandleMessage until Terminate.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool IsMinimized() const { return MainForm && MainForm->IsMinimized(); }

  void Dispatch(const TGPlatformEvent& event);

 private:
  bool Next(TGPlatformEvent& event);

  TSource source_;
  std::deque<TGPlatformEvent> posted_;
  bool terminated_ = false;
};

// The pump of this process, or none.
TGEventPump* EventPump();
