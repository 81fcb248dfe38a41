#include "game/main_form.h"

#include <memory>

#include "engine/app/app.h"
#include "engine/app/app_framework.h"
#include "engine/audio/audio_device.h"
#include "engine/core/file_config.h"
#include "engine/core/files.h"
#include "engine/core/random.h"
#include "engine/gfx/graphics_device.h"
#include "engine/platform/control.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/message_box.h"
#include "engine/resource/resource_library.h"
#include "game/game_session.h"
#include "game/startup_log.h"

TMainForm::TMainForm(TGControl* window) : Window(window) {}

TMainForm::~TMainForm() {
  FormDestroy();
}

bool TMainForm::FormCreate() {
  try {
    TGAppParams params;
    params.Control = Window;
    params.Width = 800;
    params.Height = 600;
    params.ResourcesLocation = "Resources.sfs";
    params.NoPreloading = true;
    params.NoSound = NoSound;
    params.CreatePlatformDevice = CreatePlatformDevice;
    auto log = std::make_unique<TStartupLog>();
    params.StartupLog = log.get();

    Framework = new TGAppFramework();
    Framework->Start(params);
    if (Seed >= 0) RandSeed = static_cast<uint32_t>(Seed);

    TGControl* window = Window;
    App()->OnBeforeDeactivate = [window] {
      if (GraphicsDevice() && GraphicsDevice()->FullScreen()) window->Minimize();
    };
    // The engine draws the cursor over every frame; the system's would show beside it.
    App()->SetShowSystemCursor(false);
    App()->ShowDebugInfo = false;

    GraphicsDevice()->ClearColor = 0;
    GraphicsDevice()->TextureMemoryBudget = 0x3000000;

    // Until the main menu exists the game starts straight into play. Closing the window
    // saves the game first, then the installation's data.
    Session = std::make_unique<TGameSession>();
    SaveBriefInfo = [this] { Session->CloseGame(); };
    SaveGameData = [this] { Session->SaveGameData(); };
    // The developer switches win over the profile's volumes.
    TFileConfigManager switches;
    if (switches.Exists("NoMusic")) AudioDevice()->SetMusicVolume(0);
    if (switches.Exists("NoSound")) AudioDevice()->SetSoundVolume(0);
    return true;
  } catch (const std::exception& e) {
    ShowMessageBox(Caption, e.what(), TGMessageIcon::Error);
    if (Window) Window->Minimize();
    if (EventPump()) EventPump()->Terminate();
    return false;
  }
}

void TMainForm::PlayMenuMusic() {
  if (App()->Library->IndexOf(kMenuMusic) < 0) return;  // a resource root without music
  AudioDevice()->PlayMusic(kMenuMusic, true, 0, 100, -1);
}

bool TMainForm::FormCloseQuery() {
  QuitRequested = true;
  return false;
}

void TMainForm::FormDestroy() {
  try {
    if (SaveBriefInfo) SaveBriefInfo();
  } catch (const std::exception& e) {
    LogFmt("Saving the player's brief information failed: %s", e.what());
  }
  try {
    if (SaveGameData) SaveGameData();
  } catch (const std::exception& e) {
    LogFmt("Saving the game data failed: %s", e.what());
  }
  // The game goes before the application that holds its resources.
  try {
    Session.reset();
  } catch (const std::exception& e) {
    LogFmt("Closing the game failed: %s", e.what());
  }
  SaveBriefInfo = nullptr;
  SaveGameData = nullptr;
  try {
    delete Framework;
  } catch (const std::exception& e) {
    LogFmt("Shutting down the framework failed: %s", e.what());
  }
  Framework = nullptr;
}
