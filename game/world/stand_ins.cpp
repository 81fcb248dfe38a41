/*
 * Provides the player, game screen and tips objects that scripts reach as Player, GameScreen and
 * Tips. The player holds the current location, the cursor object and a backpack. It listens for
 * the ntDestroying notification of each one and drops it in Freed. Picks and tool uses set the
 * Sender and Target globals and run the snippets stored in the object's attributes. The screen
 * hands mouse events to the top state of the current location's "Main" flow channel.
 * PublishStandIns publishes the classes once and registers the instances on every call.
 */
#include "game/world/stand_ins.h"

#include <algorithm>

#include "game/flow/flow_states.h"
#include "game/script/reflection.h"
#include "game/world/game_object.h"

TStandInPlayer::TStandInPlayer(TGObject* owner) : TGObject(owner) {
  SetGameLinks(this);
}

// The game links are cleared only if they still point here, so a links object set later by someone
// else is left alone.
TStandInPlayer::~TStandInPlayer() {
  if (&GameLinks() == this) SetGameLinks(nullptr);
}

void TStandInPlayer::Freed(TGObject* sender) {
  // Each pointer this object holds was connected to its target's ntDestroying, so the dying sender
  // is dropped from whichever slot holds it.
  if (sender == static_cast<TGObject*>(current_)) current_ = nullptr;
  if (sender == static_cast<TGObject*>(cursor_)) cursor_ = nullptr;
  // The sender is half freed: compare it only as an address.
  std::erase_if(backpack_, [&](TGameObject* o) { return static_cast<TGObject*>(o) == sender; });
}

void TStandInPlayer::SetCurrentLocation(TLocation* location) {
  // Setting the same location again returns early, so it is not deactivated and reactivated.
  if (location == current_) return;
  if (current_) {
    current_->Deactivate();
    // The old location is deactivated and then stops notifying this object, so its later
    // destruction leaves current_ as it is.
    Disconnect(this, &ntDestroying, current_);
  }
  current_ = location;
  if (current_) {
    Connect(&Handle<&TStandInPlayer::Freed>, this, &ntDestroying, current_);
    current_->Activate();
  }
}

void TStandInPlayer::SayLine(const std::string& position, const std::string& text) {
  Lines.push_back(position + ": " + text);
  // OnSay receives the stored "position: text" line.
  if (OnSay) OnSay(Lines.back());
}

void TStandInPlayer::Say(const std::string& p, const std::string& t, const std::string& script) {
  SayLine(p, t);
  // The script runs only after the line has been said. It is skipped when the script is empty or
  // there is no processor.
  if (!script.empty() && ScriptProcessor()) ScriptProcessor()->Execute(script, "Speech");
}

void TStandInPlayer::MoveToBackPack(TGameObject* object) {
  if (!object) return;
  if (current_) current_->Objects->Remove(object);
  // The InBackPack check keeps an object from appearing twice and from being connected twice. The
  // object is marked taken even when it was already in the backpack.
  if (!InBackPack(object)) {
    backpack_.push_back(object);
    Connect(&Handle<&TStandInPlayer::Freed>, this, &ntDestroying, object);
  }
  object->SetIsTaken(true);
}

void TStandInPlayer::AssignToCursor(TGameObject* object) {
  if (current_ && object) current_->Objects->Remove(object);
  cursor_ = object;
  // Passing null clears the cursor and connects nothing.
  if (object) Connect(&Handle<&TStandInPlayer::Freed>, this, &ntDestroying, object);
}

// The flag is ignored; the call only clears the cursor.
void TStandInPlayer::ResetCursorTo(bool) {
  cursor_ = nullptr;
}

bool TStandInPlayer::InBackPack(TGameObject* object) const {
  return std::find(backpack_.begin(), backpack_.end(), object) != backpack_.end();
}

// The two behaviours the demo needs until the behaviours exist: a pick and a tool use, each
// running the object's own snippets.
void TStandInPlayer::LocationMouseDown(TGameObject* object, int32_t) {
  TScriptProcessor* p = ScriptProcessor();
  if (!p) return;
  p->SetGlobal("Sender", object);
  // A Pickable object is picked only when the cursor is empty. Any other press runs the object's
  // OnLocationMouseDown snippet.
  if (object->BehaviorName == "Pickable" && !cursor_) {
    std::string condition = object->GetStrAttr("LocationCondition");
    // A non-empty LocationCondition that evaluates to false cancels the whole pick.
    if (!condition.empty() && !p->Execute(condition, "LocationCondition").AsBool()) return;
    // OnObjectPick runs only the first time, because MoveToBackPack marks the object taken.
    // LocationAction runs on every pick.
    if (!object->IsTaken()) p->Execute(object->GetStrAttr("OnObjectPick"), "OnObjectPick");
    MoveToBackPack(object);
    p->Execute(object->GetStrAttr("LocationAction"), "LocationAction");
  } else {
    p->Execute(object->GetStrAttr("OnLocationMouseDown"), "OnLocationMouseDown");
  }
}

void TStandInPlayer::UseTool(TGameObject* tool, TGameObject* target) {
  TScriptProcessor* p = ScriptProcessor();
  if (!p || !tool || !target) return;
  p->SetGlobal("Sender", tool);
  p->SetGlobal("Target", target);
  std::string targets = tool->GetStrAttr("BackPackTargetObject");
  bool fits = targets.empty();
  // BackPackTargetObject is a comma list of IDs, and an empty list fits any target. For example,
  // "Door,Chest" fits the target "Chest".
  for (const std::string& part : SplitString(targets, ',')) fits |= part == target->ID();
  std::string condition = tool->GetStrAttr("BackPackCondition");
  bool holds = condition.empty() || p->Execute(condition, "BackPackCondition").AsBool();
  // The target must also take the mouse. Otherwise the tool use counts as refused even when it
  // fits and its condition holds.
  if (fits && holds && target->AllowMouse) {
    p->Execute(tool->GetStrAttr("BackPackAction"), "BackPackAction");
  } else if (!target->RefusalSilenced) {
    std::string refusal = tool->GetStrAttr("BackPackRefuseMsg");
    // The message is said at the "Quenna" position, and the default text is used when the tool
    // names no refusal message.
    SayLine("Quenna", refusal.empty() ? "Try another tool here." : refusal);
  }
}

void TStandInGameScreen::GameObjectMouseDown(TGameObject* object, int32_t button) {
  TLocation* l = player_->CurrentLocation();
  if (!l || !object) return;
  // An empty main channel first gets an idle state, so every press reaches some state.
  if (l->FC->MainChannel()->IsEmpty()) l->FillFlow();
  l->FC->MainChannel()->Peek()->GameObjectMouseDown(object, button);
}

void TStandInGameScreen::GameObjectMouseUp(TGameObject* object, int32_t button) {
  TLocation* l = player_->CurrentLocation();
  // A release never fills the flow; it is dropped while the channel is empty.
  if (!l || !object || l->FC->MainChannel()->IsEmpty()) return;
  l->FC->MainChannel()->Peek()->GameObjectMouseUp(object, button);
}

void PublishStandIns(TScriptProcessor& processor, TStandInPlayer* player, TStandInGameScreen* screen,
                     TStandInTips* tips) {
  // The classes are published once, but the three instances below are registered again on every
  // call.
  if (!FindPublishedClass("TPlayer")) {
    using P = TStandInPlayer;
    TClassPublisher<P>("TPlayer")
        .Property<&P::CurrentLocation>("CurrentLocation")
        .Property<&P::Cursor>("Cursor")
        .Method<&P::SayLine>("Say", {"PositionID", "Text"})
        .Method<&P::MoveToBackPack>("MoveToBackPack", {"GameObject"})
        .Method<&P::AssignToCursor>("AssignToCursor", {"GameObject"})
        .Method<&P::ResetCursorTo>("ResetCursor", {"ReturnToBackPack"})
        .Method<&P::InBackPack>("InBackPack", {"GameObject"});
    using S = TStandInGameScreen;
    TClassPublisher<S>("TGameScreen")
        .Method<&S::GameObjectMouseDown>("GameObjectMouseDown", {"Object", "Button"})
        .Method<&S::GameObjectMouseUp>("GameObjectMouseUp", {"Object", "Button"})
        .Method<&S::Say>("Say", {"Speaker", "Text", TParamSpec("Script", "")});
    using T = TStandInTips;
    TClassPublisher<T>("TTipsWindow")
        .Method<&T::Push>("Push", {"URL"})
        .Method<&T::Clear>("Clear");
  }
  processor.RegisterObject("Player", player, nullptr, true);
  processor.RegisterObject("GameScreen", screen, nullptr, true);
  processor.RegisterObject("Tips", tips, nullptr, true);
}
