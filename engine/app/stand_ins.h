// Stand-ins for the graphics device, the audio device and the resource library: only the
// few operations the application's start-up and frame loop call, each small enough to
// delete when the application is wired to the real part. Their names differ from the real
// classes' so both can live in one program meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "engine/app/app_params.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/resource/resource.h"

class TGControl;

// Stand-in for the graphics device: begins, clears, ends and presents frames on the
// window's GL context, and switches full screen. Draws nothing else.
class TGStandInGraphicsDevice : public TGObject {
 public:
  TGStandInGraphicsDevice();
  ~TGStandInGraphicsDevice() override;

  void Initialize(int32_t width, int32_t height, TGControl* control, bool antialiasing, bool vsync,
                  bool multithreaded);
  // False until initialised (the real device also refuses while the display is lost).
  bool BeginFrame();
  void Clear();
  void EndFrame();
  void Present();
  bool FullScreen() const;
  // The display may refuse; the mode then stays as it was.
  void SetFullScreen(bool on);
  // The real device writes "screenshot%.4d.jpg"; the stand-in only counts the request.
  void SaveScreenshot();

  TGColor ClearColor = 0xFF808080;
  uint32_t TextureMemoryBudget = 0x2000000;
  int32_t Width = 0, Height = 0;
  bool InFrame = false;
  int32_t FramesPresented = 0;
  int32_t ScreenshotsSaved = 0;

 private:
  TGControl* control_ = nullptr;
};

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
TGStandInGraphicsDevice* StandInGraphicsDevice();
TGStandInAudioDevice* StandInAudioDevice();
