/*
 * Plays widget sounds through a replaceable player. A set player takes every non-null sound;
 * otherwise the audio device plays it, if one exists.
 */
#include "engine/ui/widget_sound.h"

#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"

namespace {

TGWidgetSoundPlayer& Player() {
  static TGWidgetSoundPlayer player;
  return player;
}

}  // namespace

void PlayWidgetSound(TGAudio* sound) {
  if (!sound) return;
  if (Player())
    Player()(sound);
  else if (TGAudioDevice* device = AudioDevice())
    device->PlaySound(sound);
}

void SetWidgetSoundPlayer(TGWidgetSoundPlayer player) {
  Player() = std::move(player);
}
