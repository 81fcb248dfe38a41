// The start-up parameter record, filled by the program's main window and copied by the
// framework and the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/resource/startup_log.h"

class TGControl;
class TGPlatformDevice;

struct TGAppParams {
  // The window that takes input and hosts the frame; none means the pump's main form.
  TGControl* Control = nullptr;
  // Client size; 0 takes the control's.
  int32_t Width = 0;
  int32_t Height = 0;
  // "-nosound"; nothing else reads it.
  bool NoSound = false;
  bool Antialiasing = false;
  // Archive or folder of the resources, relative to the program folder unless absolute.
  std::string ResourcesLocation;
  // "-url"; nothing else reads it.
  std::string Url;
  // Owned by the caller.
  TGAbstractStartupLog* StartupLog = nullptr;
  // Free bytes the resource cache needs; 0 skips the check.
  int64_t RequiredCacheSpace = 0;
  bool NoPreloading = false;
  bool NoCaching = false;
  bool UsageStatistics = false;
  // "-watch": reload resources whose files change in a resource folder.
  bool WatchResources = false;
  bool VSync = false;
  bool MultithreadedDevice = false;
  // Step by 1 / smoothed frame rate instead of the measured frame time.
  bool SmoothTimeStep = false;
  // While inactive, ignore mouse buttons and keep mouse moves apart.
  bool HoldMouseWhenInactive = false;
  int32_t ParticlePoolSize = 0;
  // Makes the platform device the graphics device draws through. Unset: OpenGL on the
  // control, which must then be the SDL window. Tests give a device without pixels.
  std::function<std::unique_ptr<TGPlatformDevice>(TGControl*)> CreatePlatformDevice;
};
