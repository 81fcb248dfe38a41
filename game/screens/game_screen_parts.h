// The two parts of the game screen with classes of their own, the flying objects and the game
// cursor, as the screen calls on them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/math.h"
#include "game/screens/game_cursor.h"
#include "game/world/world_links.h"

class TFlyingControl;
class TGameObject;
class TGameScreen;
class TPlayer;

class TScreenParts {
 public:
  // Both parts are owned by the screen (freed with it).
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
  TFlyingControl* Flights() const { return flights_; }

  // The cursor: one choice a frame, between BeginCursor and EndCursor.
  void BeginCursor();
  void SetCursorMode(TGameCursorState mode, TGameObject* object);
  void PointWalkCursor(TGVec2 mouse);
  void EndCursor();
  uint8_t CursorMode() const;
  TGameCursor* Cursor() const { return cursor_; }

  // The cursor's modes, as TScreenParts::gcsPointer and so on.
  using enum TGameCursorState;

 private:
  TFlyingControl* flights_;
  TGameCursor* cursor_;
};
