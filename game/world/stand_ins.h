// Stand-ins for the player, the game screen and the tips window, published to the scripts as
// "Player", "GameScreen" and "Tips" until the real ones exist: enough for a location's scripts
// to run and for snippets to find objects and use tools (quillscript, tests).
#pragma once

#include <string>
#include <vector>

#include "game/world/location.h"
#include "game/world/world_links.h"

class TStandInPlayer : public TGObject, public TGameLinks {
 public:
  explicit TStandInPlayer(TGObject* owner = nullptr);
  ~TStandInPlayer() override;
  // The active location; activating another deactivates the old one.
  TLocation* CurrentLocation() const { return current_; }
  void SetCurrentLocation(TLocation* location);
  // Says a line: kept in Lines and written to the speech sink.
  void SayLine(const std::string& position, const std::string& text);
  // Takes an object out of the current location into the backpack, as found.
  void MoveToBackPack(TGameObject* object);
  void AssignToCursor(TGameObject* object);
  void ResetCursorTo(bool returnToBackPack);
  TGameObject* Cursor() const { return cursor_; }
  bool InBackPack(TGameObject* object) const;

  // TGameLinks.
  TGameObject* HeldObject() override { return cursor_; }
  void ResetCursor(bool back) override { ResetCursorTo(back); }
  void Say(const std::string& p, const std::string& t, const std::string& script) override;
  bool SpeechDone() override { return true; }
  void LocationMouseDown(TGameObject* object, int32_t button) override;
  void UseTool(TGameObject* tool, TGameObject* target) override;

  std::vector<std::string> Lines;
  void (*OnSay)(const std::string& line) = nullptr;

 private:
  void Freed(TGObject* sender);
  TLocation* current_ = nullptr;
  TGameObject* cursor_ = nullptr;
  std::vector<TGameObject*> backpack_;
};

// The game screen's click road: a press or release on an object goes to the head of the
// current location's "Main" channel.
class TStandInGameScreen : public TGObject {
 public:
  TStandInGameScreen(TGObject* owner, TStandInPlayer* player) : TGObject(owner), player_(player) {}
  void GameObjectMouseDown(TGameObject* object, int32_t button);
  void GameObjectMouseUp(TGameObject* object, int32_t button);
  void Say(const std::string& speaker, const std::string& text, const std::string& script) {
    player_->Say(speaker, text, script);
  }

 private:
  TStandInPlayer* player_;
};

class TStandInTips : public TGObject {
 public:
  using TGObject::TGObject;
  void Push(const std::string& url) { Pages.push_back(url); }
  void Clear() { Pages.clear(); }
  std::vector<std::string> Pages;
};

// Publishes the stand-ins' classes and registers the three objects under their names.
void PublishStandIns(TScriptProcessor& processor, TStandInPlayer* player, TStandInGameScreen* screen,
                     TStandInTips* tips);
