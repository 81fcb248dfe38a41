// The one rendering device: the shadow state that reaches the platform, the state stack, and
// the world-matrix operations every drawable uses.
#pragma once

#include <array>
#include <memory>

#include "engine/core/error.h"
#include "engine/gfx/device_state.h"

inline constexpr TGNotificationTag ntBeforeReset{"BeforeReset"};
inline constexpr TGNotificationTag ntAfterReset{"AfterReset"};

// The device could not be made or used; Code says why (1: no compatible device).
class EGraphicsDevice : public EGException {
 public:
  EGraphicsDevice(std::string message, int code,
                  TGSourceLocation where = TGSourceLocation::current())
      : EGException(std::move(message), where), Code(code) {}
  int Code;
};

class TGGraphicsDevice : public TGDeviceState {
 public:
  // At most one device exists; a second is the assertion error. It talks to `platform`.
  explicit TGGraphicsDevice(std::unique_ptr<TGPlatformDevice> platform);
  ~TGGraphicsDevice() override;

  TGPlatformDevice& Platform() { return *platformDevice_; }

  // The state stack: at most 50 saved entries.
  static constexpr int kMaxDepth = 50;
  // Saves the groups of `mask`; "Stack overflow" past the limit.
  void PushState(TGStateMask mask);
  void PushCategory(int bit) { PushState(static_cast<TGStateMask>(1u << bit)); }
  // Restores the last saved groups through the setters; "Stack empty" without a push.
  void PopState();
  int StackDepth() const { return depth_; }
  // Pushes this frame (BeginFrame zeroes it).
  int PushCount() const { return pushCount_; }

  // The matrix current matrix selects.
  const TGMatrix& GetWorld() const { return Matrix(CurrentMatrix()); }
  void SetWorld(const TGMatrix& m) { SetMatrix(CurrentMatrix(), m); }
  void ResetWorld() { SetWorld(TGMatrix::Identity()); }
  // world = m * world: `m` applies first.
  void MultiplyWorld(const TGMatrix& m) { SetWorld(m * GetWorld()); }
  // world = world * m.
  void PostMultiplyWorld(const TGMatrix& m) { SetWorld(GetWorld() * m); }
  void Translate(TGVec3 v) { MultiplyWorld(MatrixTranslation(v.x, v.y, v.z)); }
  void MultiplyOrtho(float l, float r, float b, float t, float zn, float zf) {
    MultiplyWorld(MatrixOrthoOffCenterRH(l, r, b, t, zn, zf));
  }

  // Sends the whole shadow again, as after a reset.
  void ResendState();

 protected:
  // For the frame: a new frame starts with an empty stack.
  void ResetStack() {
    depth_ = 0;
    pushCount_ = 0;
  }

 private:
  std::unique_ptr<TGPlatformDevice> platformDevice_;
  std::array<std::unique_ptr<TGDeviceState>, kMaxDepth + 1> stack_;
  int depth_ = 0;
  int pushCount_ = 0;
};

// The device, or none before it is made.
TGGraphicsDevice* GraphicsDevice();

// Pushes on construction and pops on destruction, so an exception passing through a draw
// leaves the stack balanced.
class TGStateGuard {
 public:
  explicit TGStateGuard(TGStateMask mask) : device_(*GraphicsDevice()) { device_.PushState(mask); }
  ~TGStateGuard() {
    try {
      device_.PopState();
    } catch (const EGException&) {
      // Only a stack already emptied by a new frame gets here; there is nothing to restore.
    }
  }
  TGStateGuard(const TGStateGuard&) = delete;
  TGStateGuard& operator=(const TGStateGuard&) = delete;

 private:
  TGGraphicsDevice& device_;
};
