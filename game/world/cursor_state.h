// The modes of the game cursor, which the game screen picks each frame and reports to the
// location it shows when they change (TLocation::DoOnCursorChange).
#pragma once

#include <cstdint>

enum TGameCursorState : uint8_t {
  gcsPointer,
  gcsHintSelecting,
  gcsActBlue,
  gcsGameObjectHotSpot,
  gcsGameObjectHotSpotWrong,
  gcsGameObject,
  gcsGreenGameObject,
  // Set by the screen with the graphic of its own choice: the walking figure, and an
  // object's own cursor.
  gcsWalk,
  gcsGameCursor,
};
