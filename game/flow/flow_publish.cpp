// The flow classes: the state registry and what scripts see of channels and flow controls.
#include "game/flow/flow_states.h"
#include "game/script/reflection.h"
#include "game/world/game_object.h"

namespace {
// A factory stored in the registry under a class name; it builds a state of type T for the given
// channel.
template <class T>
TFlowState* Make(TFlowChannel* channel) {
  return new T(channel);
}
}  // namespace

// The registry entries are written on every call. The script publishing below runs only while
// "TFlowChannel" is not yet published, so repeated calls skip it.
void RegisterFlowClasses() {
  TFlowStateClassRegistry& r = FlowStateClasses();
  r.Register("TLocationGameWindowState", &Make<TLocationGameWindowState>);
  r.Register("TBasicGameState", &Make<TBasicGameState>);
  r.Register("TGameObjectState", &Make<TGameObjectState>);
  r.Register("TScriptState", &Make<TScriptState>);
  r.Register("TPauseState", &Make<TPauseState>);
  r.Register("TSpeechCueState", &Make<TSpeechCueState>);
  if (FindPublishedClass("TFlowChannel")) return;
  PublishGameObjectClasses();
  TClassPublisher<TFlowState>("TFlowState")
      .Field<&TFlowState::Status>("Status");
  using C = TFlowChannel;
  // Scripts reach a channel through FC.Main or FC.<Name> and queue states with these methods; each
  // list names the method's parameters in order.
  TClassPublisher<C>("TFlowChannel")
      .Method<&C::AddGameObject>("AddGameObject", {"GameObject", "MakeVisible", "ResetAnimation"})
      .Method<&C::AddPause>("AddPause", {"Interval"})
      .Method<&C::AddScript>("AddScript", {"Script"})
      .Method<&C::AddSpeechCue>("AddSpeechCue", {"Position", "Cue"})
      .Method<&C::AddSpeechCueEx>("AddSpeechCueEx", {"Position", "Cue", "Script"})
      .Method<&C::Peek>("Peek")
      .Method<&C::IsEmpty>("IsEmpty")
      .Method<&C::Count>("Count");
  using F = TFlowControl;
  // Channel is wrapped in a lambda because the C++ method takes a std::string_view, while the
  // published method is declared with a std::string name.
  TClassPublisher<F>("TFlowControl")
      .Method<[](F* f, const std::string& name, TFlowChannel* c) { f->AddChannel(name, c); }>(
          "AddChannel", {"Name", "Channel"})
      .Method<&F::RegisterChannel>("RegisterChannel", {"Name"})
      .Method<[](F* f, const std::string& name) { return f->Channel(name); }>("Channel", {"Name"})
      .Method<&F::Clear>("Clear", {"CreateMainChannel"})
      .Method<&F::Update>("Update", {"Interval"});
}
