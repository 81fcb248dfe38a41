#include "engine/app/stand_ins.h"

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/platform/control.h"

namespace {
TGStandInGraphicsDevice* g_graphics = nullptr;
TGStandInAudioDevice* g_audio = nullptr;
}  // namespace

TGStandInGraphicsDevice* StandInGraphicsDevice() {
  return g_graphics;
}
TGStandInAudioDevice* StandInAudioDevice() {
  return g_audio;
}

// ---- TGStandInGraphicsDevice

TGStandInGraphicsDevice::TGStandInGraphicsDevice() {
  Assert(g_graphics == nullptr);
  g_graphics = this;
}

TGStandInGraphicsDevice::~TGStandInGraphicsDevice() {
  if (control_ && control_->FullScreen()) control_->SetFullScreen(false);
  g_graphics = nullptr;
}

void TGStandInGraphicsDevice::Initialize(int32_t width, int32_t height, TGControl* control, bool,
                                         bool, bool) {
  Width = width;
  Height = height;
  control_ = control;
}

bool TGStandInGraphicsDevice::BeginFrame() {
  if (!control_ || InFrame) return false;
  InFrame = true;
  return true;
}

void TGStandInGraphicsDevice::Clear() {
  control_->ClearFrame(ClearColor);
}

void TGStandInGraphicsDevice::EndFrame() {
  InFrame = false;
}

void TGStandInGraphicsDevice::Present() {
  if (!control_) return;
  control_->SwapFrame();
  ++FramesPresented;
}

bool TGStandInGraphicsDevice::FullScreen() const {
  return control_ && control_->FullScreen();
}

void TGStandInGraphicsDevice::SetFullScreen(bool on) {
  if (control_ && !control_->SetFullScreen(on))
    LogFmt("The display refused to switch to %s mode", on ? "full-screen" : "window");
}

void TGStandInGraphicsDevice::SaveScreenshot() {
  ++ScreenshotsSaved;
  Log("Screenshot requested; saving screenshots comes with the graphics device");
}

// ---- TGStandInAudioDevice

TGStandInAudioDevice::TGStandInAudioDevice() {
  Assert(g_audio == nullptr);
  g_audio = this;
}

TGStandInAudioDevice::~TGStandInAudioDevice() {
  g_audio = nullptr;
}

