// The game's flow states: the idle game state in which the player plays freely, showing an
// object until its animation ends, running a snippet, waiting, and a spoken cue.
#pragma once

#include "game/flow/flow_control.h"

// Set while flow states may show the game screen's interface panel; the museum clears it.
extern bool InterfaceOnStates;

class TLocationGameWindowState : public TFlowState {
 public:
  explicit TLocationGameWindowState(TFlowChannel* channel);
  // In the host's "Main" channel.
  explicit TLocationGameWindowState(TFlowHost* host);
  const char* FlowClassName() const override { return "TLocationGameWindowState"; }
  // "LocationID" must name the owner: "FlowControl owner is an alien location".
  void LoadFromXML(const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;
  // With cheats on: "v" picks every listed object, "w" adds a hint.
  void KeyDown(char ch) override;
  TFlowHost* Host() const { return host_; }

 private:
  TFlowHost* host_;
};

class TBasicGameState : public TLocationGameWindowState {
 public:
  using TLocationGameWindowState::TLocationGameWindowState;
  const char* FlowClassName() const override { return "TBasicGameState"; }
  void Start() override;
  // Ends as soon as anything is queued behind it.
  void Update(int32_t interval) override;
  void GameObjectMouseDown(TGameObject* object, int32_t button) override;
  void GameObjectMouseUp(TGameObject* object, int32_t button) override;
  void BackPackObjectMouseDown(TGameObject* object, int32_t button) override;
  void MouseDown(int32_t button) override;

 protected:
  // The interaction snippet, the held tool, then the object's behaviour.
  void ObjectPressed(TGameObject* object, int32_t button, bool anyObject);
};

class TGameObjectState : public TFlowState {
 public:
  explicit TGameObjectState(TFlowChannel* channel) : TFlowState(channel) {}
  const char* FlowClassName() const override { return "TGameObjectState"; }
  void SetObject(TGameObject* object);
  TGameObject* Object() const { return object_; }
  bool MakeVisible = false;
  bool ResetAnimation = false;
  void Start() override;
  // Ends when the object's graphic has no animation or its animation has finished.
  void Update(int32_t interval) override;
  void LoadFromXML(const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

 private:
  void ObjectFreed(TGObject*) { object_ = nullptr; }
  TGameObject* object_ = nullptr;
};

class TScriptState : public TFlowState {
 public:
  explicit TScriptState(TFlowChannel* channel) : TFlowState(channel) {}
  const char* FlowClassName() const override { return "TScriptState"; }
  std::string Script;
  void Start() override;
  void LoadFromXML(const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;
};

class TPauseState : public TFlowState {
 public:
  explicit TPauseState(TFlowChannel* channel) : TFlowState(channel) {}
  const char* FlowClassName() const override { return "TPauseState"; }
  int32_t Remaining = 0;
  void Start() override;
  void Update(int32_t interval) override;
  void LoadFromXML(const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;
};

class TSpeechCueState : public TBasicGameState {
 public:
  explicit TSpeechCueState(TFlowChannel* channel);
  const char* FlowClassName() const override { return "TSpeechCueState"; }
  std::string Position, Cue, Script;
  void Start() override;
  void Update(int32_t interval) override;
  void LoadFromXML(const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;
  void GameObjectMouseDown(TGameObject* object, int32_t button) override;

 private:
  bool resay_ = false;
};
