// What the player asks of the screens above it: the game screen (fades between locations,
// speech, the backpack pages, the flying objects), the modal screens it opens (comics, the
// map, the stage completion) and the puzzle windows.
//
// The game screen implements TPlayerScreen and the puzzle framework TPuzzleHost. Until they
// exist, the stand-ins of screen_stand_in.h do what the game asks of them to the state the
// player owns: a fade switches at the next update, a flight lands at the next update, a line
// said is queued, a comic counts as watched, no puzzle opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/world/world_links.h"

class TGameObject;

class TPlayerScreen {
 public:
  virtual ~TPlayerScreen() = default;

  // Fades to a location; once the screen is dark the player's SwitchToLocation runs with
  // these values.
  virtual void FadeToLocation(const std::string& url, bool clearBackPack, bool clearIgnoreBriefSaving) = 0;
  // Switches at once to the museum and fades in.
  virtual void FadeToMuseum() = 0;

  // Queues a line on the player's speech queue; the bubble shows it.
  virtual void Say(const std::string& speaker, const std::string& text, const std::string& script) = 0;
  virtual void CloseSpeech() = 0;
  virtual void KillSparks() = 0;
  virtual void HighlightObject(TGameObject* object) = 0;
  virtual void ShowGameInterface() = 0;
  // 0 the items page, 1 the tools page.
  virtual void GotoPage(int32_t index, bool force) = 0;
  virtual void StartClearingItems() = 0;
  virtual void SetGameAvatar(const std::string& avatar) = 0;
  // Raises the hint count to 3 when it is below.
  virtual void CorrectHints() = 0;
  virtual void UpdateCursor() = 0;

  // The flying-object control (see TGameLinks for the pick flights).
  virtual bool FlyFromPlace(TGameObject* object, TFlightClass kind, const std::function<void()>& beforeTakeOff) = 0;
  virtual void FlyToWidget(TGameObject* object, const std::string& widget,
                           std::function<void(TGameObject*)> onArrive) = 0;
  // The object held on the cursor flies back into the backpack.
  virtual void DropFromCursor(TGameObject* object) = 0;
  // Every flight lands at once, the last started first.
  virtual void FinishAllFlights() = 0;
  virtual void CancelUnfixedFlights() = 0;
  virtual bool IsFlying(const TGameObject* object) const = 0;

  // Modal screens. PlayComix answers false when the player skipped it; `kind` is the fade kind
  // (0..3).
  virtual bool PlayComix(const std::string& url, const std::string& url2, int32_t kind, bool skipping) = 0;
  virtual void PlayBriefing(const std::string& text, const std::string& avatar) = 0;
  virtual void PlayMapScreen() = 0;
  // True when the player chose the museum.
  virtual bool ShowStageCompletion(const std::string& showWidget, bool replay) = 0;
  virtual void ShowCredits() = 0;
  // Closes the game screen with result 2.
  virtual void ExitGame() = 0;
  virtual void Alert(const std::string& text) = 0;
};

class TPuzzleHost {
 public:
  virtual ~TPuzzleHost() = default;
  virtual int32_t OpenCount() const = 0;
  // False when nothing is registered under the name.
  virtual bool OpenPuzzle(const std::string& name) = 0;
  virtual void CloseAll() = 0;
};
