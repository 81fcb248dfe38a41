// One flight of a picked object: a clone of the flight's animation whose picture channel shows
// the object's own graphic, keyed along a path from where the object lay, usually over the
// middle of the screen, to the backpack. The classes differ only in their animation, path and
// duration; the flying-object control (flying_control.h) starts, advances and lands them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/world/world_links.h"

class TGAnimation;
class TGGraphic;
class TGameObject;

// What runs on arrival instead of the move into the backpack.
using TFlightHandler = std::function<void(TGameObject* object)>;

class TFlyingObject : public TGObject {
 public:
  // The object is not owned. A flight whose object is freed keeps flying without it (GameObject
  // none); the control ends such flights at once.
  TFlyingObject(TGObject* owner, TGameObject* object, TFlightHandler onArrive);

  // The animation this class flies with.
  virtual std::string GetAnimationURL() const { return "Game\\FlyingObject.ani"; }
  // Clones `source`, puts `picture` (the object's graphic, or none) into the picture channel as
  // key 0, keys the path from the picture's centre at `start` (its top-left corner) over
  // `screenCentre` to `target`, and rewinds. Channels the class expects but the animation lacks
  // are left out; nothing here fails on an animation of another shape.
  void Launch(const TGAnimation& source, TGGraphic* picture, TGVec2 start, TGVec2 target,
              TGVec2 screenCentre);
  // Advances the animation and Elapsed (by the seconds rounded to whole milliseconds).
  void Advance(float seconds);
  bool Arrived() const { return Elapsed > Duration; }
  void Draw();

  // None once the object was freed.
  TGameObject* GameObject = nullptr;
  // Owned; none before Launch.
  TGAnimation* Animation = nullptr;
  int32_t Elapsed = 0;
  int32_t Duration = 1500;
  TFlightHandler OnArrive;
  // Arrival then only ends the flight: nothing moves and no handler runs.
  bool Cancelled = false;
  // Counted in the control's ToolsInFlight until it lands.
  bool Tool = false;

 protected:
  // The channel that shows the object: the last one.
  virtual int PictureChannel(const TGAnimation& animation) const;
  // Keys every movie channel: the centre at 0, the screen centre at 750 (scale 1.2), the
  // target at 1500 (scale 0.75).
  virtual void KeyPath(TGAnimation& animation, TGVec2 centre, TGVec2 target, TGVec2 screenCentre);
};

class TFlyingMasterObject : public TFlyingObject {
 public:
  using TFlyingObject::TFlyingObject;
  std::string GetAnimationURL() const override { return "Game\\FlyingMasterObject.ani"; }
};

class TFlyingHintObject : public TFlyingObject {
 public:
  using TFlyingObject::TFlyingObject;
  std::string GetAnimationURL() const override { return "Game\\FlyingHintObject.ani"; }
};

// The held object falling from the cursor back into the backpack: straight, in a second.
class TFlyingObjectEx : public TFlyingObject {
 public:
  TFlyingObjectEx(TGObject* owner, TGameObject* object, TFlightHandler onArrive);
  std::string GetAnimationURL() const override { return "Game\\FallingObject.ani"; }

 protected:
  int PictureChannel(const TGAnimation&) const override { return 1; }
  void KeyPath(TGAnimation& animation, TGVec2 centre, TGVec2 target, TGVec2 screenCentre) override;
};

// The level's collectible: a big picture of its own kind flies to the middle, rests there and
// then goes; the music is turned down while it flies (by the control, which restores it).
class TFlyingLumet : public TFlyingObject {
 public:
  TFlyingLumet(TGObject* owner, TGameObject* object, TFlightHandler onArrive);
  // "Game\Lumets\Big" and the name of channel 0 of the object's own animation (".ani" added
  // to a name without extension). An object without such a name flies with the plain flight's
  // animation.
  std::string GetAnimationURL() const override;

 protected:
  void KeyPath(TGAnimation& animation, TGVec2 centre, TGVec2 target, TGVec2 screenCentre) override;
};

// A new flight of the kind, owned by `owner`.
TFlyingObject* CreateFlight(TFlightClass kind, TGObject* owner, TGameObject* object,
                            TFlightHandler onArrive);
