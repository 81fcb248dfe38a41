// Stand-ins for the audio device and the resource library: only the few operations the
// application's start-up and frame loop call, each small enough to delete when the
// application is wired to the real part. Their names differ from the real
// classes' so both can live in one program meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "engine/app/app_params.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/resource/resource.h"

class TGControl;

// Stand-in for the audio device: keeps the volumes and the pause state, plays nothing.
class TGStandInAudioDevice : public TGObject {
 public:
  TGStandInAudioDevice();
  ~TGStandInAudioDevice() override;

  void Pause() { Paused = true; }
  void Resume() { Paused = false; }
  void SetMasterVolume(int32_t percent) { MasterVolume = percent; }
  void SetMusicVolume(int32_t percent) { MusicVolume = percent; }
  void SetSoundVolume(int32_t percent) { SoundVolume = percent; }

  bool Paused = false;
  int32_t MasterVolume = 100;
  int32_t MusicVolume = 65;
  int32_t SoundVolume = 100;
};

// The single instances, or none.
TGStandInAudioDevice* StandInAudioDevice();
