// What the player does during play: the backpack and the cursor, the item list of a location,
// the tutorial goals, speech, sounds and the screens it opens.
#include <algorithm>
#include <fstream>

#include "engine/audio/audio_device.h"
#include "engine/core/files.h"
#include "engine/core/random.h"
#include "engine/core/text.h"
#include "game/player/museum_items.h"
#include "game/player/player.h"
#include "game/player/player_screen.h"
#include "game/player/speech.h"
#include "game/world/backpack.h"
#include "game/world/behaviors.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

// Both UpdateTutorialGoals tests compare whole goal texts against this string, so any change to
// the goal text in content must be matched here.
constexpr const char* kFindEverything = "Find everything in the item list.";

}  // namespace

// --- the backpack and the cursor ------------------------------------------------------------

void TPlayer::MoveToBackPack(TGameObject* GameObject) {
  // Without a loaded game there is no backpack to record into, so the call does nothing; a null
  // object is ignored too.
  if (!GameObject || !Loaded()) return;
  // The object leaves the current location's list before it is recorded, so it is never in both;
  // if the current URL finds no location, this step is skipped.
  if (TLocation* l = FindLocation(CurrentLocationURL)) l->Objects->Remove(GameObject);
  BackPack()->RemoveFromTools(GameObject);
  // A collectible is in no list: it is taken all the same, and so reaches the museum.
  if (!BackPack()->RecordObject(GameObject, true)) GameObject->SetIsTaken(true);
  // Taking an item changes the found count, so the tutorial goals are checked again after each
  // take.
  UpdateTutorialGoals();
}

// Unlike MoveToBackPack, this neither checks Loaded nor records the object: it only leaves the
// location and takes off as an Object flight with no before-take-off step.
void TPlayer::MoveToBackPackEx(TGameObject* GameObject) {
  if (!GameObject) return;
  if (TLocation* l = FindLocation(CurrentLocationURL)) l->Objects->Remove(GameObject);
  Screen().FlyFromPlace(GameObject, TFlightClass::Object, nullptr);
}

// Does nothing for a null object or when there is no backpack.
void TPlayer::RemoveFromBackPack(TGameObject* GameObject) {
  if (GameObject && BackPack()) BackPack()->RemoveFromTools(GameObject);
}

// Any object already held is first returned to the backpack, so a null argument just leaves the
// pointer on the cursor.
void TPlayer::AssignToCursor(TGameObject* GameObject) {
  ResetCursor(true);
  if (!GameObject) return;
  if (TLocation* l = FindLocation(CurrentLocationURL)) l->Objects->Remove(GameObject);
  BackPack()->RemoveFromTools(GameObject);
  if (cursor_ && cursor_ != pointer_) Disconnect(this, &ntDestroying, cursor_);
  cursor_ = GameObject;
  // Watching the object's destruction means cursor_ cannot outlive it: CursorFreed puts the
  // pointer back.
  Connect(&Handle<&TPlayer::CursorFreed>, this, &ntDestroying, GameObject);
}

// Only the object on the cursor counts; a freed object that has already left it changes nothing.
void TPlayer::CursorFreed(TGObject* sender) {
  if (static_cast<TGObject*>(cursor_) == sender) cursor_ = pointer_;
}

// A null cursor means nothing to reset; held is null when the cursor shows the pointer itself.
void TPlayer::ResetCursor(bool ReturnToBackPack) {
  if (!cursor_) return;
  TGameObject* held = HeldObject();
  // An uncover item put away without returning it to the backpack sends the screen to page 0.
  if (cursor_->IsForUncover && !ReturnToBackPack) Screen().GotoPage(0, false);
  // Stops watching the held object before it leaves the cursor, so its later destruction cannot
  // reset the cursor again.
  if (held) Disconnect(this, &ntDestroying, held);
  cursor_ = pointer_;
  // The object is handed back to the screen only after cursor_ already shows the pointer.
  if (ReturnToBackPack && held) Screen().DropFromCursor(held);
  Screen().UpdateCursor();
}

// The held item loses its tool flag and flies to the menu widget; ResetCursor(false) then does not
// drop it into the backpack.
void TPlayer::ResetCursorToMuseum() {
  TGameObject* held = HeldObject();
  if (held) {
    held->IsTool = false;
    Screen().FlyToWidget(held, "GameInterface\\Menu", nullptr);
    ResetCursor(false);
  }
  // The pointer is set even when nothing was held, including when cursor_ was null.
  cursor_ = pointer_;
}

// The pointer is the cursor's idle state, so it never counts as a held object.
TGameObject* TPlayer::HeldObject() {
  return cursor_ && cursor_ != pointer_ ? cursor_ : nullptr;
}

bool TPlayer::InBackPack(TGameObject* GameObject) {
  return GameObject && BackPack() && BackPack()->ToolsContain(GameObject);
}

// Only the current location is searched.
bool TPlayer::InLocation(TGameObject* GameObject) {
  TLocation* l = FindLocation(CurrentLocationURL);
  return GameObject && l && l->Objects->IndexOf(GameObject) >= 0;
}

bool TPlayer::InDisposal(TGameObject* GameObject) {
  return GameObject && (InBackPack(GameObject) || HeldObject() == GameObject);
}

bool TPlayer::IsEverythingCollected() {
  return BackPack()->IsComplete();
}

int32_t TPlayer::NotTakenCount() {
  return BackPack()->NotTakenCount();
}

// An untaken hidden item does not count; the first untaken visible one ends the search with false.
bool TPlayer::OnlyHiddenObjectsLeft() {
  TBackPackItemCollection* items = BackPack()->ItemList;
  for (int i = 0; i < items->Count(); ++i) {
    TBackPackItemArray* slot = items->Slot(i);
    for (int j = 0; j < slot->Count(); ++j)
      if (!slot->Item(j)->IsTaken() && !slot->Item(j)->Hidden) return false;
  }
  // Even with only hidden items left, an active master item search answers false; CurrentLocation
  // must not be null here.
  return !CurrentLocation()->MasterItemSearch();
}

// --- the item list of a location ------------------------------------------------------------

void TPlayer::MarkToolTargets(TGameObject* object) {
  // BackPackTargetObject holds comma-separated IDs in the current location; missing IDs are
  // skipped, and the master's targets are left to AnalyzeMasterHotSpot.
  TLocation* l = FindLocation(CurrentLocationURL);
  std::string targets = object->GetStrAttr("BackPackTargetObject");
  if (!l || targets.empty() || object == l->MasterObject()) return;
  for (const std::string& id : SplitString(targets, ',')) {
    TGameObject* target = l->Objects->Find(id);
    if (!target) continue;
    target->HotSpot = true;
    // A target the mouse cannot reach would never receive the tool, so it is made always
    // clickable.
    if (!target->AllowMouse) target->AlwaysClickable = true;
  }
}

void TPlayer::AnalyzeLocation() {
  TLocation* l = CurrentLocation();
  TBackPack* backpack = BackPack();
  TGameObject* master = l->MasterObject();
  std::vector<TGameObject*> candidates;
  std::vector<TGameObject*> objects;
  // The loop runs over a snapshot of the list taken before any object is changed.
  for (const auto& e : *l->Objects) objects.push_back(e.Object);
  for (TGameObject* o : objects) {
    if (o->IconURL.empty() && (o->AddToHintList || o == master)) o->IconURL = o->GfxURL();
    // The master enters the list only during a master item search.
    if (o->AddToHintList && (o != master || l->MasterItemSearch())) {
      if (o->IsTool || o->BehaviorName != "Pickable" || o->Hidden || !o->Shuffle) {
        // The list holds twelve entries whatever kind of item asks for a thirteenth.
        backpack->RecordObject(o, false);
      } else if (!backpack->ItemsContain(o)) {
        // A candidate is disabled and taken off the hint list until the draw below picks it.
        o->AllowMouse = false;
        o->BehaviorName.clear();
        o->AddToHintList = false;
        candidates.push_back(o);
      }
    }
    MarkToolTargets(o);
  }
  int n = static_cast<int>(candidates.size());
  // Shuffles by n swaps of random pairs; with no candidates the loop never calls Random.
  for (int i = 0; i < n; ++i) std::swap(candidates[Random(n)], candidates[Random(n)]);
  // room is what the fixed entries leave: with a limit of 12 and 9 fixed entries, room is 3, so of
  // 5 candidates the first 3 are placed and 2 stay disabled.
  int room = std::max(0, kMaxItemSlots - backpack->ItemCount());
  for (int i = 0; i < std::min(n, room); ++i) {
    TGameObject* c = candidates[i];
    c->RandomizePosition();
    c->AddToHintList = true;
    c->AllowMouse = true;
    c->BehaviorName = "Pickable";
    backpack->RecordObject(c, false);
  }
  // Tools already in the backpack also mark their targets in this location.
  for (int i = 0; i < backpack->ToolCount(); ++i) MarkToolTargets(backpack->FirstTool(i));
}

void TPlayer::AnalyzeMasterHotSpot() {
  TGameObject* master = MasterObject();
  if (!master) return;
  // Unlike MarkToolTargets, the master's targets are looked up in the whole registry.
  for (const std::string& id : SplitString(master->GetStrAttr("BackPackTargetObject"), ','))
    if (TGameObject* o = GameObjectRegistry().Find(id)) o->HotSpot = true;
}

void TPlayer::UpdateTutorialGoals() {
  TLocation* l = FindLocation(CurrentLocationURL);
  if (!l) return;
  TGoalStack* goals = l->GoalStack;
  // Once only hidden items are left, the oldest goal is reworded if it is one of the two
  // find-everything texts.
  if (OnlyHiddenObjectsLeft() && goals->Count() > 0) {
    const std::string& oldest = goals->Items(0).Text;
    if (oldest == kFindEverything || oldest == "Find everything on the treasure room list.")
      goals->ReplaceText(0, "Tools are needed to find blue items in the list.");
  }
  if (goals->CurrentGoal() != kFindEverything) return;
  // The item-count goals below are pushed only in locations whose ID starts with Athens or Rome.
  if (!StartsWithText(l->ID(), "Athens") && !StartsWithText(l->ID(), "Rome")) return;
  TBackPack* backpack = BackPack();
  // found is items minus untaken ones: 12 items with 7 untaken give 5, which pushes the scanner
  // goal.
  int found = backpack->ItemCount() - backpack->NotTakenCount();
  bool bonusLeft = false;
  for (const auto& e : *l->Objects)
    if (e.Object->BehaviorName == "Pickable Hint" && !e.Object->IsTaken()) bonusLeft = true;
  // At 2 found, the lightning goal is pushed only while some Pickable Hint object is still
  // untaken.
  if (found == 2 && bonusLeft) {
    goals->Push("Find a lightning bolt to increase hints.", 1, false);
  } else if (found == 5) {
    goals->Push("Click any item to see it's shape in the scanner.", 1, false);
  }
}

// --- the location's hooks -------------------------------------------------------------------

void TPlayer::DoBeforeObjectPick(const std::string& ObjectName) {
  CurrentLocation()->DoBeforeObjectPick(ObjectName);
}

void TPlayer::DoAfterObjectPick(const std::string& ObjectName) {
  TLocation* l = CurrentLocation();
  // Goals are popped before the location's own after-pick script runs.
  l->GoalStack->FullPop(10);
  l->DoAfterObjectPick(ObjectName);
}

void TPlayer::DoAfterObjectPickEx(const std::string& ObjectName) {
  CurrentLocation()->DoAfterObjectPickEx(ObjectName);
}

void TPlayer::DoGroupCollected(const std::string& GroupName) {
  CurrentLocation()->DoGroupCollected(GroupName);
}

TGameObject* TPlayer::MasterObject() {
  TLocation* l = FindLocation(CurrentLocationURL);
  return l ? l->MasterObject() : nullptr;
}

void TPlayer::AllItemsCollected() {
  if (TLocation* l = FindLocation(CurrentLocationURL)) l->DoOnAllItemsCollected();
}

void TPlayer::StartClearingItems() {
  Screen().GotoPage(0, false);
  Screen().StartClearingItems();
}

// A master search empties the item list so that the master is its only entry.
void TPlayer::MasterItemSearchStarts(TGameObject* master) {
  BackPack()->ItemList->Clear();
  BackPack()->RecordObject(master, false);
  AnalyzeMasterHotSpot();
}

void TPlayer::AddMuseumItem(const std::string& id) {
  museumItems_->AddItem(id);
}

void TPlayer::CheatAddHint() {
  // Stops at 99, the top of the hint range.
  if (hintsCount_ <= 98) SetHintsCount(int32_t(hintsCount_) + 1);
}

// --- speech, flights and the screens --------------------------------------------------------

void TPlayer::Say(const std::string& PositionID, const std::string& Text) {
  Screen().Say(PositionID, Text, "");
}

void TPlayer::Say(const std::string& position, const std::string& text, const std::string& script) {
  Screen().Say(position, text, script);
}

bool TPlayer::SpeechDone() {
  // With no speech queue there is nothing to wait for, so speech counts as done.
  return !speechQueue_ || speechQueue_->IsEmpty();
}

bool TPlayer::FlyFromPlace(TGameObject* object, TFlightClass kind, const std::function<void()>& beforeTakeOff) {
  return Screen().FlyFromPlace(object, kind, beforeTakeOff);
}

void TPlayer::FlyToWidget(TGameObject* object, const std::string& widget, std::function<void(TGameObject*)> onArrive) {
  Screen().FlyToWidget(object, widget, std::move(onArrive));
}

void TPlayer::CancelUnfixedFlights() {
  Screen().CancelUnfixedFlights();
}

void TPlayer::ShowGameInterface() {
  Screen().ShowGameInterface();
}

void TPlayer::HighlightObject(TGameObject* object) {
  Screen().HighlightObject(object);
}

int32_t TPlayer::GoToPuzzle(const std::string& PuzzleClassName) {
  // When any puzzle is open, nothing opens and the open count is returned; 0 means the puzzle was
  // asked to open.
  int32_t open = Puzzles().OpenCount();
  if (open > 0) return open;
  Puzzles().OpenPuzzle(PuzzleClassName);
  return 0;
}

bool TPlayer::PlayComix(const std::string& URL, int32_t Fading) {
  // The plain form always allows skipping.
  return PlayComixExEx(URL, "", Fading, true);
}

bool TPlayer::PlayComixEx(const std::string& URL, int32_t Fading, bool Skipping) {
  return PlayComixExEx(URL, "", Fading, Skipping);
}

bool TPlayer::PlayComixExEx(const std::string& URL, const std::string& URL2, int32_t Fading, bool Skipping) {
  // Fading maps negative to 1, 0 to 0, 1 to 2 and anything above 1 to 3: Fading 5 gives 3.
  int32_t kind = Fading < 0 ? 1 : Fading == 0 ? 0 : Fading == 1 ? 2 : 3;
  return Screen().PlayComix(URL, URL2, kind, Skipping);
}

void TPlayer::PlayBriefing(const std::string& ABriefText, const std::string& AAvatar) {
  Screen().PlayBriefing(ABriefText, AAvatar);
}

void TPlayer::PlayMapScreen() {
  Screen().PlayMapScreen();
}

void TPlayer::MoveToLevel(int32_t AIndex) {
  IgnoreBriefSaving = false;
  // 1 is the just-opened chapter state, set before the map screen shows it.
  SetChapterState(AIndex, 1);
  PlayMapScreen();
}

bool TPlayer::ShowStageCompletionScreen(const std::string& ShowWidget) {
  TLocation* l = CurrentLocation();
  // If the screen refuses, nothing changes and false is returned; a second visit is passed as
  // true.
  if (!Screen().ShowStageCompletion(ShowWidget, l->VisitCount() > 1)) return false;
  InMuseum = true;
  Puzzles().CloseAll();
  IgnoreBriefSaving = true;
  LastLocationURL = CurrentLocationURL;
  if (TLocation* museum = FindLocation("00_Museum_01.loc")) {
    if (museum->MetaProperties->IndexOf("ReturnPlace") >= 0) {
      // The museum's ReturnPlace is set to 1 whether it already existed or not.
      museum->MetaProperties->Set("ReturnPlace", int32_t(1));
    } else {
      museum->MetaProperties->Add("ReturnPlace", int32_t(1));
    }
  }
  Screen().FadeToMuseum();
  return true;
}

void TPlayer::ShowCredits() {
  Screen().ShowCredits();
}

void TPlayer::ExitGame() {
  Screen().ExitGame();
}

TGAudioStateRef TPlayer::PlaySfx(const std::string& URL) {
  TGAudioDevice* audio = AudioDevice();
  // No audio device or an empty URL gives an empty reference, which StartLoopedSfx tolerates.
  if (!audio || URL.empty()) return {};
  return audio->PlaySound(URL);
}

void TPlayer::StartLoopedSfx(const std::string& URL) {
  // Only one looped sound plays at a time: the previous one is stopped first.
  StopLoopedSfx();
  loopedSfx_ = PlaySfx(URL);
  if (TGAudioState* s = loopedSfx_.Get()) s->SetLooping(true);
}

void TPlayer::StopLoopedSfx() {
  if (TGAudioState* s = loopedSfx_.Get()) s->Stop();
  loopedSfx_.Reset();
}

void TPlayer::Alert(const TScriptValue& V) {
  Screen().Alert(V.AsText());
}

void TPlayer::FileAlert(const TScriptValue& V) {
  // Each call truncates Alerts.txt in the working folder, so only the last alert is kept.
  std::ofstream out("Alerts.txt", std::ios::binary | std::ios::trunc);
  out << V.AsText();
}
