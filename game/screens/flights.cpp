/*
 * Builds and keys the animations of flying objects. Launch clones the class's source animation and
 * puts the object's graphic into the picture channel. The virtual KeyPath then keys each movie
 * channel's position, and for most classes its scale, at fixed millisecond times. Advance plays
 * the clone while Elapsed counts toward Duration. CreateFlight picks the class from the flight
 * kind and falls back to the plain flight.
 */
#include "game/screens/flights.h"

#include <cmath>

#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/core/files.h"
#include "engine/gfx/graphic.h"
#include "game/world/game_object.h"

namespace {

struct TPathKey {
  int32_t T;
  TGVec2 At;
  float Scale;
};

// Channels that are not movies are skipped, so keys reach only moving channels; scale keys are
// written only when asked, and the collectible's path never asks.
void KeyMovie(TGChannel* channel, const TPathKey& key, bool scale) {
  auto* movie = dynamic_cast<TGMovie*>(channel);
  if (!movie) return;
  movie->Visible = true;
  movie->X->SetReal(key.T, key.At.x);
  movie->Y->SetReal(key.T, key.At.y);
  if (scale) {
    movie->ScaleX->SetReal(key.T, key.Scale);
    movie->ScaleY->SetReal(key.T, key.Scale);
  }
}

}  // namespace

TFlyingObject::TFlyingObject(TGObject* owner, TGameObject* object, TFlightHandler onArrive)
    : TGObject(owner), GameObject(object), OnArrive(std::move(onArrive)) {}

int TFlyingObject::PictureChannel(const TGAnimation& animation) const {
  return animation.ChannelCount() - 1;
}

void TFlyingObject::Launch(const TGAnimation& source, TGGraphic* picture, TGVec2 start,
                           TGVec2 target, TGVec2 screenCentre) {
  // A second Launch replaces the earlier clone, which this flight owns.
  delete Animation;
  Animation = static_cast<TGAnimation*>(source.Clone(this));
  int index = PictureChannel(*Animation);
  if (index >= 0 && index < Animation->ChannelCount())
    if (auto* live = dynamic_cast<TGLivePicture*>(Animation->Channel(index)))
      live->GfxURL->SetResource(0, picture);
  // A flight without a picture starts at the given corner itself, because the size is then zero.
  TGVec3 size = picture ? picture->Size() : TGVec3{};
  // The path starts at the picture's centre: a 40 by 20 picture at (100, 50) starts at (120, 60).
  TGVec2 centre{start.x + size.x * 0.5f, start.y + size.y * 0.5f};
  KeyPath(*Animation, centre, target, screenCentre);
  Animation->SetTime(0);
  Elapsed = 0;
}

void TFlyingObject::KeyPath(TGAnimation& animation, TGVec2 centre, TGVec2 target,
                            TGVec2 screenCentre) {
  const TPathKey keys[] = {{0, centre, 1.0f}, {750, screenCentre, 1.2f}, {1500, target, 0.75f}};
  for (int i = 0; i < animation.ChannelCount(); ++i)
    for (const TPathKey& key : keys) KeyMovie(animation.Channel(i), key, true);
}

void TFlyingObject::Advance(float seconds) {
  if (Animation) Animation->Update(seconds);
  // Elapsed counts rounded milliseconds: 0.0166 seconds adds 17.
  Elapsed += static_cast<int32_t>(std::nearbyint(seconds * 1000.0f));
}

void TFlyingObject::Draw() {
  if (Animation) Animation->Render();
}

TFlyingObjectEx::TFlyingObjectEx(TGObject* owner, TGameObject* object, TFlightHandler onArrive)
    : TFlyingObject(owner, object, std::move(onArrive)) {
  // The last key of this path is at 1000, so the flight lands once Elapsed passes it.
  Duration = 1000;
}

void TFlyingObjectEx::KeyPath(TGAnimation& animation, TGVec2 centre, TGVec2 target, TGVec2) {
  const TPathKey keys[] = {{0, centre, 1.0f}, {1000, target, 0.75f}};
  // Only the first two channels are keyed, whatever else the animation holds.
  for (int i = 0; i < 2 && i < animation.ChannelCount(); ++i)
    for (const TPathKey& key : keys) KeyMovie(animation.Channel(i), key, true);
}

TFlyingLumet::TFlyingLumet(TGObject* owner, TGameObject* object, TFlightHandler onArrive)
    : TFlyingObject(owner, object, std::move(onArrive)) {
  // The picture rests at the target after its last key until then.
  Duration = 8650;
}

std::string TFlyingLumet::GetAnimationURL() const {
  // Without a name the URL would be the bare folder prefix, which names nothing: the pick
  // would fail half-way through. The plain flight's animation flies instead.
  auto* own = GameObject ? dynamic_cast<TGAnimation*>(GameObject->ResolveGraphic()) : nullptr;
  if (!own || own->ChannelCount() == 0 || own->Channel(0)->Caption.empty())
    return TFlyingObject::GetAnimationURL();
  std::string name = own->Channel(0)->Caption;
  // Channels are named after their picture without its extension; the big one is an animation.
  if (ExtractFileExt(name).empty()) name += ".ani";
  return "Game\\Lumets\\Big" + name;
}

void TFlyingLumet::KeyPath(TGAnimation& animation, TGVec2 centre, TGVec2 target,
                           TGVec2 screenCentre) {
  // Three stages: to the screen centre by 1300, resting there until 4250, then to the target by
  // 5350, with the scale left as the animation has it.
  const TPathKey keys[] = {
      {0, centre, 1}, {1300, screenCentre, 1}, {4250, screenCentre, 1}, {5350, target, 1}};
  for (int i = 0; i < animation.ChannelCount(); ++i)
    for (const TPathKey& key : keys) KeyMovie(animation.Channel(i), key, false);
}

TFlyingObject* CreateFlight(TFlightClass kind, TGObject* owner, TGameObject* object,
                            TFlightHandler onArrive) {
  switch (kind) {
    case TFlightClass::ObjectEx:
      return new TFlyingObjectEx(owner, object, std::move(onArrive));
    case TFlightClass::MasterObject:
      return new TFlyingMasterObject(owner, object, std::move(onArrive));
    case TFlightClass::HintObject:
      return new TFlyingHintObject(owner, object, std::move(onArrive));
    case TFlightClass::Lumet:
      return new TFlyingLumet(owner, object, std::move(onArrive));
    // Object, and any kind not listed here, gets the plain flight.
    case TFlightClass::Object:
      break;
  }
  return new TFlyingObject(owner, object, std::move(onArrive));
}
