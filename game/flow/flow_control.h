// Flow control: per-location queues (channels) of flow states that sequence a scene's scripted
// moments without blocking the frame loop. Only the head of a channel runs; a finished head is
// freed and the next one starts in the same frame. The head of the "Main" channel also decides
// what the player's clicks and keys do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"
#include "game/script/script_processor.h"

class TFlowChannel;
class TFlowControl;
class TGameObject;

// What a flow control's owner (a location) offers its states.
class TFlowHost {
 public:
  virtual ~TFlowHost() = default;
  virtual const std::string& HostID() const = 0;
  // The location's "OnInteraction" snippet.
  virtual const std::string& HostInteractionScript() const = 0;
  virtual TFlowControl* HostFlow() = 0;
};

enum TStateStatus : uint8_t { ssWaiting = 0, ssRunning = 1, ssFinished = 2 };

class TStateQueue;

class TState : public TGObject {
 public:
  // Appends itself to `queue`, which owns it.
  explicit TState(TStateQueue* queue);
  virtual void Start() { Status = ssRunning; }
  virtual void Finish() {}
  virtual void Update(int32_t /*interval*/) {}
  uint8_t Status = ssWaiting;
};

class TStateQueue : public TGObject {
 public:
  using TGObject::TGObject;
  ~TStateQueue() override;
  bool IsEmpty() const { return states_.empty(); }
  int Count() const { return static_cast<int>(states_.size()); }
  // Bad indexes and an empty queue fail with "State index %d out of range".
  TState* Items(int index) const;
  TState* Head() const { return Items(0); }
  // Frees the head.
  void PopHead();
  // Refuses a missing state, one already started, and one another queue owns.
  void Append(TState* state);
  // Takes a state out without freeing it.
  void Extract(TState* state);
  // Starts, updates and removes heads as they finish; a started state gets its first update in
  // the same call.
  virtual void Update(int32_t interval);
  // Set when the queue's flow control let go of it while it was updating.
  bool Detached = false;

 private:
  std::vector<TState*> states_;
};

class TFlowState : public TState {
 public:
  explicit TFlowState(TFlowChannel* channel);
  TFlowChannel* Channel() const;
  // "Status"; the base of every class's own attributes.
  virtual void LoadFromXML(const TGXMLNode& node);
  // A new "FlowState" element with "ClassName" and "Status".
  virtual TGXMLNode* SaveToXML() const;
  virtual void GameObjectMouseDown(TGameObject* /*object*/, int32_t /*button*/) {}
  virtual void GameObjectMouseUp(TGameObject* /*object*/, int32_t /*button*/) {}
  virtual void BackPackObjectMouseDown(TGameObject* /*object*/, int32_t /*button*/) {}
  virtual void MouseDown(int32_t /*button*/) {}
  virtual void MouseUp(int32_t /*button*/) {}
  virtual void KeyDown(char /*ch*/) {}
  // The registered class name ("TPauseState").
  virtual const char* FlowClassName() const = 0;
};

class TFlowChannel : public TStateQueue {
 public:
  explicit TFlowChannel(TFlowControl* control) : control_(control) {}
  TFlowControl* Control() const { return control_; }
  TFlowState* AddGameObject(TGameObject* object, bool makeVisible, bool resetAnimation);
  TFlowState* AddPause(int32_t interval);
  TFlowState* AddScript(const std::string& script);
  TFlowState* AddSpeechCue(const std::string& position, const std::string& cue);
  TFlowState* AddSpeechCueEx(const std::string& position, const std::string& cue,
                             const std::string& script);
  // The head; "The flow channel is empty" when there is none.
  TFlowState* Peek() const;
  // The states of a "FlowChannel" element; a state that fails to load leaves the channel.
  void LoadFromXML(const TGXMLNode& node);
  void SaveToXML(TGXMLNode& node) const;

 private:
  TFlowControl* control_;
};

class TFlowControl : public TScriptObjects {
 public:
  // Makes the "Main" channel and publishes itself to the scripts as "FC".
  TFlowControl(TGObject* owner, TFlowHost* host);
  ~TFlowControl() override;
  TFlowHost* Host() const { return host_; }

  // Adds a channel under a name (sorted; a second name fails) and publishes it as FC.<Name>.
  void AddChannel(const std::string& name, TFlowChannel* channel);
  // The index of the channel, made when missing.
  int RegisterChannel(const std::string& name);
  TFlowChannel* Channel(std::string_view name) const;
  TFlowChannel* MainChannel() const { return main_; }
  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  const std::string& ChannelName(int i) const { return channels_.at(i).first; }
  // Frees every channel (those in the middle of an update once it ends) and, when asked,
  // makes a new "Main".
  void Clear(bool createMainChannel);
  // Every channel in name order.
  void Update(int32_t interval);
  // "FlowChannel" children: at least one, among them "Main".
  void LoadFromXML(const TGXMLNode& node);
  TGXMLNode* SaveToXML() const;
  TGObject* ResolveMissing(std::string_view name) override;

 private:
  TFlowHost* host_;
  std::vector<std::pair<std::string, TFlowChannel*>> channels_;
  TFlowChannel* main_ = nullptr;
  int updating_ = 0;
  std::vector<TFlowChannel*> released_;
};

// The flow state classes by exact name.
using TFlowStateFactory = TFlowState* (*)(TFlowChannel* channel);
class TFlowStateClassRegistry {
 public:
  void Register(const std::string& name, TFlowStateFactory factory);
  // "Wrong FlowState class name: %s".
  TFlowStateFactory Find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, TFlowStateFactory>> classes_;
};
TFlowStateClassRegistry& FlowStateClasses();

// Registers the flow states and publishes the flow classes to the scripts (once).
void RegisterFlowClasses();
