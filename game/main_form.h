// The program's main window: runs the whole start-up when created and the shutdown when
// destroyed; closing it only raises the quit request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TGAppFramework;
class TGControl;
class TGameSession;
class TGPlatformDevice;
class TGWindow;

class TMainForm {
 public:
  explicit TMainForm(TGControl* window);
  // Runs FormDestroy.
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Starts the framework and shows the first screen. On an error: a message box, the window
  // minimised, the pump told to end, and false.
  bool FormCreate();
  // Never lets the window close; raises the quit request the game's menus answer.
  bool FormCloseQuery();
  // Saves the player's brief information and the game data, then frees the framework; each
  // step runs even when the one before failed.
  void FormDestroy();

  std::string Caption = "Quillmere";
  // Starts without sound (shots are silent and the same on every run).
  bool NoSound = false;
  // Set, the random generator starts from it before the game loads (shots place shuffled
  // objects the same way on every run).
  int64_t Seed = -1;
  TGControl* Window;
  TGAppFramework* Framework = nullptr;
  // The game being played, from the first screen until the window closes.
  std::unique_ptr<TGameSession> Session;
  // Shutdown steps of the player profile and the game data, which come with their own
  // issues. SaveBriefInfo is set only while a profile exists.
  std::function<void()> SaveBriefInfo;
  std::function<void()> SaveGameData;
  // The graphics device's platform layer; unset, OpenGL on the window. Tests give one
  // without pixels.
  std::function<std::unique_ptr<TGPlatformDevice>(TGControl*)> CreatePlatformDevice;

  // The theme the first screen plays, looping, when the resources have it.
  static constexpr const char* kMenuMusic = "Music\\MainTheme.xm";

 private:
  void PlayMenuMusic();
};
