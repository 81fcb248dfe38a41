#include "engine/ui/widget_sound.h"

namespace {

TGWidgetSoundPlayer& Player() {
  static TGWidgetSoundPlayer player;
  return player;
}

}  // namespace

void PlayWidgetSound(TGResource* sound) {
  if (!sound) return;
  if (Player()) Player()(sound);
}

void SetWidgetSoundPlayer(TGWidgetSoundPlayer player) {
  Player() = std::move(player);
}
