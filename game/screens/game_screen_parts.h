// The two parts of the game screen with classes of their own: the flying objects and the game
// cursor. The screen reaches them only through this, so each call into them sits here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "game/world/world_links.h"

class TGameObject;
class TGameScreen;
class TPlayer;

class TScreenParts {
 public:
  TScreenParts(TGameScreen* screen, TPlayer* player);
  ~TScreenParts();

  // Flights.
  bool FlyFromPlace(TGameObject* object, TFlightClass kind,
                    const std::function<void()>& beforeTakeOff);
  void FlyToWidget(TGameObject* object, const std::string& widget,
                   std::function<void(TGameObject*)> onArrive);
  void DropFromCursor(TGameObject* object);
  void FinishAll();
  void CancelUnfixed();
  bool IsFlying(const TGameObject* object) const;
  // Whether anything flies into the backpack (pages stay as they are then).
  bool FlyingToBackPack() const;
  int32_t FlightCount() const;
  void UpdateFlights(float deltaTime);
  void DrawFlights();

  // The cursor: one choice a frame, between BeginCursor and EndCursor.
  void BeginCursor();
  void SetCursorMode(uint8_t mode, TGameObject* object);
  void EndCursor();
  uint8_t CursorMode() const;

  // The kinds of cursor (the walking one and an object's own are set by the screen itself).
  enum : uint8_t {
    gcsPointer,
    gcsHintSelecting,
    gcsActBlue,
    gcsGameObjectHotSpot,
    gcsGameObjectHotSpotWrong,
    gcsGameObject,
    gcsGreenGameObject,
    gcsWalk,
    gcsGameCursor,
  };

 private:
  struct Flight;
  struct Cursor;
  bool Fly(TGameObject* object, TGVec2 from, TGVec2 to, int32_t duration, bool toBackPack,
           const std::function<void()>& beforeTakeOff, std::function<void(TGameObject*)> onArrive);
  void Arrive(std::unique_ptr<Flight> flight);
  void ObjectFreed(TGameObject* object);
  TGameScreen* screen_;
  TPlayer* player_;
  std::vector<std::unique_ptr<Flight>> flights_;
  int32_t toolsInFlight_ = 0;
  int32_t flipBack_ = -1;  // ms until the items page comes back after a tool flight
  std::unique_ptr<Cursor> cursor_;
};
