#include "engine/gfx/graphics_device.h"

namespace {
TGGraphicsDevice* gDevice = nullptr;
}

TGGraphicsDevice* GraphicsDevice() {
  return gDevice;
}

TGGraphicsDevice::TGGraphicsDevice(std::unique_ptr<TGPlatformDevice> platform)
    : platformDevice_(std::move(platform)) {
  Assert(gDevice == nullptr && platformDevice_ != nullptr);
  gDevice = this;
  platform_ = platformDevice_.get();
  Apply = true;
  for (auto& entry : stack_) entry = std::make_unique<TGDeviceState>();
}

TGGraphicsDevice::~TGGraphicsDevice() {
  if (gDevice == this) gDevice = nullptr;
}

void TGGraphicsDevice::PushState(TGStateMask mask) {
  ++pushCount_;
  if (depth_ >= kMaxDepth) throw EngineError("Stack overflow");
  TGDeviceState& entry = *stack_[depth_];
  entry.SetMask(mask);
  entry.CopyMasked(*this, mask);
  ++depth_;
}

void TGGraphicsDevice::PopState() {
  if (depth_ < 1) throw EngineError("Stack empty");
  --depth_;
  TGDeviceState& entry = *stack_[depth_];
  SetMask(entry.Mask());
  CopyMasked(entry, entry.Mask());
}

void TGGraphicsDevice::ResendState() {
  TGStateMask saved = Mask();
  Force = true;
  try {
    SetMask(smAll);
    CopyMasked(*this, smAll);
  } catch (...) {
    Force = false;
    SetMask(saved);
    throw;
  }
  Force = false;
  SetMask(saved);
}
