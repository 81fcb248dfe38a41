// Stand-ins for the game screen and its tips window until the real ones exist, published to
// the scripts as "GameScreen" and "Tips": enough for a whole game to be played headless by
// snippets (quillscript, tests).
//
// The stand-in screen does what the game screen would do to the state the player owns, without
// pixels or time: a fade to a location switches at the next update, flights land at the next
// update (or when FinishAllFlights asks), the oldest line said is taken off the speech queue
// and handed to OnSay, comics count as watched to the end and modal screens close at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "game/player/player_screen.h"

class TPlayer;
class TScriptProcessor;

class TStandInGameScreen : public TGObject, public TPlayerScreen {
 public:
  TStandInGameScreen(TGObject* owner, TPlayer* player);

  // One update of the screen: a pending fade switches, the player's current location becomes
  // the active one and is updated by `ms`, the lines said go out, flights land.
  void Update(int32_t ms);

  // The click road: a press or release on an object goes to the head of the current
  // location's "Main" channel, then to the object's own handler.
  void GameObjectMouseDown(TGameObject* object, int32_t button);
  void GameObjectMouseUp(TGameObject* object, int32_t button);
  int32_t HintsCount() const;
  void SetHintsCount(int32_t value);
  int32_t ActivePageIndex() const { return page_; }
  void SetActivePageIndex(int32_t index) { GotoPage(index, false); }
  int32_t FlightCount() const { return static_cast<int32_t>(flights_.size()); }

  // Where said lines go ("Quenna: text"); the console prints them.
  std::function<void(const std::string& line)> OnSay;
  // What happened on the screen, for tests and the console: fades, pages, screens opened.
  std::vector<std::string> Events;

  // TPlayerScreen.
  void FadeToLocation(const std::string& url, bool clearBackPack, bool clearIgnoreBriefSaving) override;
  void FadeToMuseum() override;
  void Say(const std::string& speaker, const std::string& text, const std::string& script) override;
  void CloseSpeech() override {}
  void KillSparks() override {}
  void HighlightObject(TGameObject* object) override;
  void ShowGameInterface() override {}
  void GotoPage(int32_t index, bool force) override;
  void StartClearingItems() override {}
  void SetGameAvatar(const std::string&) override {}
  void CorrectHints() override;
  void UpdateCursor() override {}
  bool FlyFromPlace(TGameObject* object, TFlightClass kind, const std::function<void()>& beforeTakeOff) override;
  void FlyToWidget(TGameObject* object, const std::string& widget,
                   std::function<void(TGameObject*)> onArrive) override;
  void DropFromCursor(TGameObject* object) override;
  void FinishAllFlights() override;
  void CancelUnfixedFlights() override;
  bool IsFlying(const TGameObject* object) const override;
  bool PlayComix(const std::string& url, const std::string& url2, int32_t kind, bool skipping) override;
  void PlayBriefing(const std::string& text, const std::string& avatar) override;
  void PlayMapScreen() override;
  bool ShowStageCompletion(const std::string& showWidget, bool replay) override;
  void ShowCredits() override;
  void ExitGame() override;
  void Alert(const std::string& text) override;

 private:
  struct Flight {
    TGameObject* Object;
    TFlightClass Kind;
    bool Tool;
    bool Cancelled;
    std::function<void(TGameObject*)> OnArrive;
  };
  // The general start: the tool room check, the pick hook and the sound, then the flight.
  bool Fly(TGameObject* object, TFlightClass kind, const std::function<void()>& beforeTakeOff,
           std::function<void(TGameObject*)> onArrive);
  void Arrive(Flight flight);
  void LandAll(bool lastFirst);
  void ObjectFreed(TGObject* sender);
  void SayLines();
  TPlayer* player_;
  int32_t page_ = 0;
  int32_t toolsInFlight_ = 0;
  std::vector<Flight> flights_;
  struct Fade {
    std::string URL;
    bool ClearBackPack;
    bool ClearIgnoreBriefSaving;
  };
  std::optional<Fade> fade_;
};

class TStandInTips : public TGObject {
 public:
  using TGObject::TGObject;
  void Push(const std::string& url) { Pages.push_back(url); }
  void Clear() { Pages.clear(); }
  std::vector<std::string> Pages;
};

// Publishes the stand-ins' classes and registers both under their names.
void PublishScreenStandIns(TScriptProcessor& processor, TStandInGameScreen* screen, TStandInTips* tips);
