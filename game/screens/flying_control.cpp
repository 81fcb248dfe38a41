/*
 * Runs the flights of picked objects on the game screen: it starts them, advances and lands them,
 * flips the backpack to its tools page while tools fly and turns the music down for collectibles.
 * Every start goes through Start. Start checks room for tools, builds the flight, watches the
 * object's destruction and takes the object out of its location. Update advances a snapshot of the
 * flights and lands each one whose time is up through Arrive. Arrive runs the pick hooks and then
 * either the flight's handler or the move into the backpack. ToolsInFlight and the music lowering
 * count rise and fall with the flights.
 */
#include "game/screens/flying_control.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/anim/animation.h"
#include "engine/app/app.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/window.h"
#include "game/flow/time_manager.h"
#include "game/player/player.h"
#include "game/player/playlist.h"
#include "game/script/reflection.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/goal_stack.h"
#include "game/world/location.h"

namespace {

constexpr const char* kCursorAnimation = "Cursors\\GameObject.ani";
constexpr const char* kNoRoom = "I don't have room to carry any more tools.";
constexpr int32_t kFlipBackMs = 3000;
// Landing every flight may start others (a handler's pick); a chain longer than this is a
// script that never ends, and the next update goes on with it.
constexpr int kMaxRounds = 1000;

TGVec2 KeyZero(const TGAnimation& animation, int channel) {
  // An index past the last channel, or a channel that is not a movie, gives the origin.
  if (channel >= animation.ChannelCount()) return {};
  auto* movie = dynamic_cast<TGMovie*>(animation.Channel(channel));
  return movie ? TGVec2{movie->X->GetReal(0), movie->Y->GetReal(0)} : TGVec2{};
}

TGResourceLibrary* Library() {
  // The world's library comes first; the application's is the fallback.
  if (TGResourceLibrary* library = WorldLibrary()) return library;
  return App() ? App()->Library.get() : nullptr;
}

const TGAnimation& FlightAnimation(const std::string& url) {
  TGResourceLibrary* library = Library();
  // With no library at all, Start throws here, before any tool is counted or the object is moved.
  if (!library) throw EngineErrorFmt("Resource \"%s\" not found", url);
  return *library->Get<TGAnimation>(url);
}

}  // namespace

TFlyingControl::TFlyingControl(TGObject* owner, TGWindow* screen, TPlayer* player)
    : TGObject(owner), TimeManager(new TTimeManager(this)), screen_(screen), player_(player) {
  // Flights aim at the top middle of the page control: a control from x 600 to 800 with its top at
  // 540.7 gives (700, 540).
  ScreenCentre = {screen->Width() / 2, screen->Height() / 2};
  TGRectF r = screen->GetWidget("GameInterface\\PageControl")->GetScreenRect();
  Target = {r.Left + (r.Right - r.Left) / 2, std::trunc(r.Top)};
  // Both hooks only clear the pointer, so later calls find none instead of a freed window or
  // player.
  Connect(&Handle<&TFlyingControl::ScreenFreed>, this, &ntDestroying, screen);
  if (player) Connect(&Handle<&TFlyingControl::PlayerFreed>, this, &ntDestroying, player);
  // Registered once and paused between uses, so a restart never registers it twice.
  TTimeline* t = TimeManager->Register("FlyingObj");
  t->Period = kFlipBackMs;
  t->Paused = true;
  t->OnPeriod = [this](TTimeline*, bool& restart) {
    // The timeline runs one period and stops; StartFlipBack unpauses it for the next pick.
    restart = false;
    FlipBack();
  };
}

TFlyingControl::~TFlyingControl() {
  std::vector<TFlyingObject*> flights;
  flights.swap(flights_);
  for (TFlyingObject* f : flights) delete f;
  // Collectibles still in flight had lowered the music; setting the count to 1 lets one restore
  // bring back the saved volume.
  if (lowering_ > 0) {
    lowering_ = 1;
    RestoreMusic();
  }
}

// --- starting -------------------------------------------------------------------------------

bool TFlyingControl::HasRoom(TRoomRule rule) const {
  TBackPack* backpack = player_ ? player_->BackPack() : nullptr;
  // Without a player or a backpack, every tool is allowed.
  if (!backpack) return true;
  // ExactlyFull refuses only at exactly kMaxTools carried and ignores tools in the air; Counting
  // asks the backpack with the tools already flying.
  if (rule == TRoomRule::ExactlyFull) return backpack->ToolCount() != kMaxTools;
  return backpack->HasRoomForTool(ToolsInFlight);
}

void TFlyingControl::RefuseTool() {
  // The refusal is spoken, and the current location's goal stack gets its cannot-carry message.
  player_->Say("Quenna", kNoRoom);
  if (TLocation* l = player_->FindLocation(player_->CurrentLocationURL)) {
    l->GoalStack->FullPop(1);
    l->GoalStack->Push(l->GetCannotCarryMessage(), 1, false);
  }
}

bool TFlyingControl::Start(TGameObject* object, TFlightClass kind, bool playSound, TGVec2 start,
                           TGVec2 target, TFlightHandler onArrive, TRoomRule rule,
                           const std::function<void()>& beforeTakeOff) {
  if (!object || !player_) return false;
  // A refused tool returns false before beforeTakeOff runs or any flight exists.
  if (object->IsTool && !HasRoom(rule)) {
    RefuseTool();
    return false;
  }
  if (beforeTakeOff) beforeTakeOff();
  // Everything that can fail comes first: a missing animation must not leave a tool counted
  // in flight, a page flipped or the object gone from its place.
  std::unique_ptr<TFlyingObject> flight(CreateFlight(kind, nullptr, object, std::move(onArrive)));
  // The flight has no owner yet, so if this throws, the unique pointer deletes it.
  const TGAnimation& source = FlightAnimation(flight->GetAnimationURL());

  // From here the flight watches its object: a hook below may free it.
  flight->SetOwner(this);
  Connect(&Handle<&TFlyingControl::ObjectFreed>, this, &ntDestroying, object);
  // IsTool is read now because a hook below may free the object.
  bool tool = object->IsTool;
  if (tool) {
    ++ToolsInFlight;
    flight->Tool = true;
    // A tool flips to page 1 unless it is marked "Yes" for DontFlipPageOnPick; in that case a
    // flip-back already waiting only restarts its period.
    if (object->GetStrAttr("DontFlipPageOnPick") != "Yes") {
      PageFlipped = true;
      if (GotoPage) GotoPage(1, true);
      StartFlipBack();
    } else if (FlipBackTimeline) {
      FlipBackTimeline->Reset();
    }
  }
  std::string id = object->ID();
  player_->DoBeforeObjectPick(id);
  // The sound is skipped when the pick hook has freed the object or the player.
  if (playSound && flight->GameObject && player_) {
    if (!object->PickingSfxURL.empty()) {
      player_->PlaySfx(object->PickingSfxURL);
    } else {
      player_->PlaySfx(tool ? "UI\\GameScreen\\PickupTool.ogg" : "UI\\GameScreen\\PickupObj.ogg");
    }
  }
  // If a hook freed the object, the tool count is undone and the unique pointer deletes the
  // flight; a flipped page stays flipped until its timeline runs.
  if (!flight->GameObject || !player_) {
    if (tool) --ToolsInFlight;
    return false;
  }
  flight->Launch(source, object->ResolveGraphic(), start, target, ScreenCentre);
  // The object leaves the current location now, but it reaches the backpack only when the flight
  // lands.
  if (TLocation* l = player_->FindLocation(player_->CurrentLocationURL)) l->Objects->Remove(object);
  // Each collectible lowers the music once, and its landing restores it once.
  if (kind == TFlightClass::Lumet) LowerMusic();
  flights_.push_back(flight.release());
  return true;
}

bool TFlyingControl::Fly(TGameObject* object, TFlightClass kind, bool playSound, TGVec2 start,
                         const std::function<void()>& beforeTakeOff) {
  // Every flight started here aims at Target, uses the counting room rule and has no handler, so
  // it ends in the backpack.
  return Start(object, kind, playSound, start, Target, nullptr, TRoomRule::Counting, beforeTakeOff);
}

bool TFlyingControl::FlyFromPlace(TGameObject* object, bool playSound) {
  return FlyFromPlaceAs(object, TFlightClass::Object, playSound);
}

bool TFlyingControl::FlyFromPlaceAs(TGameObject* object, TFlightClass kind, bool playSound,
                                    const std::function<void()>& beforeTakeOff) {
  if (!object) return false;
  return Fly(object, kind, playSound, {object->Left(), object->Top()}, beforeTakeOff);
}

bool TFlyingControl::FlyFrom(TGameObject* object, TGVec2 start, bool playSound) {
  return Fly(object, TFlightClass::Object, playSound, start);
}

bool TFlyingControl::DropFromCursor(TGameObject* object, bool playSound) {
  if (!object) return false;
  return Fly(object, TFlightClass::ObjectEx, playSound, CursorStart(false));
}

bool TFlyingControl::FlyFromCursorTo(TGameObject* object, TGVec2 target, bool playSound,
                                     TFlightHandler onArrive) {
  if (!object) return false;
  return Start(object, TFlightClass::Object, playSound, CursorStart(true), target,
               std::move(onArrive), TRoomRule::Counting, {});
}

bool TFlyingControl::FlyWithHandler(TGameObject* object, TGVec2 start, bool playSound,
                                    TFlightHandler onArrive, TGVec2 target) {
  return FlyWithHandler(object, start, playSound, std::move(onArrive), target,
                        TFlightClass::Object);
}

bool TFlyingControl::FlyWithHandler(TGameObject* object, TGVec2 start, bool playSound,
                                    TFlightHandler onArrive, TGVec2 target, TFlightClass kind) {
  // Flights with a handler check room only against a full backpack.
  return Start(object, kind, playSound, start, target, std::move(onArrive), TRoomRule::ExactlyFull,
               {});
}

bool TFlyingControl::FlyToWidget(TGameObject* object, const std::string& widget,
                                 TFlightHandler onArrive) {
  if (!object || !screen_) return false;
  TGRectF r = screen_->GetWidget(widget)->GetScreenRect();
  // The widget's centre: a rectangle from (10, 20) to (50, 40) gives (30, 30).
  TGVec2 centre{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  return FlyWithHandler(object, {object->Left(), object->Top()}, true, std::move(onArrive), centre,
                        TFlightClass::HintObject);
}

TGVec2 TFlyingControl::Mouse() const {
  // A set MousePosition replaces the application's mouse; with neither, the mouse is at the
  // origin.
  if (MousePosition) return MousePosition();
  if (!App()) return {};
  return {static_cast<float>(App()->MousePos.x), static_cast<float>(App()->MousePos.y)};
}

TGVec2 TFlyingControl::CursorStart(bool relativeToChannel0) const {
  TGVec2 mouse = Mouse();
  TGResourceLibrary* library = Library();
  int i = library ? library->IndexOf(kCursorAnimation) : -1;
  auto* cursor = i < 0 ? nullptr : dynamic_cast<TGAnimation*>(library->Items(i));
  // A cursor without the held object's channel draws it at the mouse.
  if (!cursor) return mouse;
  // The start is the mouse plus channel 1's first key, less channel 0's when asked: keys at (30,
  // 40) and (10, 10) with the mouse at (200, 100) give (220, 130).
  TGVec2 at = KeyZero(*cursor, 1);
  if (relativeToChannel0) at = at - KeyZero(*cursor, 0);
  return at + mouse;
}

// --- the tools page -------------------------------------------------------------------------

void TFlyingControl::StartFlipBack() {
  TTimeline* t = TimeManager->Find("FlyingObj");
  // Resetting restarts the period, so the page flips back kFlipBackMs after the latest flipping
  // tool pick.
  t->Reset();
  t->Paused = false;
  FlipBackTimeline = t;
}

void TFlyingControl::FlipBack() {
  FlipBackTimeline->Paused = true;
  FlipBackTimeline = nullptr;
  bool flipped = PageFlipped;
  PageFlipped = false;
  TBackPack* backpack = player_ ? player_->BackPack() : nullptr;
  // The page returns to 0 only if a pick flipped it and the backpack is not complete.
  if (flipped && backpack && !backpack->IsComplete() && GotoPage) GotoPage(0, true);
}

// --- advancing and landing ------------------------------------------------------------------

bool TFlyingControl::Listed(const TFlyingObject* flight) const {
  return std::find(flights_.begin(), flights_.end(), flight) != flights_.end();
}

bool TFlyingControl::IsFlying(const TGameObject* object) const {
  return object && std::any_of(flights_.begin(), flights_.end(),
                               [&](const TFlyingObject* f) { return f->GameObject == object; });
}

bool TFlyingControl::FlyingToBackPack() const {
  return std::any_of(flights_.begin(), flights_.end(),
                     [](const TFlyingObject* f) { return !f->OnArrive && !f->Cancelled; });
}

void TFlyingControl::Update(float seconds) {
  // Handlers of landing flights may start, land or end others: each flight of the snapshot
  // moves only while it is still listed as the same flight.
  std::vector<std::pair<TFlyingObject*, int32_t>> round;
  round.reserve(flights_.size());
  for (TFlyingObject* f : flights_) round.emplace_back(f, f->Serial());
  for (auto [f, serial] : round) {
    if (!Listed(f) || f->Serial() != serial) continue;
    f->Advance(seconds);
    if (f->Arrived()) Arrive(f);
  }
  // The flip-back timeline runs after the flights, on the same time rounded to milliseconds.
  TimeManager->Update(static_cast<int32_t>(std::nearbyint(seconds * 1000.0f)));
}

void TFlyingControl::Arrive(TFlyingObject* flight) {
  // The flight leaves the list first and is deleted when Arrive returns, so the handlers below
  // never find it listed.
  std::erase(flights_, flight);
  std::unique_ptr<TFlyingObject> landing(flight);
  if (flight->Tool) --ToolsInFlight;
  TGameObject* object = flight->GameObject;
  // The destruction hook is dropped only when no other flight still carries the same object.
  if (object && !IsFlying(object)) Disconnect(this, &ntDestroying, object);
  // Read before the hooks run; a cancelled or orphaned collectible still restores the music.
  bool lumet = dynamic_cast<TFlyingLumet*>(flight) != nullptr;
  if (!flight->Cancelled && object && player_) {
    std::string id = object->ID();
    player_->DoAfterObjectPick(id);
    // Each step may free the object (a script unloading its location): the flight's pointer
    // is cleared then, and what is left of the landing has nothing to move.
    if (flight->GameObject && player_) {
      if (flight->OnArrive) {
        flight->OnArrive(flight->GameObject);
      } else {
        player_->MoveToBackPack(flight->GameObject);
      }
    }
    if (player_) player_->DoAfterObjectPickEx(id);
  }
  if (lumet) RestoreMusic();
}

void TFlyingControl::FinishAll() {
  for (int round = 0; !flights_.empty() && round < kMaxRounds; ++round) {
    std::vector<std::pair<TFlyingObject*, int32_t>> landing;
    // Newest first: each round lands the flights listed at its start, and later rounds take the
    // flights their handlers started, for up to kMaxRounds rounds.
    for (auto it = flights_.rbegin(); it != flights_.rend(); ++it)
      landing.emplace_back(*it, (*it)->Serial());
    for (auto [f, serial] : landing)
      if (Listed(f) && f->Serial() == serial) Arrive(f);
  }
}

void TFlyingControl::CancelUnfixed() {
  // Flights whose object is gone or not Fixed are cancelled, and an earlier cancellation of a
  // fixed one is lifted.
  for (TFlyingObject* f : flights_) f->Cancelled = !(f->GameObject && f->GameObject->Fixed);
}

void TFlyingControl::Draw() {
  for (TFlyingObject* f : flights_) f->Draw();
}

// --- what goes away -------------------------------------------------------------------------

void TFlyingControl::ObjectFreed(TGObject* sender) {
  // A flight still landing is a child too; it only forgets the object.
  for (TGObject* child : Children())
    if (auto* f = dynamic_cast<TFlyingObject*>(child);
        f && static_cast<TGObject*>(f->GameObject) == sender)
      f->GameObject = nullptr;
  // Orphans are gathered first because Arrive erases from flights_, which must not happen while it
  // is being walked.
  std::vector<TFlyingObject*> orphans;
  for (TFlyingObject* f : flights_)
    if (!f->GameObject) orphans.push_back(f);
  for (TFlyingObject* f : orphans) {
    f->Cancelled = true;
    Arrive(f);
  }
}

void TFlyingControl::PlayerFreed(TGObject*) {
  player_ = nullptr;
}

void TFlyingControl::ScreenFreed(TGObject*) {
  screen_ = nullptr;
}

// --- music ----------------------------------------------------------------------------------

void TFlyingControl::LowerMusic() {
  TPlayList* list = player_ ? player_->PlayList() : nullptr;
  if (!list) return;
  // Only the first lowering saves the volume to restore; nested collectibles just set 15 again.
  if (lowering_++ == 0) musicVolume_ = list->Volume();
  list->SetVolume(15, 1500);
}

void TFlyingControl::RestoreMusic() {
  // A restore with nothing lowered does nothing.
  if (lowering_ == 0) return;
  TPlayList* list = player_ ? player_->PlayList() : nullptr;
  // The volume the music had before the first collectible flew: setting 0 here would leave
  // the music silent for good, and saved so.
  if (--lowering_ == 0 && list) list->SetVolume(musicVolume_, 250);
}

void PublishFlyingControl() {
  // A second call returns at once, so the class is published only once.
  if (FindPublishedClass("TFlyingControl")) return;
  using F = TFlyingControl;
  TClassPublisher<F>("TFlyingControl")
      .Field<&F::ToolsInFlight>("ToolsInFlight")
      .Method<&F::Count>("Count")
      .Method<[](F* f, TGameObject* object) { return f->IsFlying(object); }>("IsFlying", {"Object"})
      .Method<&F::FinishAll>("FinishAll");
}
