// Program entry: the single-instance guard, the window and the message loop. The main form
// does the start-up and the shutdown.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/app/app_framework.h"
#include "engine/core/error.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/instance_lock.h"
#include "engine/platform/message_box.h"
#include "engine/platform/sdl_window.h"
#include "game/main_form.h"
#include "game/screens/game_screen.h"
#include "game/shot.h"

int main(int argc, char** argv) {
  const char* caption = "Quillmere";
  SetCommandLine(argc, argv);
  TShotOptions shot;
  bool shooting = false;
  try {
    shooting = ParseShotOptions(CommandLine(), shot);
  } catch (const EGException& e) {
    std::fprintf(stderr, "quillmere: %s\n", e.Message().c_str());
    return 1;
  }
  // A shot needs no display: unless a driver was chosen, it runs on SDL's offscreen one.
  if (shooting) ::setenv("SDL_VIDEODRIVER", "offscreen", 0);

  TGInstanceLock guard("VORTANIQ");
  if (guard.State() == TGInstanceLock::TState::AlreadyRunning) {
    ShowMessageBox(caption, "One instance of application is already running",
                   TGMessageIcon::Warning);
    return 1;
  }
  if (guard.State() == TGInstanceLock::TState::Failed)
    ShowMessageBox(caption, "CreateFileMapping failed with: " + guard.ErrorText(),
                   TGMessageIcon::Warning);

  const char* driver = std::getenv("SDL_VIDEODRIVER");
  bool driverChosen = driver && *driver;
  TGSDLVideo::PreferHeadlessWithoutDisplay();

  int status = 0;
  try {
    TGSDLVideo video;
    // SDL falls back to its offscreen driver when no display answers; say so, or a run
    // without a window would look like a hang.
    if (!driverChosen && TGSDLVideo::Headless())
      std::fprintf(stderr,
                   "quillmere: no display found; running headless on SDL's offscreen driver "
                   "(stop with Ctrl+C)\n");
    TGSDLWindow window(caption, 800, 600);
    TGEventPump pump([&window](TGPlatformEvent& e) { return window.Poll(e); });
    pump.MainForm = &window;
    pump.OnException = [caption](const std::exception& e) {
      ShowMessageBox(caption, e.what(), TGMessageIcon::Error);
    };
    TMainForm form(&window);
    form.NoSound = shooting;
    if (shooting) form.Seed = 1;
    window.OnCloseQuery = [&form] { return form.FormCloseQuery(); };
    if (form.FormCreate()) {
      window.Show();
      if (!shooting) {
        pump.Run();
      } else {
        try {
          RunShot(shot, pump, [] { return !GameScreen() || GameScreen()->FadeState() == 0; });
        } catch (const EGException& e) {
          std::fprintf(stderr, "quillmere: %s\n", e.Message().c_str());
          status = 1;
        }
      }
    } else {
      status = 1;
    }
    guard.Release();
    window.OnCloseQuery = nullptr;
  } catch (const std::exception& e) {
    ShowMessageBox(caption, e.what(), TGMessageIcon::Error);
    status = 1;
  }
  return status;
}
