// The flying objects and the game cursor as the game screen uses them.
#include "game/screens/game_screen_parts.h"

#include "engine/app/app.h"
#include "game/screens/flying_control.h"
#include "game/screens/game_cursor.h"
#include "game/screens/game_screen.h"
#include "game/world/location.h"

TScreenParts::TScreenParts(TGameScreen* screen, TPlayer* player)
    : flights_(new TFlyingControl(screen, screen, player)),
      cursor_(new TGameCursor(screen, screen)) {
  // Flights turn backpack pages through the screen's GotoPage.
  flights_->GotoPage = [screen](int32_t index, bool force) { screen->GotoPage(index, force); };
  // What the cursor shows is the place's business too (its tool and magnifier messages).
  cursor_->OnChange = [screen](TGameCursor*, TGameCursorState previous, TGameObject* object,
                               TGameObject* previousObject, TGameCursorState mode) {
    // Cursor changes go to the location shown at that moment, with the arguments reordered to
    // previous, mode, previous object, object. Without a shown location they are dropped.
    if (TLocation* l = screen->ShownLocation())
      l->DoOnCursorChange(previous, mode, previousObject, object);
  };
}

// Both belong to the screen, which frees them after this.
TScreenParts::~TScreenParts() = default;

bool TScreenParts::FlyFromPlace(TGameObject* object, TFlightClass kind,
                                const std::function<void()>& beforeTakeOff) {
  // A null object gives false without reaching the flights.
  return object && flights_->FlyFromPlaceAs(object, kind, true, beforeTakeOff);
}

void TScreenParts::FlyToWidget(TGameObject* object, const std::string& widget,
                               std::function<void(TGameObject*)> onArrive) {
  // A null object is ignored.
  if (object) flights_->FlyToWidget(object, widget, std::move(onArrive));
}

void TScreenParts::DropFromCursor(TGameObject* object) {
  // A null object is ignored.
  if (object) flights_->DropFromCursor(object, true);
}

void TScreenParts::FinishAll() {
  flights_->FinishAll();
}

void TScreenParts::CancelUnfixed() {
  flights_->CancelUnfixed();
}

bool TScreenParts::IsFlying(const TGameObject* object) const {
  return flights_->IsFlying(object);
}

bool TScreenParts::FlyingToBackPack() const {
  return flights_->FlyingToBackPack();
}

int32_t TScreenParts::FlightCount() const {
  return flights_->Count();
}

void TScreenParts::UpdateFlights(float deltaTime) {
  flights_->Update(deltaTime);
}

void TScreenParts::DrawFlights() {
  flights_->Draw();
}

void TScreenParts::BeginCursor() {
  cursor_->BeginUpdate();
}

void TScreenParts::SetCursorMode(TGameCursorState mode, TGameObject* object) {
  cursor_->SetMode(mode, object);
}

void TScreenParts::PointWalkCursor(TGVec2 mouse) {
  cursor_->PointWalkCursor(mouse);
}

void TScreenParts::EndCursor() {
  cursor_->EndUpdate();
}

uint8_t TScreenParts::CursorMode() const {
  // The cursor's mode, as a plain byte.
  return cursor_->Mode();
}
