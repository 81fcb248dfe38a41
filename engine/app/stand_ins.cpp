#include "engine/app/stand_ins.h"

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/platform/control.h"

namespace {
TGStandInAudioDevice* g_audio = nullptr;
}  // namespace

TGStandInAudioDevice* StandInAudioDevice() {
  return g_audio;
}

// ---- TGStandInAudioDevice

TGStandInAudioDevice::TGStandInAudioDevice() {
  Assert(g_audio == nullptr);
  g_audio = this;
}

TGStandInAudioDevice::~TGStandInAudioDevice() {
  g_audio = nullptr;
}
