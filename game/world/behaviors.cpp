/*
 * Binds game objects to behaviours by name and carries out what hovering over, clicking and using
 * an object does. Most steps run a script snippet held in one of the object's attributes through
 * the script processor, setting the Sender global (and Target for tools) first. GameLinks performs
 * the side effects, such as flights, speech and sounds. Two registries, built on first use, hold
 * the location and backpack behaviours, and the lookup functions pick one by the object's
 * behaviour name.
 */
#include "game/world/behaviors.h"

#include "engine/core/text.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"

namespace {

// Appended to each location behaviour's own attribute names.
constexpr const char* kBaseAttributes = "OnMouseEnter,OnMouseLeave";
constexpr const char* kDefaultSpeaker = "Quenna";

TScriptValue Run(const std::string& snippet, std::string_view source) {
  TScriptProcessor* p = ScriptProcessor();
  // With no processor or an empty snippet nothing runs and a default value comes back.
  if (!p || snippet.empty()) return {};
  return p->Execute(snippet, source);
}

void SetSender(TGameObject* object) {
  if (TScriptProcessor* p = ScriptProcessor()) p->SetGlobal("Sender", object);
}

// An empty condition holds; otherwise its result by the script values' truth rules.
bool Holds(const std::string& condition, std::string_view source) {
  return condition.empty() || Run(condition, source).AsBool();
}

std::string Or(std::string value, const char* fallback) {
  return value.empty() ? fallback : value;
}

// A target showing one of these walking cursors leads elsewhere, so UseOn declines it.
bool IsPassage(const std::string& cursor) {
  return cursor == "Cursors\\Walk.ani" || cursor == "Cursors\\WalkDown.ani" ||
         cursor == "Cursors\\WalkUp.ani";
}

}  // namespace

// Each comma-separated part is compared exactly, with no trimming: "Door,Chest" lists "Chest", but
// "Door, Chest" does not.
bool ListsID(const std::string& list, const std::string& id) {
  if (list.empty()) return false;
  for (const std::string& part : SplitString(list, ','))
    if (part == id) return true;
  return false;
}

// --- location behaviours --------------------------------------------------------------------

void TLocationGameObjectBehavior::MouseEnter(TGameObject* object) {
  SetSender(object);
  Run(object->GetStrAttr("OnMouseEnter"), "OnMouseEnter");
}

void TLocationGameObjectBehavior::MouseLeave(TGameObject* object) {
  SetSender(object);
  Run(object->GetStrAttr("OnMouseLeave"), "OnMouseLeave");
}

std::string TCustomLocationBehavior::GetAttributeNames() const {
  return std::string("OnLocationMouseDown,") + kBaseAttributes;
}

void TCustomLocationBehavior::MouseDown(TGameObject* object, int32_t) {
  SetSender(object);
  Run(object->GetStrAttr("OnLocationMouseDown"), "OnLocationMouseDown");
}

std::string TInteractableLocationBehavior::GetAttributeNames() const {
  return std::string("LocationDescription,LocationDescriptionPosition,OnLocationMouseDown,") +
         kBaseAttributes;
}

void TInteractableLocationBehavior::MouseDown(TGameObject* object, int32_t) {
  std::string description = object->GetStrAttr("LocationDescription");
  std::string position = Or(object->GetStrAttr("LocationDescriptionPosition"), kDefaultSpeaker);
  // The description is spoken only while nothing is held; with a held object the click runs
  // OnLocationMouseDown instead.
  if (!description.empty() && !GameLinks().HeldObject()) {
    GameLinks().Say(position, description, "");
    return;
  }
  SetSender(object);
  Run(object->GetStrAttr("OnLocationMouseDown"), "OnLocationMouseDown");
}

std::string TPickableLocationBehavior::GetAttributeNames() const {
  return std::string("LocationCondition,LocationAction,OnObjectPick,") + kBaseAttributes;
}

TFlightClass TPickableLocationBehavior::FlightFor(TGameObject* object) const {
  return object == GameLinks().MasterObject() ? TFlightClass::MasterObject : TFlightClass::Object;
}

void TPickableLocationBehavior::MouseDown(TGameObject* object, int32_t) {
  // A click while an object is held picks nothing.
  if (GameLinks().HeldObject()) return;
  if (!Holds(object->GetStrAttr("LocationCondition"), "LocationCondition")) return;
  SetSender(object);
  // LocationAction runs at once if the flight was accepted; the callback runs later and does
  // nothing if the object was taken meanwhile.
  bool accepted = GameLinks().FlyFromPlace(object, FlightFor(object), [object] {
    if (object->IsTaken()) return;
    Run(object->GetStrAttr("OnObjectPick"), "OnObjectPick");
    // The URL is tested after trimming but set as it stands.
    if (!Trim(object->TakenURL).empty()) object->SetGfxURL(object->TakenURL);
  });
  if (accepted) Run(object->GetStrAttr("LocationAction"), "LocationAction");
}

void TPickableHintLocationBehavior::MouseDown(TGameObject* object, int32_t) {
  GameLinks().FlyToWidget(object, "GameInterface\\Hint", [](TGameObject*) { GameLinks().AddHint(); });
}

void TMuseumItemLocationBehavior::MouseDown(TGameObject* object, int32_t) {
  GameLinks().FlyToWidget(object, "GameInterface\\Menu", [](TGameObject* o) {
    GameLinks().MoveToBackPack(o);
    SetSender(o);
    Run(o->GetStrAttr("OnObjectPick"), "OnObjectPick");
  });
}

// --- backpack behaviours --------------------------------------------------------------------

void TCustomBackPackBehavior::MouseDown(TGameObject* object, int32_t) {
  Run(object->GetStrAttr("OnBackPackMouseDown"), "OnBackPackMouseDown");
}

std::string TActableBackPackBehavior::GetAttributeNames() const {
  return "OnBackPackMouseDown,BackPackCondition,BackPackTargetObject,BackPackRefuseMsg,"
         "BackPackRefuseMsgPosition,BackPackAction,BackPackClick,BackPackManualHandler";
}

void TActableBackPackBehavior::MouseDown(TGameObject* tool, int32_t) {
  // The tool goes to the cursor before its script runs.
  GameLinks().AssignToCursor(tool);
  Run(tool->GetStrAttr("OnBackPackMouseDown"), "OnBackPackMouseDown");
}

bool TActableBackPackBehavior::IsTarget(TGameObject* tool, TGameObject* target) {
  if (!tool || !target) return false;
  return ListsID(tool->GetStrAttr("BackPackTargetObject"), target->ID());
}

// False only for a passage target; every other case, including a missing tool or target, answers
// true.
bool TActableBackPackBehavior::UseOn(TGameObject* tool, TGameObject* target) {
  if (!tool || !target) return true;
  if (IsPassage(target->CursorURL)) return false;
  if (TScriptProcessor* p = ScriptProcessor()) {
    p->SetGlobal("Sender", tool);
    p->SetGlobal("Target", target);
  }
  std::string manual = tool->GetStrAttr("BackPackManualHandler");
  // A manual handler replaces the whole built-in flow: no click script, sound, condition or
  // refusal.
  if (!manual.empty()) {
    Run(manual, "BackPackManualHandler");
    return true;
  }
  Run(tool->GetStrAttr("BackPackClick"), "BackPackClick");
  if (!tool->UsingSfxURL.empty()) GameLinks().PlaySound(tool->UsingSfxURL);
  std::string refusal = Or(tool->GetStrAttr("BackPackRefuseMsg"), "Try another tool here.");
  std::string position = Or(tool->GetStrAttr("BackPackRefuseMsgPosition"), kDefaultSpeaker);
  bool holds = Holds(tool->GetStrAttr("BackPackCondition"), "BackPackCondition");
  std::string targets = tool->GetStrAttr("BackPackTargetObject");
  // An empty target list fits any target.
  bool fits = targets.empty() || ListsID(targets, target->ID());
  // When the condition holds and the target fits, a target without AllowMouse gets either a
  // "later" line (AlwaysClickable) or nothing.
  if (holds && fits) {
    if (target->AllowMouse) {
      Run(tool->GetStrAttr("BackPackAction"), "BackPackAction");
    } else if (target->AlwaysClickable) {
      GameLinks().Say(position, "This tool can be used here later.", "");
    }
  } else if (!target->RefusalSilenced) {
    GameLinks().Say(position, refusal, "");
  }
  return true;
}

// --- registries -----------------------------------------------------------------------------

TLocationGameObjectBehaviorCollection& LocationBehaviors() {
  // Built once, on the first call, and kept for the rest of the run.
  static TLocationGameObjectBehaviorCollection* registry = [] {
    auto* r = new TLocationGameObjectBehaviorCollection;
    r->Add(new TCustomLocationBehavior);
    r->Add(new TInteractableLocationBehavior);
    r->Add(new TPickableLocationBehavior);
    r->Add(new TPickableLumetBehavior);
    r->Add(new TPickableHintLocationBehavior);
    r->Add(new TMuseumItemLocationBehavior);
    return r;
  }();
  return *registry;
}

TBackPackGameObjectBehaviorCollection& BackPackBehaviors() {
  static TBackPackGameObjectBehaviorCollection* registry = [] {
    auto* r = new TBackPackGameObjectBehaviorCollection;
    r->Add(new TCustomBackPackBehavior);
    r->Add(new TActableBackPackBehavior);
    return r;
  }();
  return *registry;
}

TLocationGameObjectBehavior* LocationBehaviorOf(const TGameObject* object) {
  // A null object has no behaviour; otherwise the registry's Find decides by BehaviorName.
  return object ? LocationBehaviors().Find(object->BehaviorName) : nullptr;
}

TBackPackGameObjectBehavior* BackPackBehaviorOf(const TGameObject* object) {
  return object ? BackPackBehaviors().Find(object->BackPackBehaviorName) : nullptr;
}
