// The click and hover sounds of widgets.
#pragma once

#include <functional>

class TGResource;

// Plays a sound resource once, as widgets do on Click and MouseEnter.
void PlayWidgetSound(TGResource* sound);

// Replaces the player (tests and tools listen here); an empty one restores the default.
using TGWidgetSoundPlayer = std::function<void(TGResource* sound)>;
void SetWidgetSoundPlayer(TGWidgetSoundPlayer player);
