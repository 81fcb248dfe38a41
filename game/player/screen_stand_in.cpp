#include "game/player/screen_stand_in.h"

#include <algorithm>

#include "engine/core/files.h"
#include "game/flow/flow_states.h"
#include "game/player/player.h"
#include "game/player/speech.h"
#include "game/script/reflection.h"
#include "game/script/script_processor.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

// Enough for any chain of handlers that start flights or say lines; a chain longer than this is
// a script that never ends, and the next update goes on with it.
constexpr int kMaxRounds = 1000;

}  // namespace

TStandInGameScreen::TStandInGameScreen(TGObject* owner, TPlayer* player) : TGObject(owner), player_(player) {}

// Order matters here. A pending fade switches location first. Speech is drained both before and
// after LandAll, because landing runs pick handlers that may queue new lines.
void TStandInGameScreen::Update(int32_t ms) {
  if (fade_) {
    // Copied and reset before the switch, so a FadeToLocation made during the switch is kept for
    // the next Update instead of being erased.
    Fade f = *fade_;
    fade_.reset();
    player_->SwitchToLocation(f.URL, f.ClearBackPack, f.ClearIgnoreBriefSaving);
  }
  if (!player_->Loaded()) return;
  TLocation* l = player_->CurrentLocation();
  player_->SetActiveLocation(l);
  l->Update(ms);
  SayLines();
  LandAll(false);
  SayLines();
}

void TStandInGameScreen::SayLines() {
  TSpeechQueue* queue = player_->SpeechQueue();
  // Each round pops one cue, whose script may queue more. The rounds are capped at kMaxRounds, and
  // cues left over wait for the next call.
  for (int round = 0; queue && !queue->IsEmpty() && round < kMaxRounds; ++round) {
    TSpeechCue cue;
    queue->Peek(cue);
    queue->Pop();
    if (OnSay) OnSay(cue.Position + ": " + cue.Text);
    if (!cue.Script.empty() && ScriptProcessor()) ScriptProcessor()->Execute(cue.Script, "Speech");
  }
}

void TStandInGameScreen::GameObjectMouseDown(TGameObject* object, int32_t button) {
  if (!object || !player_->Loaded()) return;
  TLocation* l = player_->CurrentLocation();
  player_->SetActiveLocation(l);
  // An empty main channel is filled before Peek. Mouse-up below does not fill it and skips the
  // channel when it is empty.
  if (l->FC->MainChannel()->IsEmpty()) l->FillFlow();
  l->FC->MainChannel()->Peek()->GameObjectMouseDown(object, button);
  if (object->OnMouseDown) object->OnMouseDown(object, button);
}

void TStandInGameScreen::GameObjectMouseUp(TGameObject* object, int32_t button) {
  if (!object || !player_->Loaded()) return;
  TLocation* l = player_->CurrentLocation();
  if (!l->FC->MainChannel()->IsEmpty()) l->FC->MainChannel()->Peek()->GameObjectMouseUp(object, button);
  if (object->OnMouseUp) object->OnMouseUp(object, button);
}

int32_t TStandInGameScreen::HintsCount() const {
  return player_->HintsCount();
}

void TStandInGameScreen::SetHintsCount(int32_t value) {
  // The value is ignored while any puzzle is open or the current location is a puzzle location.
  if (player_->Puzzles().OpenCount() > 0) return;
  if (TLocation* l = player_->FindLocation(player_->CurrentLocationURL); l && l->IsPuzzleLocation()) return;
  player_->SetHintsCount(value);
}

void TStandInGameScreen::CorrectHints() {
  // Only ever raises the count, to at least 3.
  if (player_->HintsCount() < 3) player_->SetHintsCount(3);
}

void TStandInGameScreen::FadeToLocation(const std::string& url, bool clearBackPack, bool clearIgnoreBriefSaving) {
  Events.push_back("fade " + url);
  // Deferred until the next Update; only the event is recorded now.
  fade_ = Fade{url, clearBackPack, clearIgnoreBriefSaving};
}

void TStandInGameScreen::FadeToMuseum() {
  Events.push_back("museum");
  // Switches at once, unlike FadeToLocation, and only when the museum location exists.
  if (player_->FindLocation("00_Museum_01.loc")) player_->SwitchToLocation("00_Museum_01.loc", false, false);
}

void TStandInGameScreen::Say(const std::string& speaker, const std::string& text, const std::string& script) {
  // With a queue, SayLines delivers the line and runs its script. Without one, the line goes
  // straight to OnSay and the script is dropped.
  if (TSpeechQueue* queue = player_->SpeechQueue()) {
    queue->Say(speaker, text, script);
  } else if (OnSay) {
    OnSay(speaker + ": " + text);
  }
}

void TStandInGameScreen::HighlightObject(TGameObject* object) {
  if (object) Events.push_back("highlight " + object->ID());
}

void TStandInGameScreen::GotoPage(int32_t index, bool force) {
  // The page is left alone while objects are in flight, unless the change is forced; Fly forces
  // it.
  if (!force && !flights_.empty()) return;
  page_ = index;
}

// --- flights --------------------------------------------------------------------------------

bool TStandInGameScreen::Fly(TGameObject* object, TFlightClass kind, const std::function<void()>& beforeTakeOff,
                             std::function<void(TGameObject*)> onArrive) {
  if (!object) return false;
  bool tool = object->IsTool;
  TLocation* l = player_->FindLocation(player_->CurrentLocationURL);
  // Room is checked against the tools already in flight, so two picks in one frame cannot overfill
  // the backpack. On refusal the object stays in the location, and the top goal is replaced with
  // the cannot-carry message.
  if (tool && player_->BackPack() && !player_->BackPack()->HasRoomForTool(toolsInFlight_)) {
    player_->Say("Quenna", "I don't have room to carry any more tools.", "");
    if (l) {
      l->GoalStack->FullPop(1);
      l->GoalStack->Push(l->GetCannotCarryMessage(), 1, false);
    }
    return false;
  }
  if (beforeTakeOff) beforeTakeOff();
  if (tool) {
    ++toolsInFlight_;
    // Only the exact attribute value "Yes" keeps the page from flipping.
    if (object->GetStrAttr("DontFlipPageOnPick") != "Yes") GotoPage(1, true);
  }
  player_->DoBeforeObjectPick(object->ID());
  if (!object->PickingSfxURL.empty()) {
    player_->PlaySfx(object->PickingSfxURL);
  } else {
    player_->PlaySfx(tool ? "UI\\GameScreen\\PickupTool.ogg" : "UI\\GameScreen\\PickupObj.ogg");
  }
  // The object leaves the location now and reaches its destination only when LandAll runs.
  if (l) l->Objects->Remove(object);
  flights_.push_back({object, kind, tool, false, std::move(onArrive)});
  // ObjectFreed removes the flight if the object is destroyed before it lands.
  Connect(&Handle<&TStandInGameScreen::ObjectFreed>, this, &ntDestroying, object);
  return true;
}

bool TStandInGameScreen::FlyFromPlace(TGameObject* object, TFlightClass kind,
                                      const std::function<void()>& beforeTakeOff) {
  return Fly(object, kind, beforeTakeOff, nullptr);
}

void TStandInGameScreen::FlyToWidget(TGameObject* object, const std::string&,
                                     std::function<void(TGameObject*)> onArrive) {
  Fly(object, TFlightClass::HintObject, nullptr, std::move(onArrive));
}

void TStandInGameScreen::DropFromCursor(TGameObject* object) {
  Fly(object, TFlightClass::ObjectEx, nullptr, nullptr);
}

// LandAll has already moved this flight out of flights_, so the destroying notification is
// disconnected only if no other flight of the same object remains. A cancelled flight lands
// nowhere: no handler, no backpack and no after-pick hooks.
void TStandInGameScreen::Arrive(Flight flight) {
  if (flight.Tool) --toolsInFlight_;
  if (std::none_of(flights_.begin(), flights_.end(), [&](const Flight& f) { return f.Object == flight.Object; }))
    Disconnect(this, &ntDestroying, flight.Object);
  if (flight.Cancelled) return;
  std::string id = flight.Object->ID();
  player_->DoAfterObjectPick(id);
  // A flight's own arrival handler replaces the move into the backpack.
  if (flight.OnArrive) {
    flight.OnArrive(flight.Object);
  } else {
    player_->MoveToBackPack(flight.Object);
  }
  player_->DoAfterObjectPickEx(id);
}

void TStandInGameScreen::LandAll(bool lastFirst) {
  std::vector<Flight> landing;
  // Emptying flights_ first sends any flight started by an arrival into a fresh list, which lands
  // in a later round.
  landing.swap(flights_);
  if (lastFirst) std::reverse(landing.begin(), landing.end());
  for (Flight& f : landing) Arrive(std::move(f));
}

void TStandInGameScreen::FinishAllFlights() {
  // Lands in rounds until no flight is left. Each round lands the newest first, and the rounds
  // stop at kMaxRounds.
  for (int round = 0; !flights_.empty() && round < kMaxRounds; ++round) LandAll(true);
}

void TStandInGameScreen::CancelUnfixedFlights() {
  // Also clears the flag on fixed objects, so only unfixed objects stay cancelled.
  for (Flight& f : flights_) f.Cancelled = !f.Object->Fixed;
}

bool TStandInGameScreen::IsFlying(const TGameObject* object) const {
  return std::any_of(flights_.begin(), flights_.end(), [&](const Flight& f) { return f.Object == object; });
}

void TStandInGameScreen::ObjectFreed(TGObject* sender) {
  // Drops every flight of the freed object and keeps the tool count in step.
  std::erase_if(flights_, [&](const Flight& f) {
    if (static_cast<TGObject*>(f.Object) != sender) return false;
    if (f.Tool) --toolsInFlight_;
    return true;
  });
}

// --- modal screens --------------------------------------------------------------------------

bool TStandInGameScreen::PlayComix(const std::string& url, const std::string& url2, int32_t kind, bool) {
  // For example, "comix Intro (fade 1)", with the second URL added after the first when one is
  // given.
  Events.push_back(Format("comix %s%s (fade %d)", url, url2.empty() ? std::string() : " " + url2, kind));
  return true;
}

void TStandInGameScreen::PlayBriefing(const std::string& text, const std::string& avatar) {
  Events.push_back("briefing " + avatar + ": " + text);
}

void TStandInGameScreen::PlayMapScreen() {
  Events.push_back("map");
}

bool TStandInGameScreen::ShowStageCompletion(const std::string& showWidget, bool replay) {
  Events.push_back(Format("stage %s%s", showWidget, replay ? " (replay)" : ""));
  // Always reports that nothing was shown.
  return false;
}

void TStandInGameScreen::ShowCredits() {
  Events.push_back("credits");
}

void TStandInGameScreen::ExitGame() {
  Events.push_back("exit");
}

void TStandInGameScreen::Alert(const std::string& text) {
  Events.push_back("alert " + text);
  if (OnSay) OnSay("Alert: " + text);
}

// --- publishing -----------------------------------------------------------------------------

void PublishScreenStandIns(TScriptProcessor& processor, TStandInGameScreen* screen, TStandInTips* tips) {
  // Class publishing is guarded so it happens once, while the objects are registered on every
  // call; null objects are skipped.
  if (!FindPublishedClass("TGameScreen")) {
    using S = TStandInGameScreen;
    TClassPublisher<S>("TGameScreen")
        .Property<&S::HintsCount, &S::SetHintsCount>("HintsCount")
        .Property<&S::ActivePageIndex, &S::SetActivePageIndex>("ActivePageIndex")
        .Method<&S::GameObjectMouseDown>("GameObjectMouseDown", {"Object", "Button"})
        .Method<&S::GameObjectMouseUp>("GameObjectMouseUp", {"Object", "Button"})
        .Method<[](S* s, const std::string& speaker, const std::string& text, const std::string& script) {
          s->Say(speaker, text, script);
        }>("Say", {"Speaker", "Text", TParamDecl("Script", "")})
        .Method<[](S* s) { s->CloseSpeech(); }>("CloseSpeech")
        .Method<[](S* s, int32_t index, bool force) { s->GotoPage(index, force); }>("GotoPage", {"Index", "Force"})
        .Method<[](S* s, TGameObject* object) { s->HighlightObject(object); }>("HighlightObject", {"Object"})
        .Method<[](S* s) { s->CorrectHints(); }>("CorrectHints");
    using T = TStandInTips;
    TClassPublisher<T>("TTipsWindow").Method<&T::Push>("Push", {"URL"}).Method<&T::Clear>("Clear");
  }
  if (screen) processor.RegisterObject("GameScreen", screen, nullptr, true);
  if (tips) processor.RegisterObject("Tips", tips, nullptr, true);
}
