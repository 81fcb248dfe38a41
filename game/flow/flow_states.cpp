/*
 * Implements the flow states that channels run: the idle game state, which turns the player's
 * clicks into the location's interaction snippet, the held tool's use and the object's behaviour;
 * a spoken cue that also accepts clicks; an object shown until its animation ends; a snippet run
 * once; and a countdown pause. Each state's Start sets it running. Its Update sets ssFinished once
 * its condition holds. Its LoadFromXML and SaveToXML add, to the base "Status" element, the
 * attributes it needs to resume after a load.
 */
#include "game/flow/flow_states.h"

#include "engine/gfx/sprite.h"
#include "game/world/behaviors.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/world_links.h"

// Read only by TBasicGameState::Start; while it is false, the idle state starts without showing
// the interface.
bool InterfaceOnStates = true;

namespace {

// With no script processor or empty code, nothing runs and a default TScriptValue comes back, so
// callers can pass optional attributes unchecked.
TScriptValue RunSnippet(const std::string& code, std::string_view source) {
  TScriptProcessor* p = ScriptProcessor();
  if (!p || code.empty()) return {};
  return p->Execute(code, source);
}

}  // namespace

// --- location-bound states ------------------------------------------------------------------

TLocationGameWindowState::TLocationGameWindowState(TFlowChannel* channel)
    : TFlowState(channel), host_(channel->Control()->Host()) {}

// Needs a host whose HostFlow is set, since the state joins that flow's Main channel.
TLocationGameWindowState::TLocationGameWindowState(TFlowHost* host)
    : TFlowState(host->HostFlow()->MainChannel()), host_(host) {}

void TLocationGameWindowState::LoadFromXML(const TGXMLNode& node) {
  TFlowState::LoadFromXML(node);
  // A missing host or another location's ID throws, so one location's saved flow cannot be loaded
  // into another location's flow control.
  if (!host_ || node.GetText("LocationID") != host_->HostID())
    throw EngineError("FlowControl owner is an alien location");
}

TGXMLNode* TLocationGameWindowState::SaveToXML() const {
  TGXMLNode* node = TFlowState::SaveToXML();
  node->SetText("LocationID", host_ ? host_->HostID() : std::string());
  return node;
}

void TLocationGameWindowState::KeyDown(char ch) {
  // Keys do nothing unless cheat mode is on; the two keys are tested independently.
  if (!GameLinks().CheatMode()) return;
  if (ch == 'v') GameLinks().CheatPickAll();
  if (ch == 'w') GameLinks().CheatAddHint();
}

void TBasicGameState::Start() {
  Status = ssRunning;
  if (InterfaceOnStates) GameLinks().ShowGameInterface();
}

void TBasicGameState::Update(int32_t) {
  // Count includes the head itself, so 2 or more means something is queued behind the idle state.
  // For example, a script's AddPause makes Count 2, and the idle state finishes on its next
  // update.
  if (Channel()->Count() > 1) Status = ssFinished;
}

void TBasicGameState::ObjectPressed(TGameObject* object, int32_t button, bool anyObject) {
  // Only button 0 acts here; any other button is ignored.
  if (button != 0) return;
  std::string interaction = Host() ? Host()->HostInteractionScript() : std::string();
  // With a snippet and a processor, Target is set to the pressed object. The object's
  // BackPackClick attribute runs first, then the location's snippet. Only a false boolean result
  // stops the press; any other result, or none, lets it go on.
  if (!interaction.empty() && ScriptProcessor()) {
    ScriptProcessor()->SetGlobal("Target", object);
    if (object) RunSnippet(object->GetStrAttr("BackPackClick"), "BackPackClick");
    TScriptValue r = RunSnippet(interaction, "OnInteraction");
    if (r.Kind() == vkBool && !r.Bool()) return;
  }
  // A held object's backpack behaviour gets UseOn first, and a false result ends the press before
  // the object's own behaviour runs. A held object without that behaviour does not stop the press.
  if (TGameObject* held = GameLinks().HeldObject()) {
    TBackPackGameObjectBehavior* use = BackPackBehaviorOf(held);
    if (use && !use->UseOn(held, object)) return;
  }
  // The idle state passes anyObject as false and so honours AllowMouse; the cue state passes true.
  if (object && (anyObject || object->AllowMouse))
    if (TLocationGameObjectBehavior* b = LocationBehaviorOf(object)) b->MouseDown(object, button);
}

void TBasicGameState::GameObjectMouseDown(TGameObject* object, int32_t button) {
  ObjectPressed(object, button, false);
}

void TBasicGameState::GameObjectMouseUp(TGameObject* object, int32_t button) {
  // A left-button release reaches the object only when it has an OnMouseUp handler set.
  if (button == 0 && object && object->OnMouseUp) object->OnMouseUp(object, button);
}

void TBasicGameState::BackPackObjectMouseDown(TGameObject* object, int32_t button) {
  // Backpack clicks of any button go straight to the object's behaviour, without the interaction
  // snippet or the held object.
  if (TBackPackGameObjectBehavior* b = BackPackBehaviorOf(object)) b->MouseDown(object, button);
}

void TBasicGameState::MouseDown(int32_t button) {
  if (button != 0) GameLinks().ResetCursor(true);
}

TSpeechCueState::TSpeechCueState(TFlowChannel* channel) : TBasicGameState(channel) {}

void TSpeechCueState::Start() {
  Status = ssRunning;
  GameLinks().Say(Position, Cue, Script);
}

void TSpeechCueState::Update(int32_t) {
  // resay_ is set only by LoadFromXML. A cue loaded while running is said again on its first
  // update, and only a later update tests SpeechDone.
  if (resay_) {
    GameLinks().Say(Position, Cue, Script);
    resay_ = false;
  } else if (GameLinks().SpeechDone()) {
    Status = ssFinished;
  }
}

void TSpeechCueState::LoadFromXML(const TGXMLNode& node) {
  TFlowState::LoadFromXML(node);
  Position = node.GetText("Position");
  Cue = node.GetText("Cue");
  // Script is optional and defaults to empty; Position and Cue are read without a default.
  Script = node.GetText("Script", "");
  // A cue saved while it was being said is said again.
  resay_ = Status == ssRunning;
}

TGXMLNode* TSpeechCueState::SaveToXML() const {
  TGXMLNode* node = TFlowState::SaveToXML();
  node->SetText("Position", Position);
  node->SetText("Cue", Cue);
  node->SetText("Script", Script);
  return node;
}

void TSpeechCueState::GameObjectMouseDown(TGameObject* object, int32_t button) {
  // Passing true lets objects with AllowMouse off still respond while the cue is spoken.
  ObjectPressed(object, button, true);
}

// --- object, script and pause states --------------------------------------------------------

void TGameObjectState::SetObject(TGameObject* object) {
  // The previous object's destroy notice is dropped before the new object is watched. When a
  // watched object is destroyed, ObjectFreed nulls object_ and Update then finishes the state.
  if (object_) Disconnect(this, &ntDestroying, object_);
  object_ = object;
  if (object_) Connect(&Handle<&TGameObjectState::ObjectFreed>, this, &ntDestroying, object_);
}

void TGameObjectState::Start() {
  Status = ssRunning;
  if (object_) {
    if (MakeVisible) object_->SetVisible(true);
    if (ResetAnimation) object_->RestartAnimation();
  }
  // The immediate update lets an object without an animation finish within Start.
  Update(0);
}

void TGameObjectState::Update(int32_t) {
  if (!object_) {
    Status = ssFinished;
    return;
  }
  object_->Symbol()->Update(0);
  TGGraphic* instance = object_->Symbol()->Instance();
  // The state finishes when there is no instance, the instance is not an animation, or the symbol
  // reports it has finished.
  if (!instance || !AnimationLinks().IsAnimation(instance) || object_->Symbol()->IsFinished())
    Status = ssFinished;
}

void TGameObjectState::LoadFromXML(const TGXMLNode& node) {
  TFlowState::LoadFromXML(node);
  std::string id = node.GetText("OID");
  TGameObject* o = GameObjectRegistry().Find(id);
  // The object is looked up by ID in the registry, so it must exist before the flow is loaded.
  if (!o) throw EngineErrorFmt("GameObject %s is not contained in GameObjectCollector", id);
  SetObject(o);
  // MakeVisible and ResetAnimation only matter in Start, so they are kept only for a state that
  // has not started; SaveToXML mirrors this.
  if (Status == ssWaiting) {
    MakeVisible = node.GetBool("MakeVisible", false);
    ResetAnimation = node.GetBool("ResetAnimation", false);
  }
}

TGXMLNode* TGameObjectState::SaveToXML() const {
  TGXMLNode* node = TFlowState::SaveToXML();
  node->SetText("OID", object_ ? object_->ID() : std::string());
  if (Status == ssWaiting) {
    node->SetBool("MakeVisible", MakeVisible);
    node->SetBool("ResetAnimation", ResetAnimation);
  }
  return node;
}

void TScriptState::Start() {
  Status = ssRunning;
  // Finished before the script runs: a script that fails leaves no state stuck at the head.
  std::string script = Script;
  Status = ssFinished;
  // Any result the snippet returns is ignored.
  RunSnippet(script, "TScriptState");
}

void TScriptState::LoadFromXML(const TGXMLNode& node) {
  TFlowState::LoadFromXML(node);
  Script = node.GetText("Script");
}

TGXMLNode* TScriptState::SaveToXML() const {
  TGXMLNode* node = TFlowState::SaveToXML();
  node->SetText("Script", Script);
  return node;
}

void TPauseState::Start() {
  Status = ssRunning;
  Update(0);
}

void TPauseState::Update(int32_t interval) {
  // For example, Remaining 500 with intervals of 200 goes to 300, then 100, then -100, finishing
  // on the third update. A pause of 0 or less finishes in Start's Update(0).
  Remaining -= interval;
  if (Remaining < 1) Status = ssFinished;
}

void TPauseState::LoadFromXML(const TGXMLNode& node) {
  TFlowState::LoadFromXML(node);
  Remaining = node.GetInt("Interval");
}

TGXMLNode* TPauseState::SaveToXML() const {
  TGXMLNode* node = TFlowState::SaveToXML();
  // What is left is saved under "Interval", so a loaded pause resumes with the remaining time
  // rather than its full length.
  node->SetInt("Interval", Remaining);
  return node;
}
