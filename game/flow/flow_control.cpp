/*
 * Runs queued flow states and saves and restores them as XML. Each state is created with its queue
 * as owner and joins that queue from its constructor, so the channel's Add methods only fill in
 * fields. TStateQueue::Update drives the head through start, update and finish, and pops it once
 * it has finished. TFlowControl keeps named channels sorted case-insensitively, requires "Main" on
 * load and updates each channel in turn. A channel cleared during an update is marked Detached so
 * its queue stops, and it is freed only once the outermost update returns.
 */
#include "game/flow/flow_control.h"

#include <algorithm>

#include "engine/core/text.h"
#include "game/flow/flow_states.h"
#include "game/world/game_object_collection.h"

// --- states and queues ----------------------------------------------------------------------

TState::TState(TStateQueue* queue) : TGObject(queue) {
  // Every state joins its queue as it is built, so Append's checks run before any derived
  // constructor sets fields.
  queue->Append(this);
}

TStateQueue::~TStateQueue() {
  // The states are children: the object tree frees them.
  states_.clear();
}

TState* TStateQueue::Items(int index) const {
  if (index < 0 || index >= Count()) throw EngineErrorFmt("State index %d out of range", index);
  return states_[index];
}

// The state is erased from the vector before it is deleted, so the queue never holds the freed
// pointer.
void TStateQueue::PopHead() {
  TState* head = Head();
  states_.erase(states_.begin());
  delete head;
}

// Each check throws an engine error instead of appending: a null state, one whose status has moved
// past ssWaiting, or one owned by another object.
void TStateQueue::Append(TState* state) {
  if (!state) throw EngineError("Can't append a missing state");
  if (state->Status != ssWaiting) throw EngineError("Can't append a state that has started");
  if (state->Owner() != this) throw EngineError("Can't append a state of another queue");
  states_.push_back(state);
}

void TStateQueue::Extract(TState* state) {
  std::erase(states_, state);
}

// Several states can pass in one call. A waiting head is started and looked at again in the same
// loop, and a head that finishes is finished and popped, so the next head starts in the same call.
// Only a head still running after its update ends the call.
void TStateQueue::Update(int32_t interval) {
  while (!states_.empty() && !Detached) {
    TState* head = states_.front();
    if (head->Status == ssWaiting) {
      head->Start();
    } else if (head->Status == ssRunning) {
      head->Update(interval);
      if (head->Status == ssRunning) return;
    } else {
      head->Finish();
      // Finish can detach this channel, for example when a script clears its flow control; the
      // loop then stops without popping.
      if (Detached) return;
      // Finish may itself change the queue, so the head is popped only if it is still first.
      if (!states_.empty() && states_.front() == head) PopHead();
    }
  }
}

// --- flow states ----------------------------------------------------------------------------

TFlowState::TFlowState(TFlowChannel* channel) : TState(channel) {}

TFlowChannel* TFlowState::Channel() const {
  return static_cast<TFlowChannel*>(Owner());
}

void TFlowState::LoadFromXML(const TGXMLNode& node) {
  int32_t status = node.GetInt("Status");
  // A state with any other status would never run nor leave, blocking its channel for good.
  if (status < ssWaiting || status > ssFinished)
    throw EngineErrorFmt("Wrong FlowState status: %d", status);
  Status = static_cast<uint8_t>(status);
}

TGXMLNode* TFlowState::SaveToXML() const {
  auto* node = new TGXMLNode("FlowState");
  node->SetText("ClassName", FlowClassName());
  node->SetInt("Status", Status);
  return node;
}

// --- channels -------------------------------------------------------------------------------

TFlowState* TFlowChannel::AddGameObject(TGameObject* object, bool makeVisible, bool resetAnimation) {
  // The state's constructor appends it to this channel, so it comes back already queued; the same
  // holds for every Add method below.
  auto* s = new TGameObjectState(this);
  s->SetObject(object);
  s->MakeVisible = makeVisible;
  s->ResetAnimation = resetAnimation;
  return s;
}

TFlowState* TFlowChannel::AddPause(int32_t interval) {
  auto* s = new TPauseState(this);
  s->Remaining = interval;
  return s;
}

TFlowState* TFlowChannel::AddScript(const std::string& script) {
  auto* s = new TScriptState(this);
  s->Script = script;
  return s;
}

TFlowState* TFlowChannel::AddSpeechCue(const std::string& position, const std::string& cue) {
  return AddSpeechCueEx(position, cue, "");
}

TFlowState* TFlowChannel::AddSpeechCueEx(const std::string& position, const std::string& cue,
                                         const std::string& script) {
  auto* s = new TSpeechCueState(this);
  s->Position = position;
  s->Cue = cue;
  s->Script = script;
  return s;
}

TFlowState* TFlowChannel::Peek() const {
  if (IsEmpty()) throw EngineError("The flow channel is empty");
  return static_cast<TFlowState*>(Head());
}

void TFlowChannel::LoadFromXML(const TGXMLNode& node) {
  for (TGXMLNode* child : node.Children("FlowState")) {
    TFlowStateFactory make = FlowStateClasses().Find(child->GetText("ClassName"));
    TFlowState* state = make(this);  // appends itself
    try {
      state->LoadFromXML(*child);
    } catch (...) {
      // Out of the channel before it goes, so the channel never holds a freed state.
      Extract(state);
      delete state;
      throw;
    }
  }
}

void TFlowChannel::SaveToXML(TGXMLNode& node) const {
  for (int i = 0; i < Count(); ++i) node.AddChild(static_cast<TFlowState*>(Items(i))->SaveToXML());
}

// --- flow control ---------------------------------------------------------------------------

TFlowControl::TFlowControl(TGObject* owner, TFlowHost* host) : TScriptObjects(owner), host_(host) {
  RegisterChannel("Main");
  if (TScriptProcessor* p = ScriptProcessor()) p->RegisterObject("FC", this, nullptr, true);
}

TFlowControl::~TFlowControl() {
  Clear(false);
  for (TFlowChannel* c : released_) delete c;
}

void TFlowControl::AddChannel(const std::string& name, TFlowChannel* channel) {
  // channels_ stays sorted by CompareText, so a name differing only in case from an existing one
  // is refused.
  auto at = std::lower_bound(channels_.begin(), channels_.end(), name,
                             [](const auto& e, const std::string& n) { return CompareText(e.first, n) < 0; });
  if (at != channels_.end() && SameText(at->first, name))
    throw EngineErrorFmt("Flow channel \"%s\" already exists", name);
  channels_.insert(at, {name, channel});
  channel->SetOwner(this);
  // Only the exact spelling "Main" becomes main_; a channel named "main" is stored but is not the
  // main channel.
  if (name == "Main") main_ = channel;
  AddMember(name, channel);
}

int TFlowControl::RegisterChannel(const std::string& name) {
  for (int i = 0; i < ChannelCount(); ++i)
    if (SameText(channels_[i].first, name)) return i;
  AddChannel(name, new TFlowChannel(this));
  // Insertion shifts later entries, so the new channel's index is looked up again after adding.
  for (int i = 0; i < ChannelCount(); ++i)
    if (channels_[i].first == name) return i;
  return -1;
}

TFlowChannel* TFlowControl::Channel(std::string_view name) const {
  for (const auto& [n, c] : channels_)
    if (SameText(n, name)) return c;
  return nullptr;
}

TGObject* TFlowControl::ResolveMissing(std::string_view) {
  return nullptr;
}

void TFlowControl::Clear(bool createMainChannel) {
  ClearMembers();
  // The list is moved out first, so nothing finds these channels while they are detached and
  // freed.
  auto channels = std::move(channels_);
  channels_.clear();
  main_ = nullptr;
  for (auto& [name, c] : channels) {
    c->Detached = true;
    // A channel in the middle of an update (a script state clearing its own flow control)
    // is freed once the update is over.
    if (updating_ > 0)
      released_.push_back(c);
    else
      delete c;
  }
  if (createMainChannel) RegisterChannel("Main");
}

void TFlowControl::Update(int32_t interval) {
  ++updating_;
  try {
    // The loop iterates a copy, because a state's update can clear this control and empty
    // channels_ mid-loop; channels detached that way are skipped.
    auto channels = channels_;
    for (auto& [name, c] : channels)
      if (!c->Detached) c->Update(interval);
  } catch (...) {
    // On an exception the count is restored, but deferred channels wait for a later outermost
    // update or the destructor.
    --updating_;
    throw;
  }
  if (--updating_ == 0) {
    for (TFlowChannel* c : released_) delete c;
    released_.clear();
  }
}

void TFlowControl::LoadFromXML(const TGXMLNode& node) {
  Clear(false);
  for (TGXMLNode* child : node.Children("FlowChannel")) {
    auto* channel = new TFlowChannel(this);
    try {
      channel->LoadFromXML(*child);
      AddChannel(child->GetText("Name"), channel);
    } catch (...) {
      // A channel already in channels_ belongs to the control and is left for Clear; only one not
      // yet added is freed here.
      if (std::none_of(channels_.begin(), channels_.end(),
                       [&](const auto& e) { return e.second == channel; }))
        delete channel;
      throw;
    }
  }
  // Every control the game saves has its "Main"; without it clicks would reach nothing.
  if (!main_) throw EngineError("FlowControl has no \"Main\" channel");
}

TGXMLNode* TFlowControl::SaveToXML() const {
  auto* node = new TGXMLNode("FlowControl");
  for (const auto& [name, c] : channels_) {
    auto* child = new TGXMLNode("FlowChannel");
    node->AddChild(child);
    child->SetText("Name", name);
    c->SaveToXML(*child);
  }
  return node;
}

// --- the class registry ---------------------------------------------------------------------

void TFlowStateClassRegistry::Register(const std::string& name, TFlowStateFactory factory) {
  // Registering a name again replaces its factory; names compare case-sensitively here, unlike
  // channel names.
  for (auto& [n, f] : classes_)
    if (n == name) {
      f = factory;
      return;
    }
  classes_.emplace_back(name, factory);
}

TFlowStateFactory TFlowStateClassRegistry::Find(std::string_view name) const {
  for (const auto& [n, f] : classes_)
    if (n == name) return f;
  // An unknown class name throws, so a saved state of an unregistered class fails the whole load.
  throw EngineErrorFmt("Wrong FlowState class name: %s", name);
}

TFlowStateClassRegistry& FlowStateClasses() {
  static TFlowStateClassRegistry registry;
  return registry;
}
