// What scripts see of locations and goal stacks, and the location's resource class.
#include "engine/resource/resource_class.h"
#include "game/flow/flow_control.h"
#include "game/script/reflection.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

// Runs on every call. The flow classes and the location resource class are registered each time.
// The goal stack and the location are published to scripts only on the first call, because the
// check below returns once "TLocation" has been published.
void RegisterLocationClasses() {
  RegisterFlowClasses();
  // The resource entry ties the class name "TLocation" to the folder "loc" and the extension
  // ".loc", which match GetDirectory and GetExtensions. Its factory builds a TLocation owned by
  // the object it is given.
  RegisterResourceClass({"TLocation", "loc", {".loc"}, [](TGObject* o) -> TGResource* { return new TLocation(o); }, false});
  // This guard stops a second call from publishing either class again, so each published class
  // appears once however often the location classes are registered.
  if (FindPublishedClass("TLocation")) return;
  using G = TGoalStack;
  // Scripts call these methods by the names given here. Their arguments are matched by the
  // parameter names in each list, for example Push(AText, AData, AAllowDuplicates).
  TClassPublisher<G>("TGoalStack")
      .Method<&G::Push>("Push", {"AText", "AData", "AAllowDuplicates"})
      .Method<&G::Pop>("Pop", {"AData"})
      .Method<&G::PopEx>("PopEx", {"AEndData"})
      .Method<&G::FullPop>("FullPop", {"AData"})
      .Method<&G::Clear>("Clear")
      .Method<&G::CurrentGoal>("CurrentGoal")
      .Method<&G::CurrentKind>("CurrentKind");
  using L = TLocation;
  // Fields are exposed directly, so scripts can both read and assign the script snippets and
  // texts. Goal pairs its getter with SetGoal, so assigning it replaces every goal. ID, VisitCount
  // and the other properties that have no setter are read-only. FC and GoalStack are public fields
  // without accessors, so lambdas read them. HitObject takes two floats and passes an empty
  // allowObjects list, so a script only gets the topmost object that takes the mouse. Draw,
  // DrawOverHUD and hooks such as DoAfterObjectPick and DoOnObjectTaken are not listed and stay
  // out of script reach.
  TClassPublisher<L>("TLocation")
      .Field<&L::ActivateScript>("ActivateScript")
      .Field<&L::UpdateScript>("UpdateScript")
      .Field<&L::LoadScript>("LoadScript")
      .Field<&L::MasterItemAppearScript>("MasterItemAppearScript")
      .Field<&L::HintScript>("HintScript")
      .Field<&L::HintObjectScript>("HintObjectScript")
      .Field<&L::InteractionScript>("InteractionScript")
      .Field<&L::ActivateExScript>("ActivateExScript")
      .Field<&L::MusicHandlerScript>("MusicHandlerScript")
      .Field<&L::SecretItemCrutchScript>("SecretItemCrutchScript")
      .Field<&L::AfterObjectPickScript>("AfterObjectPickScript")
      .Field<&L::HotSpotScript>("HotSpotScript")
      .Field<&L::GameAvatar>("GameAvatar")
      .Field<&L::CannotCarryMsg>("CannotCarryMsg")
      .Field<&L::ChapterText>("ChapterText")
      .Field<&L::BriefText>("BriefText")
      .Field<&L::BriefAvatar>("BriefAvatar")
      .Property<&L::Goal, &L::SetGoal>("Goal")
      .Property<&L::ID>("ID")
      .Property<&L::PuzzleHintShown>("PuzzleHintShown")
      .Property<[](L* l) { return l->FC; }>("FC")
      .Property<[](L* l) { return l->GoalStack; }>("GoalStack")
      .Property<&L::VisitCount>("VisitCount")
      .Property<&L::MasterItemSearch>("MasterItemSearch")
      .Method<&L::Activate>("Activate")
      .Method<&L::ActivateEx>("ActivateEx")
      .Method<&L::Deactivate>("Deactivate")
      .Method<&L::Update>("Update", {"AInterval"})
      .Method<&L::FillFlow>("FillFlow")
      .Method<[](L* l, float x, float y) { return l->HitObject({x, y}, {}); }>("HitObject", {"X", "Y"})
      .Method<&L::AddGameObject>("AddGameObject", {"GameObject"})
      .Method<&L::RemoveGameObject>("RemoveGameObject", {"GameObject"})
      .Method<&L::BringToFront>("BringToFront", {"GameObject"})
      .Method<&L::SendToBack>("SendToBack", {"GameObject"})
      .Method<&L::ChangeMasterItem>("ChangeMasterItem", {"AObject", "ANewGoal"})
      .Method<&L::IncrementUsedHintsCounter>("IncrementUsedHintsCounter")
      .Method<&L::StartPuzzleTimer>("StartPuzzleTimer", {"AHintObject"})
      .Method<&L::ResetPuzzleTimer>("ResetPuzzleTimer")
      .Method<&L::StopPuzzleTimer>("StopPuzzleTimer")
      .Method<&L::GetCannotCarryMessage>("GetCannotCarryMessage")
      .Method<&L::SaveToString>("SaveToString")
      .Method<&L::HintSelectingGoal>("HintSelectingGoal")
      .Method<&L::IsFullFade>("IsFullFade")
      .Method<&L::IsPuzzleLocation>("IsPuzzleLocation")
      .Method<&L::StandartToolGoal>("StandartToolGoal", {"AObjectName"})
      .Method<&L::SecretItemGoal>("SecretItemGoal")
      .Method<&L::DoBeforeObjectPick>("DoBeforeObjectPick", {"AObjectName"})
      .Method<&L::DoAfterObjectPickEx>("DoAfterObjectPickEx", {"AObjectName"})
      .Method<&L::DoOnAllItemsCollected>("DoOnAllItemsCollected")
      .Method<&L::DoOnHotSpot>("DoOnHotSpot", {"AObjectName"})
      .Method<&L::DoOnHotSpotWithTool>("DoOnHotSpotWithTool", {"AObjectName"})
      .Method<&L::DoOnCursorChange>("DoOnCursorChange",
                                    {"AOldState", "ANewState", "AOldObject", "ANewObject"})
      .Method<&L::DoHint>("DoHint");
}
