// The game as the program runs it: the world's classes and scripts on the application's
// resources, the profiles of the data folder, and the current profile played on the game
// screen until the window closes.
//
// Until the main menu exists the program starts straight into play: the profile saved last
// (on the first run a new unnamed one, made as the menu would make it) at its current
// location. Closing the game screen saves the game; the next start resumes it.
#pragma once

#include <memory>

class TGameData;
class TGameScreen;
class TPlayer;
class TScriptProcessor;
class TSessionAnimationLinks;

class TGameSession {
 public:
  // Needs the application started. Shows the game screen as the root window.
  TGameSession();
  // Closes the game (saving it) when that has not happened yet.
  ~TGameSession();
  TGameSession(const TGameSession&) = delete;
  TGameSession& operator=(const TGameSession&) = delete;

  // Frees the game screen, which saves and unloads the game, then writes the profile's brief
  // information; safe to call twice.
  void CloseGame();
  // Writes "data.xml".
  void SaveGameData();

  TGameData& Data() const { return *data_; }
  TPlayer* Player() const { return player_; }
  TGameScreen* Screen() const { return screen_; }

 private:
  std::unique_ptr<TScriptProcessor> processor_;
  std::unique_ptr<TSessionAnimationLinks> links_;
  std::unique_ptr<TGameData> data_;
  TPlayer* player_ = nullptr;
  TGameScreen* screen_ = nullptr;
};
