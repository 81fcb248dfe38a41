// The game cursor: what a click would do, shown at the mouse. The game screen picks one mode
// each frame between BeginUpdate and EndUpdate; the cursor sets the screen's Cursor graphic
// (which the application draws at the mouse) and restarts the application's cursor only when
// the mode, the held object or its picture changed, so a pulsing frame keeps pulsing while the
// player holds the same object over the same kind of spot.
//
// The held-object modes put the object's picture into channel 1 of their animation and centre
// it on the reference box of channel 2. That happens on the library's animation itself, so
// the flight of the held object back into the backpack starts where the cursor showed it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/world/cursor_state.h"

class TGAnimation;
class TGGraphic;
class TGSymbol;
class TGWidget;
class TGameObject;

// The graphic of each mode from gcsPointer to gcsGreenGameObject; empty for the others.
const char* GameCursorURL(TGameCursorState mode);

class TGameCursor : public TGObject {
 public:
  // The screen is not owned; the cursor forgets it when it is freed.
  TGameCursor(TGObject* owner, TGWidget* screen);

  void BeginUpdate();
  // Chooses the mode for this frame (see the header comment); the last call of a frame wins.
  void SetMode(TGameCursorState mode, TGameObject* object = nullptr);
  // Without a mode chosen since BeginUpdate the pointer comes back; a change of mode or object
  // since BeginUpdate fires OnChange.
  void EndUpdate();

  TGameCursorState Mode() const { return mode_; }
  // None once the object was freed.
  TGameObject* ModeObject() const { return modeObject_; }
  const std::string& ObjectGfxURL() const { return objectGfxURL_; }
  bool Updating() const { return updating_; }
  bool ModeSet() const { return modeSet_; }

  // Points the walking cursor ("Cursors\Walk.ani", which the application's cursor is given
  // when it shows anything else) from the screen centre (400, 300) towards the mouse: the
  // arrow turns, and the man walks along it. The animation must have the live pictures
  // "Arrow" as channel 0 and "Man" as channel 1 (else the engine's assertion error).
  void PointWalkCursor(TGVec2 mouse);

  // (cursor, previous mode, new object, previous object, new mode).
  std::function<void(TGameCursor* cursor, TGameCursorState previousMode, TGameObject* object,
                     TGameObject* previousObject, TGameCursorState mode)>
      OnChange;
  // The symbol that draws the cursor: the application's unless set.
  TGSymbol* AppCursor = nullptr;

 private:
  TGSymbol* CursorSymbol() const;
  TGGraphic* Graphic(const std::string& url) const;
  // Puts the object's picture into the held-object animation and centres it.
  void HoldObject(TGAnimation& animation, TGameObject& object);
  void ShowCursor(TGGraphic* graphic);
  void Track(TGameObject*& field, TGameObject* object);
  void ObjectFreed(TGObject* sender);
  void ScreenFreed(TGObject*) { screen_ = nullptr; }

  TGWidget* screen_;
  TGameCursorState mode_ = gcsPointer;
  TGameObject* modeObject_ = nullptr;
  std::string objectGfxURL_;
  bool shown_ = false;  // a cursor graphic has been given to the screen
  bool updating_ = false;
  bool modeSet_ = false;
  TGameCursorState prevMode_ = gcsPointer;
  TGameObject* prevObject_ = nullptr;
};

// Centres the object's picture (channel 1) on the reference box (channel 2) of a held-object
// cursor animation: channel 1's key-0 position becomes channel 2's less the mean of the
// picture's hit pixels; a picture smaller than the box moves on by the box's size. Animations
// without both channels are left as they are.
void CentreHeldObject(TGAnimation& animation, TGGraphic* picture);
