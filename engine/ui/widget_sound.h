// The click and hover sounds of widgets.
#pragma once

#include <functional>

class TGAudio;

// Plays a sound once through the audio device, as widgets do on Click and MouseEnter;
// nothing without a device.
void PlayWidgetSound(TGAudio* sound);

// Replaces the player (tests and tools listen here); an empty one restores the device.
using TGWidgetSoundPlayer = std::function<void(TGAudio* sound)>;
void SetWidgetSoundPlayer(TGWidgetSoundPlayer player);
