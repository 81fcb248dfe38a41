// The flying-object control of the game screen: starts the flights of picked objects (flights.h),
// advances and draws them, and lands them: only on arrival does an object go into the backpack
// and do the location's after-pick handlers run. It limits how many tools may be carried,
// flips the backpack to the tools page while a tool flies and back to the items 3 seconds after
// the last one, and turns the music down while the level's collectible flies.
//
// Flights only refer to their objects. An object freed while it flies (its location or the
// whole game unloaded) ends its flight at once: nothing lands and no handler runs, since there
// is nothing left to move.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/screens/flights.h"

class TGWindow;
class TGAnimation;
class TPlayer;
class TTimeManager;
struct TTimeline;

class TFlyingControl : public TGObject {
 public:
  // Reads the screen's size and the screen rectangle of "GameInterface\PageControl" (which the
  // screen's layout must hold: else "Widget ... not found"). Neither the screen nor the player
  // is owned; the control forgets either when it is freed.
  TFlyingControl(TGObject* owner, TGWindow* screen, TPlayer* player);
  ~TFlyingControl() override;

  // The general start: the tool room rule, the tools page, the player's before-pick hook, the
  // picking sound, then the flight from `start` (the object's top-left corner) to Target. True
  // when it flies; a refused tool leaves the object where it was. `beforeTakeOff` runs once the
  // flight is accepted, before anything else, so what it changes on the object flies with it.
  // A flight animation the library lacks fails before anything changed.
  bool Fly(TGameObject* object, TFlightClass kind, bool playSound, TGVec2 start,
           const std::function<void()>& beforeTakeOff = {});
  // From the object's Left, Top.
  bool FlyFromPlace(TGameObject* object, bool playSound);
  bool FlyFromPlaceAs(TGameObject* object, TFlightClass kind, bool playSound,
                      const std::function<void()>& beforeTakeOff = {});
  bool FlyFrom(TGameObject* object, TGVec2 start, bool playSound);
  // The held object falls from where the cursor draws it back into the backpack.
  bool DropFromCursor(TGameObject* object, bool playSound);
  // From where the cursor draws the held object to `target`, landing in `onArrive`.
  bool FlyFromCursorTo(TGameObject* object, TGVec2 target, bool playSound, TFlightHandler onArrive);
  // Between two given points, landing in `onArrive`; refused for a tool only when the backpack
  // holds exactly ten tools (flights are not counted).
  bool FlyWithHandler(TGameObject* object, TGVec2 start, bool playSound, TFlightHandler onArrive,
                      TGVec2 target);
  bool FlyWithHandler(TGameObject* object, TGVec2 start, bool playSound, TFlightHandler onArrive,
                      TGVec2 target, TFlightClass kind);
  // A hint flight from the object's Left, Top to the centre of a widget of the screen (a path
  // below it), with sound. The point is taken now, so the widget may go while it flies.
  bool FlyToWidget(TGameObject* object, const std::string& widget, TFlightHandler onArrive);

  int Count() const { return static_cast<int>(flights_.size()); }
  // Fails outside 0..Count-1.
  TFlyingObject* Items(int index) const { return flights_.at(index); }
  bool IsFlying(const TGameObject* object) const;
  // Whether a flight is on its way into the backpack (no handler of its own): the screen keeps
  // its page meanwhile.
  bool FlyingToBackPack() const;
  // Every flight lands at once, the last started first (and those their handlers start).
  void FinishAll();
  // Every flight is cancelled unless its object is Fixed (those are un-cancelled).
  void CancelUnfixed();
  // Advances every flight in list order, lands those past their duration, then the timeline.
  void Update(float seconds);
  // Every flight's animation, in list order.
  void Draw();

  // Set by the screen: shows the items page (0) or the tools page (1).
  std::function<void(int32_t index, bool force)> GotoPage;
  // The mouse in screen pixels, for flights from the cursor; the application's by default.
  std::function<TGVec2()> MousePosition;

  // Owned; holds the timeline "FlyingObj".
  TTimeManager* TimeManager;
  // The running "FlyingObj" timeline, or none.
  TTimeline* FlipBackTimeline = nullptr;
  bool PageFlipped = false;
  // The top centre of the page control.
  TGVec2 Target;
  // Tools that fly and are not yet in the backpack.
  int32_t ToolsInFlight = 0;
  // The screen's centre, over which flights pass.
  TGVec2 ScreenCentre;

 private:
  enum class TRoomRule { Counting, ExactlyFull };
  bool Start(TGameObject* object, TFlightClass kind, bool playSound, TGVec2 start, TGVec2 target,
             TFlightHandler onArrive, TRoomRule rule, const std::function<void()>& beforeTakeOff);
  bool HasRoom(TRoomRule rule) const;
  void RefuseTool();
  // Where the cursor draws the held object, and that less the cursor's own offset.
  TGVec2 CursorStart(bool relativeToChannel0) const;
  TGVec2 Mouse() const;
  void StartFlipBack();
  void FlipBack();
  // Takes the flight off the list and lands it (or only ends it when cancelled or orphaned).
  void Arrive(TFlyingObject* flight);
  bool Listed(const TFlyingObject* flight) const;
  void ObjectFreed(TGObject* sender);
  void PlayerFreed(TGObject* sender);
  void ScreenFreed(TGObject* sender);
  void LowerMusic();
  void RestoreMusic();

  TGWindow* screen_;
  TPlayer* player_;
  std::vector<TFlyingObject*> flights_;
  // Collectible flights keep the music down; the volume before the first comes back after the
  // last.
  int32_t lowering_ = 0;
  int32_t musicVolume_ = 100;
};

// Publishes the control to the scripts (once), as the game screen's FlyingControl shows it:
// Count, IsFlying, FinishAll and ToolsInFlight.
void PublishFlyingControl();
