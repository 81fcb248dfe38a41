/*
 * Implements the game cursor's per-frame mode choice and the graphics it shows. BeginUpdate takes
 * a snapshot of the mode and object. SetMode records the frame's choice and gives a new graphic to
 * the screen and to the cursor symbol only when something visible changed. EndUpdate falls back to
 * the pointer when no mode was set and reports any change through OnChange. Held-object modes put
 * the object's picture into the library animation and centre it with CentreHeldObject, and the
 * walk cursor is turned towards the mouse by rewriting its keys. Objects and the screen are
 * watched for destruction, so freed ones read as null.
 */
#include "game/screens/game_cursor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/app/app.h"
#include "engine/core/error.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/widget.h"
#include "game/world/game_object.h"
#include "game/world/world_links.h"

namespace {

constexpr const char* kWalk = "Cursors\\Walk.ani";
constexpr TGVec2 kScreenCentre{400, 300};
// The centring tests every pixel of the held picture; a picture larger than this is measured
// over this much of it, so a broken size cannot stall the frame.
constexpr int32_t kMaxCentringSide = 2048;

// Turns a channel size into a loop bound. NaN, infinities, zero and negatives give 0, so the loop
// does nothing; other values are floored and capped. For example, 31.7 gives 31 and 5000 gives
// 2048.
int32_t FloorSide(float v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<int32_t>(std::min(std::floor(v), static_cast<float>(kMaxCentringSide)));
}

// Relies on the held-object modes lying next to each other in the enum, from gcsGameObjectHotSpot
// through gcsGreenGameObject.
bool IsHeldMode(TGameCursorState mode) {
  return mode >= gcsGameObjectHotSpot && mode <= gcsGreenGameObject;
}

}  // namespace

const char* GameCursorURL(TGameCursorState mode) {
  // Indexed by the mode itself, so these seven entries must follow the enum order from gcsPointer
  // to gcsGreenGameObject.
  static const char* const kURLs[] = {
      "Cursors\\Pointer.ani",
      "Cursors\\Hint.ani",
      "Cursors\\ActBlue.ani",
      "Cursors\\GameObjectPulsating.ani",
      "Cursors\\GameObjectWrongPulsating.ani",
      "Cursors\\GameObject.ani",
      "Cursors\\GameObjectZoom.ani",
  };
  return mode <= gcsGreenGameObject ? kURLs[mode] : "";
}

void CentreHeldObject(TGAnimation& animation, TGGraphic* picture) {
  if (animation.ChannelCount() < 3) return;
  auto* held = dynamic_cast<TGMovie*>(animation.Channel(1));
  auto* reference = dynamic_cast<TGMovie*>(animation.Channel(2));
  if (!held || !reference) return;
  TGVec3 s1 = held->GetSize(0), s2 = reference->GetSize(0);
  int32_t w1 = FloorSide(s1.x), h1 = FloorSide(s1.y);
  int32_t w2 = FloorSide(s2.x), h2 = FloorSide(s2.y);
  // The sums are doubles and the count is 64-bit, so even a fully hit 2048 by 2048 picture (about
  // 4.2 million hits) cannot overflow.
  double sumX = 0, sumY = 0;
  int64_t hits = 0;
  if (picture) {
    for (int32_t y = 0; y < h1; ++y)
      for (int32_t x = 0; x < w1; ++x)
        if (picture->HitTestPoint({static_cast<float>(x), static_cast<float>(y)})) {
          sumX += x;
          sumY += y;
          ++hits;
        }
  }
  // Starts from channel 2's key-0 point and subtracts the mean hit pixel. For example, a reference
  // at (40, 40) and hits averaging (10, 6) give (30, 34). With no picture or no hit pixels, the
  // reference point stays as it is.
  TGVec2 at{reference->X->GetReal(0), reference->Y->GetReal(0)};
  if (hits > 0) {
    at.x -= static_cast<float>(sumX / static_cast<double>(hits));
    at.y -= static_cast<float>(sumY / static_cast<double>(hits));
  }
  // Compares squared diagonals in 64 bits. A picture whose diagonal is shorter than the box's
  // moves on by the box's width and height.
  if (int64_t(w1) * w1 + int64_t(h1) * h1 < int64_t(w2) * w2 + int64_t(h2) * h2) {
    at.x += static_cast<float>(w2);
    at.y += static_cast<float>(h2);
  }
  held->X->SetReal(0, at.x);
  held->Y->SetReal(0, at.y);
}

TGameCursor::TGameCursor(TGObject* owner, TGWidget* screen) : TGObject(owner), screen_(screen) {
  // Without this, ShowCursor and EndUpdate would go on using a freed screen.
  if (screen) Connect(&Handle<&TGameCursor::ScreenFreed>, this, &ntDestroying, screen);
}

TGSymbol* TGameCursor::CursorSymbol() const {
  // A set AppCursor wins; otherwise the application's cursor, or none when there is no
  // application.
  if (AppCursor) return AppCursor;
  return App() ? App()->Cursor : nullptr;
}

TGGraphic* TGameCursor::Graphic(const std::string& url) const {
  // Prefers the world's library and falls back to the application's; with neither it throws the
  // not-found error that names the url.
  TGResourceLibrary* library = WorldLibrary();
  if (!library && App()) library = App()->Library.get();
  if (!library) throw EngineErrorFmt("Resource \"%s\" not found", url);
  return library->Get<TGGraphic>(url);
}

void TGameCursor::Track(TGameObject*& field, TGameObject* object) {
  field = object;
  if (object) Connect(&Handle<&TGameCursor::ObjectFreed>, this, &ntDestroying, object);
}

void TGameCursor::ObjectFreed(TGObject* sender) {
  // The sender is being destroyed, so only addresses are compared; both fields may name the same
  // object.
  if (static_cast<TGObject*>(modeObject_) == sender) modeObject_ = nullptr;
  if (static_cast<TGObject*>(prevObject_) == sender) prevObject_ = nullptr;
}

void TGameCursor::BeginUpdate() {
  updating_ = true;
  modeSet_ = false;
  // This snapshot is what EndUpdate compares against. modeSet_ is cleared so that a frame without
  // a SetMode call returns to the pointer.
  prevMode_ = mode_;
  Track(prevObject_, modeObject_);
}

void TGameCursor::SetMode(TGameCursorState mode, TGameObject* object) {
  modeSet_ = true;
  TGameCursorState previous = mode_;
  TGameObject* previousObject = modeObject_;
  // The state is taken first: content that fails to load fails once, not in every frame.
  mode_ = mode;
  Track(modeObject_, object);
  // These two modes only record the state and change no graphic here; PointWalkCursor gives the
  // symbol the walk animation.
  if (mode == gcsWalk || mode == gcsGameCursor) return;
  if (IsHeldMode(mode) && object) {
    // Same mode, same object and same picture url: nothing is reloaded, so a pulsing animation is
    // not restarted every frame.
    if (mode == previous && object == previousObject && object->GfxURL() == objectGfxURL_) return;
    objectGfxURL_ = object->GfxURL();
    shown_ = true;
    TGGraphic* cursor = nullptr;
    // A FullCursor object's own graphic is the whole cursor; other objects are set inside the
    // mode's animation.
    if (object->FullCursor) {
      cursor = object->ResolveGraphic();
    } else {
      cursor = Graphic(GameCursorURL(mode));
      // Only an animation can hold the picture; a cursor graphic of another kind is shown
      // unchanged.
      if (auto* animation = dynamic_cast<TGAnimation*>(cursor)) HoldObject(*animation, *object);
    }
    ShowCursor(cursor);
  } else if (mode != previous || !shown_) {
    // The pointer is the mode a cursor starts in, so the first mode set must show it too
    // (once: a graphic that fails to load fails once).
    shown_ = true;
    ShowCursor(Graphic(GameCursorURL(mode)));
  }
}

void TGameCursor::HoldObject(TGAnimation& animation, TGameObject& object) {
  // A cursor animation without the held object's picture channel shows its frame alone.
  auto* held =
      animation.ChannelCount() > 1 ? dynamic_cast<TGLivePicture*>(animation.Channel(1)) : nullptr;
  if (!held) return;
  // Set on the library's animation itself, so anything that reads it later sees the held picture
  // where the cursor showed it.
  TGGraphic* picture = object.ResolveGraphic();
  held->GfxURL->SetResource(0, picture);
  CentreHeldObject(animation, picture);
  // Symbols showing the animation take the new picture.
  animation.Notify(&ntReloaded);
}

void TGameCursor::ShowCursor(TGGraphic* graphic) {
  if (screen_) screen_->SetCursor(graphic);
  TGSymbol* symbol = CursorSymbol();
  if (!symbol) return;
  // Given afresh, so the animation starts from its beginning.
  symbol->SetGraphic(nullptr);
  // With a screen, the symbol takes the screen's resolved cursor, not the argument.
  symbol->SetGraphic(screen_ ? screen_->Cursor() : graphic);
}

void TGameCursor::EndUpdate() {
  if (!updating_) return;
  updating_ = false;
  // The fallback sets only the screen's cursor. The symbol is not restarted and shown_ is left as
  // it is.
  if (!modeSet_) {
    mode_ = gcsPointer;
    if (screen_) screen_->SetCursor(Graphic(GameCursorURL(gcsPointer)));
  }
  // modeObject_ is null here if the object was freed during the frame.
  if ((mode_ != prevMode_ || modeObject_ != prevObject_) && OnChange)
    OnChange(this, prevMode_, modeObject_, prevObject_, mode_);
}

void TGameCursor::PointWalkCursor(TGVec2 mouse) {
  auto* source = dynamic_cast<TGAnimation*>(Graphic(kWalk));
  TGSymbol* symbol = CursorSymbol();
  if (!symbol) return;
  // Reassigned only when it differs, so the symbol's instance, which the code below edits, lasts
  // from frame to frame. The library animation serves only as the unrotated reference.
  if (symbol->Graphic() != source) symbol->SetGraphic(source);
  auto* walk = dynamic_cast<TGAnimation*>(symbol->Instance());
  auto channel = [](TGAnimation* a, int i) {
    return a && a->ChannelCount() > i ? dynamic_cast<TGLivePicture*>(a->Channel(i)) : nullptr;
  };
  TGLivePicture* arrow = channel(walk, 0);
  TGLivePicture* man = channel(walk, 1);
  TGLivePicture* sourceArrow = channel(source, 0);
  TGLivePicture* sourceMan = channel(source, 1);
  Assert(arrow && man && sourceArrow && sourceMan && arrow->Caption == "Arrow" &&
         man->Caption == "Man");

  // Degrees from the screen centre to the mouse, with y pointing down. For example, (500, 300)
  // gives 0 and (400, 400) gives 90.
  float angle = std::atan2(mouse.y - kScreenCentre.y, mouse.x - kScreenCentre.x) * 180.0f /
                std::numbers::pi_v<float>;
  // An angle track without keys gets one at time 0. Every key then takes the same angle, so the
  // arrow does not turn during playback.
  if (arrow->Angle->Count() == 0) arrow->Angle->SetReal(0, angle);
  for (int i = 0; i < arrow->Angle->Count(); ++i)
    arrow->Angle->SetReal(arrow->Angle->GetTerm(i).T, angle);

  // The man's unrotated path from the library's animation, turned about the arrow's foot.
  TGVec2 pivot{sourceArrow->X->GetReal(0), sourceArrow->Y->GetReal(0)};
  float r = angle * std::numbers::pi_v<float> / 180.0f;
  float co = std::cos(r), si = std::sin(r);
  // Each of the man's X key times is rotated from the source animation, not from the instance, so
  // rotations do not pile up over frames. Y is read at X's key times.
  for (int i = 0; i < sourceMan->X->Count(); ++i) {
    int32_t t = sourceMan->X->GetTerm(i).T;
    float dx = sourceMan->X->GetReal(t) - pivot.x, dy = sourceMan->Y->GetReal(t) - pivot.y;
    man->X->SetReal(t, pivot.x + dx * co - dy * si);
    man->Y->SetReal(t, pivot.y + dx * si + dy * co);
  }
  // Sets the time it already has, so the edited keys take effect without moving playback on.
  walk->SetTime(walk->Time());
}
