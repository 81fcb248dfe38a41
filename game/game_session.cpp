/*
 * Builds the running game in dependency order: location classes, the script processor, the
 * animation links and world library, then the profiles and current player, and last the modal game
 * screen. Teardown runs the other way: CloseGame frees the screen and writes the brief
 * information, then the data, world library, animation links and processor go. The animation links
 * answer the world's questions about a graphic by testing whether it is a TGAnimation.
 */
#include "game/game_session.h"

#include "engine/anim/animation.h"
#include "engine/app/app.h"
#include "engine/audio/audio_device.h"
#include "engine/core/files.h"
#include "engine/resource/resource_library.h"
#include "game/player/game_data.h"
#include "game/player/player.h"
#include "game/screens/game_screen.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/location.h"
#include "game/world/world_links.h"

// The world's objects animate through the animation layer.
class TSessionAnimationLinks : public TAnimationLinks {
 public:
  // Any graphic that is not a TGAnimation counts as no animation: its elapsed time reads 0, and
  // SetElapsed ignores it.
  bool IsAnimation(TGGraphic* instance) override {
    return dynamic_cast<TGAnimation*>(instance) != nullptr;
  }
  int32_t Elapsed(TGGraphic* instance) override {
    auto* a = dynamic_cast<TGAnimation*>(instance);
    return a ? a->Time() : 0;
  }
  void SetElapsed(TGGraphic* instance, int32_t ms) override {
    if (auto* a = dynamic_cast<TGAnimation*>(instance)) a->SetTime(ms);
  }
};

TGameSession::TGameSession() {
  RegisterLocationClasses();
  processor_ = std::make_unique<TScriptProcessor>();
  PrepareWorldScripting(*processor_);
  links_ = std::make_unique<TSessionAnimationLinks>();
  SetAnimationLinks(links_.get());
  SetWorldLibrary(App()->Library.get());
  data_ = std::make_unique<TGameData>(App()->AppInfo->DataFolder());
  data_->GameScreenExists = [] { return GameScreen() != nullptr; };
  data_->LoadProfiles();
  // Profiles that could not be read are only logged; start-up goes on with the rest.
  for (const TDamagedProfile& d : data_->Damaged)
    LogFmt("The profile \"%s\" could not be read (%s); it was moved to \"%s\"", d.Path, d.Reason,
           d.MovedTo);
  player_ = data_->CurrentPlayer();
  // Volumes are applied only when an audio device exists.
  if (TGAudioDevice* audio = AudioDevice()) {
    audio->SetMusicVolume(player_->MusicVolume());
    audio->SetSoundVolume(player_->SoundVolume());
  }
  screen_ = new TGameScreen(nullptr, player_);
  screen_->GameDataStep = [this] { data_->CheckCliffhanger(); };
  screen_->ShowModal();
}

TGameSession::~TGameSession() {
  try {
    // Closing errors are logged rather than thrown, because an exception leaving a destructor
    // would end the program.
    CloseGame();
  } catch (const EGException& e) {
    LogFmt("Closing the game: %s", e.Message());
  }
  data_.reset();
  SetWorldLibrary(nullptr);
  SetAnimationLinks(nullptr);
  processor_.reset();
}

void TGameSession::CloseGame() {
  if (screen_) {
    // screen_ is cleared before the delete, so a later CloseGame does not free the screen again.
    TGameScreen* screen = screen_;
    screen_ = nullptr;
    delete screen;
  }
  // The brief information is written on every call, including a second one.
  if (player_) player_->SaveBriefInfo();
}

void TGameSession::SaveGameData() {
  data_->SaveGameData();
}
