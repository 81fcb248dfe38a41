// The one rendering device: the shadow state that reaches the platform, the state stack, and
// the world-matrix operations every drawable uses.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/device_state.h"

inline constexpr TGNotificationTag ntBeforeReset{"BeforeReset"};
inline constexpr TGNotificationTag ntAfterReset{"AfterReset"};

// The device could not be made or used; Code says why (1: no compatible device).
class TGManagedTexturesStorage;
class TGSpriteBatch;
class TGDefaultPoolTextureLocker;
class TGSimpleTexture;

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

  // Sets the viewport to the client size, a projection of one unit per pixel with y growing
  // downwards, and sends every state.
  void Initialize(int32_t width, int32_t height, bool antialias, bool vsync);

  // The frame. BeginFrame is false while the device is lost (skip drawing then); a new frame
  // starts with an empty state stack, so one failed frame cannot poison the next.
  bool BeginFrame();
  void Clear() { ClearTo(ClearColor); }
  void ClearTo(TGColor color);
  void EndFrame();
  void Present();
  // Window or desktop full screen, where the frame is scaled to fit with the aspect kept and
  // black bars: the reset procedure with the new presentation, then a black clear.
  bool FullScreen() const { return !present_.Windowed; }
  void SetFullScreen(bool on) {
    if (on != FullScreen()) ToggleFullScreen();
  }
  void ToggleFullScreen();
  // Lost devices are reset here: textures are released, BeforeReset and AfterReset fire, and
  // every state is sent again.
  void ResetDevice();

  // Drawing from the current buffers; each call counts its primitives and one draw call.
  void DrawLines(int32_t count);
  void DrawTriangleStrip(int32_t count);
  void DrawTriangles(int32_t count);
  // VertexCount 0 means the vertex buffer's capacity.
  void DrawIndexedTriangles(int32_t startTriangle, int32_t count, int32_t vertexCount,
                            int32_t minIndex);
  void DrawLine(TGColor color, float x1, float y1, float x2, float y2);
  // Top, bottom, left and right edges.
  void DrawRect(TGColor color, float left, float top, float right, float bottom);
  void FillRect(TGColor color, float left, float top, float right, float bottom);
  void FillTriangle(TGColor color, TGVec2 a, TGVec2 b, TGVec2 c);

  // A buffer kept per vertex format that only grows; a stride other than the one it was
  // made with is the assertion error.
  TGVertexBuffer* SharedVertexBuffer(uint32_t format, int32_t count, int32_t stride);
  // At least `count` indices, rounded up to a multiple of 256.
  TGIndexBuffer* SharedIndexBuffer(int32_t count);
  // A 256 x 256 render target for drawing off screen (masks), made on first use and owned by
  // the device.
  TGSimpleTexture* ScratchTexture();

  TGManagedTexturesStorage& Storage() { return *storage_; }
  TGSpriteBatch& Batch() { return *batch_; }
  TGDefaultPoolTextureLocker& Locker() { return *locker_; }
  // A texture or buffer being freed: no state, saved or current, may keep naming it.
  void ForgetTexture(TGTexture* texture);
  void ForgetVertexBuffer(TGVertexBuffer* buffer);
  void ForgetIndexBuffer(TGIndexBuffer* buffer);

  // Saves the back buffer as the first free "screenshotNNNN.jpg" in `folder` (JPEG quality
  // 100) and logs "Saved screenshot <name>"; returns the name. Nothing with antialiasing.
  std::string Screenshot(const std::string& folder = {});
  // The first free "screenshot%04d.jpg" in `folder` (the last one when all are taken).
  static std::string NextScreenshotName(const std::string& folder);

  TGColor ClearColor = 0xFF808080;
  uint32_t TextureMemoryBudget = 0x2000000;
  int64_t VideoMemoryUsed = 0;
  int32_t Width = 0, Height = 0;
  bool InFrame() const { return inFrame_; }
  bool Lost() const { return lost_; }
  int32_t PolygonsDrawn() const { return polygons_; }
  int32_t DrawCalls() const { return drawCalls_; }
  float FramesPerSecond() const { return fps_; }
  const TGPresentParams& PresentParams() const { return present_; }
  // The millisecond clock the frame counter reads; tests replace it.
  std::function<int64_t()> Milliseconds;

 protected:
  // Draws the sprites queued so far, which were meant for the state about to change.
  void StateChanging() override;

 private:
  void Counted(int32_t primitives) {
    polygons_ += primitives;
    ++drawCalls_;
  }
  void ColoredShape(TGColor color, const float* xy, int vertices, TGPrimitive type,
                    int32_t primitives);

  std::unique_ptr<TGPlatformDevice> platformDevice_;
  std::array<std::unique_ptr<TGDeviceState>, kMaxDepth + 1> stack_;
  int depth_ = 0;
  int pushCount_ = 0;
  TGPresentParams present_;
  bool inFrame_ = false;
  bool lost_ = false;
  int32_t polygons_ = 0, drawCalls_ = 0;
  int64_t fpsStamp_ = 0;
  int32_t fpsFrames_ = 0;
  float fps_ = 0;
  std::unique_ptr<TGManagedTexturesStorage> storage_;
  TGSpriteBatch* batch_ = nullptr;
  std::unique_ptr<TGDefaultPoolTextureLocker> locker_;
  std::vector<TGVertexBuffer*> sharedVertexBuffers_;
  TGIndexBuffer* sharedIndexBuffer_ = nullptr;
  std::unique_ptr<TGSimpleTexture> scratchTexture_;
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
