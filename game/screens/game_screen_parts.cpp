// The flying objects and the game cursor as the game screen uses them: a pick flies from
// where the object lay over the middle of the screen into the backpack and only then counts;
// the cursor shows what a click would do.
#include "game/screens/game_screen_parts.h"

#include <algorithm>
#include <cmath>

#include "engine/app/app.h"
#include "engine/core/files.h"
#include "engine/gfx/graphic.h"
#include "engine/gfx/graphics_device.h"
#include "engine/resource/resource_library.h"
#include "game/player/player.h"
#include "game/screens/game_screen.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

constexpr const char* kCursorGraphics[] = {
    "Cursors\\Pointer.ani",
    "Cursors\\Hint.ani",
    "Cursors\\ActBlue.ani",
    "Cursors\\GameObjectPulsating.ani",
    "Cursors\\GameObjectWrongPulsating.ani",
    "Cursors\\GameObject.ani",
    "Cursors\\GameObjectZoom.ani",
};

TGGraphic* CursorGraphic(uint8_t mode) {
  if (mode >= std::size(kCursorGraphics) || !App() || !App()->Library) return nullptr;
  if (App()->Library->IndexOf(kCursorGraphics[mode]) < 0) return nullptr;
  return App()->GetGraphic(kCursorGraphics[mode]);
}

TGVec2 Lerp(TGVec2 a, TGVec2 b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

// One flight. It watches its object: an object freed on the way (its location unloaded) ends
// the flight without an arrival.
struct TScreenParts::Flight : public TGObject {
  TGameObject* Object = nullptr;
  TGVec2 From{}, To{};
  int32_t Elapsed = 0, Duration = 1500;
  bool Tool = false;
  bool ToBackPack = true;
  bool Cancelled = false;
  std::function<void(TGameObject*)> OnArrive;
  void Watch(TGameObject* object) {
    Object = object;
    Connect(&Handle<&Flight::ObjectFreed>, this, &ntDestroying, object);
  }
  void ObjectFreed(TGObject*) { Object = nullptr; }
  TGVec2 At() const {
    float t = std::clamp(float(Elapsed) / float(Duration), 0.0f, 1.0f);
    // Through the middle of the screen: up to it in the first half, down into the target in
    // the second.
    TGVec2 mid{400, 300};
    return t < 0.5f ? Lerp(From, mid, t * 2) : Lerp(mid, To, (t - 0.5f) * 2);
  }
};

struct TScreenParts::Cursor {
  uint8_t Mode = 0, PrevMode = 0;
  TGameObject* Object = nullptr;
  TGameObject* PrevObject = nullptr;
  bool Updating = false, ModeSet = false;
};

TScreenParts::TScreenParts(TGameScreen* screen, TPlayer* player)
    : screen_(screen), player_(player), cursor_(std::make_unique<Cursor>()) {}

TScreenParts::~TScreenParts() = default;

// ---- flights -------------------------------------------------------------------------------

bool TScreenParts::Fly(TGameObject* object, TGVec2 from, TGVec2 to, int32_t duration,
                       bool toBackPack, const std::function<void()>& beforeTakeOff,
                       std::function<void(TGameObject*)> onArrive) {
  if (!object) return false;
  bool tool = object->IsTool && toBackPack;
  TLocation* l = player_->FindLocation(player_->CurrentLocationURL);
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
    if (object->GetStrAttr("DontFlipPageOnPick") != "Yes") {
      screen_->GotoPage(1, true);
      flipBack_ = 3000;
    } else if (flipBack_ >= 0) {
      flipBack_ = 3000;
    }
  }
  player_->DoBeforeObjectPick(object->ID());
  if (!object->PickingSfxURL.empty()) {
    screen_->PlaySound(object->PickingSfxURL);
  } else {
    screen_->PlaySound(tool ? "UI\\GameScreen\\PickupTool.ogg" : "UI\\GameScreen\\PickupObj.ogg");
  }
  if (l) l->Objects->Remove(object);
  auto f = std::make_unique<Flight>();
  f->Watch(object);
  f->From = {from.x + object->Width() / 2, from.y + object->Height() / 2};
  f->To = to;
  f->Duration = duration;
  f->Tool = tool;
  f->ToBackPack = toBackPack;
  f->OnArrive = std::move(onArrive);
  flights_.push_back(std::move(f));
  return true;
}

bool TScreenParts::FlyFromPlace(TGameObject* object, TFlightClass,
                                const std::function<void()>& beforeTakeOff) {
  if (!object) return false;
  TGRectF r = screen_->FindWidget("GameInterface\\PageControl")->GetScreenRect();
  return Fly(object, {object->Left(), object->Top()}, {(r.Left + r.Right) / 2, r.Top}, 1500, true,
             beforeTakeOff, nullptr);
}

void TScreenParts::FlyToWidget(TGameObject* object, const std::string& widget,
                               std::function<void(TGameObject*)> onArrive) {
  if (!object) return;
  TGVec2 to{400, 300};
  if (TGWidget* w = screen_->FindWidget(widget)) {
    TGRectF r = w->GetScreenRect();
    to = {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  Fly(object, {object->Left(), object->Top()}, to, 1500, false, nullptr, std::move(onArrive));
}

void TScreenParts::DropFromCursor(TGameObject* object) {
  if (!object) return;
  TGRectF r = screen_->FindWidget("GameInterface\\PageControl")->GetScreenRect();
  TGPoint m = WidgetHost() ? WidgetHost()->MousePosition() : TGPoint{};
  Fly(object, {float(m.x) - object->Width() / 2, float(m.y) - object->Height() / 2},
      {(r.Left + r.Right) / 2, r.Top}, 1000, true, nullptr, nullptr);
}

void TScreenParts::Arrive(std::unique_ptr<Flight> f) {
  if (f->Tool) --toolsInFlight_;
  TGameObject* object = f->Object;
  if (f->Cancelled || !object) return;
  std::string id = object->ID();
  player_->DoAfterObjectPick(id);
  if (f->OnArrive) {
    f->OnArrive(object);
  } else {
    player_->MoveToBackPack(object);
  }
  player_->DoAfterObjectPickEx(id);
}

void TScreenParts::UpdateFlights(float deltaTime) {
  int32_t ms = int32_t(std::lround(deltaTime * 1000));
  for (size_t i = 0; i < flights_.size();) {
    Flight& f = *flights_[i];
    f.Elapsed += ms;
    if (f.Object && f.Elapsed <= f.Duration) {
      ++i;
      continue;
    }
    std::unique_ptr<Flight> done = std::move(flights_[i]);
    flights_.erase(flights_.begin() + long(i));
    Arrive(std::move(done));
  }
  if (flipBack_ >= 0) {
    flipBack_ -= ms;
    if (flipBack_ < 0) {
      TBackPack* bp = player_->BackPack();
      if (bp && !bp->IsComplete()) screen_->GotoPage(0, true);
    }
  }
}

void TScreenParts::DrawFlights() {
  for (const auto& f : flights_) {
    if (!f->Object) continue;
    TGGraphic* g = f->Object->ResolveGraphic();
    if (!g) continue;
    float t = std::clamp(float(f->Elapsed) / float(f->Duration), 0.0f, 1.0f);
    float scale = t < 0.5f ? 1 + 0.4f * t : 1.2f - 0.9f * (t - 0.5f);
    TGVec2 at = f->At();
    g->Draw(at.x, at.y, 0.5f, 0.5f, 0, scale, scale);
  }
}

void TScreenParts::FinishAll() {
  // Arrivals may start flights of their own; those land too, within reason.
  for (int round = 0; !flights_.empty() && round < 1000; ++round) {
    std::vector<std::unique_ptr<Flight>> landing;
    landing.swap(flights_);
    for (auto it = landing.rbegin(); it != landing.rend(); ++it) Arrive(std::move(*it));
  }
}

void TScreenParts::CancelUnfixed() {
  for (auto& f : flights_) f->Cancelled = !f->Object || !f->Object->Fixed;
}

bool TScreenParts::IsFlying(const TGameObject* object) const {
  return std::any_of(flights_.begin(), flights_.end(),
                     [&](const auto& f) { return f->Object == object; });
}

bool TScreenParts::FlyingToBackPack() const {
  return std::any_of(flights_.begin(), flights_.end(),
                     [](const auto& f) { return f->ToBackPack && f->Object; });
}

int32_t TScreenParts::FlightCount() const {
  return int32_t(flights_.size());
}

// ---- the cursor ----------------------------------------------------------------------------

void TScreenParts::BeginCursor() {
  Cursor& c = *cursor_;
  c.Updating = true;
  c.ModeSet = false;
  c.PrevMode = c.Mode;
  c.PrevObject = c.Object;
}

void TScreenParts::SetCursorMode(uint8_t mode, TGameObject* object) {
  Cursor& c = *cursor_;
  c.ModeSet = true;
  if (mode < gcsWalk && (mode != c.Mode || object != c.Object)) {
    TGGraphic* g = nullptr;
    if (mode >= gcsGameObjectHotSpot && object && object->FullCursor) g = object->ResolveGraphic();
    if (!g) g = CursorGraphic(mode);
    screen_->SetCursor(g);
  }
  c.Mode = mode;
  c.Object = object;
}

void TScreenParts::EndCursor() {
  Cursor& c = *cursor_;
  if (!c.Updating) return;
  c.Updating = false;
  if (!c.ModeSet) {
    c.Mode = gcsPointer;
    c.Object = nullptr;
    screen_->SetCursor(CursorGraphic(gcsPointer));
  }
}

uint8_t TScreenParts::CursorMode() const {
  return cursor_->Mode;
}
