/*
 * Owns the single graphics device the engine reaches through GraphicsDevice(): the platform
 * device, the sprite batch, texture storage and locker, and shared vertex, index and scratch
 * buffers, all released before the platform. Device state is saved and restored by mask on a fixed
 * stack of preallocated entries, and StateChanging flushes queued sprites before a change. A frame
 * runs BeginFrame, drawing, EndFrame, then Present; a lost device sets lost_, and ResetDevice
 * releases textures, notifies ntBeforeReset and ntAfterReset around the platform reset, and
 * resends all state. The Forget methods drop a freed texture or buffer from the current state and
 * every saved entry.
 */
#include "engine/gfx/graphics_device.h"

#include <chrono>
#include <cstring>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/gfx/texture.h"

namespace {
// Set by the constructor and cleared by the destructor; the constructor asserts no other device
// exists.
TGGraphicsDevice* gDevice = nullptr;

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  // A monotonic clock, so frame-rate timing does not jump with wall-clock changes.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

const char* PlatformResultName(TGPlatformResult result) {
  // Gives the text thrown in EngineError; a value outside the listed cases falls through to the
  // last name.
  switch (result) {
    case TGPlatformResult::Ok:
      return "D3DERR_OK";
    case TGPlatformResult::DeviceLost:
      return "D3DERR_DEVICELOST";
    case TGPlatformResult::DeviceNotReset:
      return "D3DERR_DEVICENOTRESET";
    case TGPlatformResult::OutOfVideoMemory:
      return "D3DERR_OUTOFVIDEOMEMORY";
    case TGPlatformResult::OutOfMemory:
      return "E_OUTOFMEMORY";
    case TGPlatformResult::InvalidCall:
      return "D3DERR_INVALIDCALL";
    case TGPlatformResult::DriverInternalError:
      return "D3DERR_DRIVERINTERNALERROR";
  }
  return "D3DERR_INVALIDCALL";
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
  // Every entry is allocated up front, so PushState only copies.
  for (auto& entry : stack_) entry = std::make_unique<TGDeviceState>();
  Milliseconds = SteadyMilliseconds;
  storage_ = std::make_unique<TGManagedTexturesStorage>();
  locker_ = std::make_unique<TGDefaultPoolTextureLocker>();
  batch_ = new TGSpriteBatch(this);
}

TGGraphicsDevice::~TGGraphicsDevice() {
  // Pages and buffers give their memory back to the platform before the platform goes.
  scratchTexture_.reset();
  delete batch_;
  batch_ = nullptr;
  storage_.reset();
  locker_.reset();
  for (TGVertexBuffer* vb : sharedVertexBuffers_) delete vb;
  sharedVertexBuffers_.clear();
  delete sharedIndexBuffer_;
  sharedIndexBuffer_ = nullptr;
  platformDevice_.reset();
  if (gDevice == this) gDevice = nullptr;
}

void TGGraphicsDevice::PushState(TGStateMask mask) {
  // Counted before the depth check, so a push that throws is counted too.
  ++pushCount_;
  // kMaxDepth pushes fit; the next one throws with depth_ unchanged.
  if (depth_ >= kMaxDepth) throw EngineError("Stack overflow");
  TGDeviceState& entry = *stack_[depth_];
  entry.SetMask(mask);
  // Only the masked parts of the current state are saved into the entry.
  entry.CopyMasked(*this, mask);
  ++depth_;
}

void TGGraphicsDevice::PopState() {
  if (depth_ < 1) throw EngineError("Stack empty");
  // The entry stays on the stack while it is copied back: a state change may draw queued
  // sprites, which pushes and pops above it.
  TGDeviceState& entry = *stack_[depth_ - 1];
  SetMask(entry.Mask());
  CopyMasked(entry, entry.Mask());
  // A throw from CopyMasked leaves depth_ and the entry as they were.
  --depth_;
}

void TGGraphicsDevice::ResendState() {
  TGStateMask saved = Mask();
  Force = true;
  try {
    SetMask(smAll);
    // Copies the whole state onto itself while Force is set; Force and the mask are put back
    // afterwards, also on a throw.
    CopyMasked(*this, smAll);
  } catch (...) {
    Force = false;
    SetMask(saved);
    throw;
  }
  Force = false;
  SetMask(saved);
}

void TGGraphicsDevice::Initialize(int32_t width, int32_t height, bool antialias, bool vsync) {
  Width = width;
  Height = height;
  present_ = TGPresentParams{width, height, true, vsync, antialias};
  SetViewport({{0, 0, width, height}, 0, 1});
  SetCurrentMatrix(mtProjection);
  MultiplyOrtho(0, static_cast<float>(width), static_cast<float>(height), 0, 0, 1);
  // The ortho goes into the projection matrix; world is made current again so later matrix calls
  // go there.
  SetCurrentMatrix(mtWorld);
  ResetDevice();
}

void TGGraphicsDevice::ResetDevice() {
  TGPlatformResult level = platformDevice_->TestCooperativeLevel();
  if (level == TGPlatformResult::DeviceLost) return;  // not yet: the next frame tries again
  // Storage and locker give up their platform resources before the reset.
  storage_->ReleaseAll();
  locker_->Release();
  Notify(&ntBeforeReset);
  present_.Width = Width;
  present_.Height = Height;
  TGPlatformResult r = platformDevice_->Reset(present_);
  // A failed reset throws before ntAfterReset, ResendState and clearing lost_.
  if (r != TGPlatformResult::Ok) throw EngineError(PlatformResultName(r));
  Notify(&ntAfterReset);
  ResendState();
  lost_ = false;
}

void TGGraphicsDevice::ToggleFullScreen() {
  present_.Windowed = !present_.Windowed;
  ResetDevice();
  ClearTo(0xFF000000);
}

bool TGGraphicsDevice::BeginFrame() {
  // A second call inside a frame does nothing and reports success.
  if (inFrame_) return true;
  polygons_ = drawCalls_ = 0;
  TGPlatformResult level = platformDevice_->TestCooperativeLevel();
  if (level != TGPlatformResult::Ok) {
    lost_ = true;
    if (level == TGPlatformResult::DeviceNotReset) {
      // Only DeviceNotReset is reset here; any other failure, or a reset that still leaves the
      // device not ready, returns false with no scene begun.
      ResetDevice();
      level = platformDevice_->TestCooperativeLevel();
    }
    if (level != TGPlatformResult::Ok) {
      lost_ = true;
      return false;
    }
  }
  lost_ = false;
  // A frame that failed half way may have left entries on the stack.
  depth_ = 0;
  pushCount_ = 0;
  platformDevice_->BeginScene();
  inFrame_ = true;
  return true;
}

void TGGraphicsDevice::ClearTo(TGColor color) {
  platformDevice_->Clear(color, 1.0f);
}

void TGGraphicsDevice::EndFrame() {
  if (inFrame_) {
    inFrame_ = false;
    platformDevice_->EndScene();
  }
  int64_t now = Milliseconds();
  // Recomputed at most about three times a second. Example: 20 frames over 400 ms give 20 / 400 *
  // 1000 = 50 fps.
  if (now - fpsStamp_ > 333) {
    fps_ = static_cast<float>(fpsFrames_) / static_cast<float>(now - fpsStamp_) * 1000.0f;
    fpsStamp_ = now;
    fpsFrames_ = 0;
  }
  // Counted after the check, so the frame ending now starts the next window.
  ++fpsFrames_;
}

void TGGraphicsDevice::Present() {
  // A device needing a reset skips presenting; BeginFrame resets it on the next frame.
  if (platformDevice_->TestCooperativeLevel() == TGPlatformResult::DeviceNotReset) {
    lost_ = true;
    return;
  }
  TGPlatformResult r = platformDevice_->Present();
  if (r == TGPlatformResult::DeviceLost || r == TGPlatformResult::DeviceNotReset) {
    lost_ = true;
    return;
  }
  // Loss only sets lost_; every other failure throws.
  if (r != TGPlatformResult::Ok) throw EngineError(PlatformResultName(r));
}

void TGGraphicsDevice::DrawLines(int32_t count) {
  platformDevice_->DrawPrimitive(TGPrimitive::LineList, 0, count);
  Counted(count);
}

void TGGraphicsDevice::DrawTriangleStrip(int32_t count) {
  platformDevice_->DrawPrimitive(TGPrimitive::TriangleStrip, 0, count);
  Counted(count);
}

void TGGraphicsDevice::DrawTriangles(int32_t count) {
  platformDevice_->DrawPrimitive(TGPrimitive::TriangleList, 0, count);
  Counted(count);
}

void TGGraphicsDevice::DrawIndexedTriangles(int32_t startTriangle, int32_t count,
                                            int32_t vertexCount, int32_t minIndex) {
  // A vertex count of 0 means the capacity of the bound vertex buffer, when there is one.
  if (vertexCount == 0 && VertexBuffer()) vertexCount = VertexBuffer()->Capacity();
  // The start index is three per triangle, as in a triangle list.
  platformDevice_->DrawIndexedPrimitive(minIndex, vertexCount, startTriangle * 3, count);
  Counted(count);
}

void TGGraphicsDevice::ColoredShape(TGColor color, const float* xy, int vertices, TGPrimitive type,
                                    int32_t primitives) {
  // Stage 0 and the vertex buffer are restored when the guard leaves, also on a throw.
  TGStateGuard guard(smStage0 | smVertexBuffer);
  // The colour goes in as the texture factor, already multiplied by the device colour.
  SetTextureFactor(ModulateColor(Color(), color));
  SetStageMode(0, 5);
  TGVertexBuffer* vb = SharedVertexBuffer(vfPosition, vertices, VertexStride(vfPosition));
  auto* p = static_cast<float*>(vb->Lock(vertices, lmWrite));
  for (int i = 0; i < vertices; ++i) {
    p[i * 3] = xy[i * 2];
    p[i * 3 + 1] = xy[i * 2 + 1];
    // Each 2D point is widened to x, y, 0 for the position-only format.
    p[i * 3 + 2] = 0;
  }
  vb->Unlock();
  SetVertexBuffer(vb);
  platformDevice_->DrawPrimitive(type, 0, primitives);
  Counted(primitives);
}

void TGGraphicsDevice::DrawLine(TGColor color, float x1, float y1, float x2, float y2) {
  const float xy[] = {x1, y1, x2, y2};
  ColoredShape(color, xy, 2, TGPrimitive::LineList, 1);
}

void TGGraphicsDevice::DrawRect(TGColor color, float left, float top, float right, float bottom) {
  // Four separate one-line draws, each through its own ColoredShape.
  DrawLine(color, left, top, right, top);
  DrawLine(color, left, bottom, right, bottom);
  DrawLine(color, left, top, left, bottom);
  DrawLine(color, right, top, right, bottom);
}

void TGGraphicsDevice::FillRect(TGColor color, float left, float top, float right, float bottom) {
  // Strip order bottom-left, bottom-right, top-left, top-right gives two triangles covering the
  // rectangle.
  const float xy[] = {left, bottom, right, bottom, left, top, right, top};
  ColoredShape(color, xy, 4, TGPrimitive::TriangleStrip, 2);
}

void TGGraphicsDevice::FillTriangle(TGColor color, TGVec2 a, TGVec2 b, TGVec2 c) {
  const float xy[] = {a.x, a.y, b.x, b.y, c.x, c.y};
  ColoredShape(color, xy, 3, TGPrimitive::TriangleList, 1);
}

TGVertexBuffer* TGGraphicsDevice::SharedVertexBuffer(uint32_t format, int32_t count,
                                                     int32_t stride) {
  for (TGVertexBuffer* vb : sharedVertexBuffers_) {
    if (vb->Format() != format) continue;
    // One shared buffer per format, so a format must always come with the same stride.
    Assert(vb->Stride() == stride);
    // Grown in place: saved states may still name this buffer.
    if (vb->Capacity() < count) vb->SetCapacity(count);
    return vb;
  }
  auto* vb = new TGVertexBuffer(this, count, format);
  vb->SetStride(stride);
  sharedVertexBuffers_.push_back(vb);
  return vb;
}

TGIndexBuffer* TGGraphicsDevice::SharedIndexBuffer(int32_t count) {
  // Rounds up to a multiple of 256: 1 gives 256 and 257 gives 512. The buffer only grows.
  int32_t rounded = (count + 255) / 256 * 256;
  if (!sharedIndexBuffer_)
    sharedIndexBuffer_ = new TGIndexBuffer(this, rounded);
  else if (sharedIndexBuffer_->Capacity() < rounded)
    sharedIndexBuffer_->SetCapacity(rounded);
  return sharedIndexBuffer_;
}

TGSimpleTexture* TGGraphicsDevice::ScratchTexture() {
  if (!scratchTexture_) {
    // Made once on first use, 256 by 256, as a render target, and kept until the device goes.
    auto texture = std::make_unique<TGSimpleTexture>(nullptr, 256, 256);
    texture->SetRenderTarget(true);
    scratchTexture_ = std::move(texture);
  }
  return scratchTexture_.get();
}

std::string TGGraphicsDevice::NextScreenshotName(const std::string& folder) {
  std::string name;
  // Tries screenshot0000.jpg to screenshot9999.jpg; when all exist the last name is returned
  // anyway.
  for (int n = 0; n <= 9999; ++n) {
    name = Format("screenshot%.4d.jpg", n);
    if (!FileExists(folder.empty() ? name : JoinPath(folder, name))) break;
  }
  return folder.empty() ? name : JoinPath(folder, name);
}

void TGGraphicsDevice::ForgetTexture(TGTexture* texture) {
  ForgetObject(texture, nullptr, nullptr);
  // Every stack entry is scrubbed, not only those below depth_, so no later PopState brings back a
  // freed object.
  for (auto& entry : stack_) entry->ForgetObject(texture, nullptr, nullptr);
}

void TGGraphicsDevice::ForgetVertexBuffer(TGVertexBuffer* buffer) {
  ForgetObject(nullptr, buffer, nullptr);
  for (auto& entry : stack_) entry->ForgetObject(nullptr, buffer, nullptr);
}

void TGGraphicsDevice::ForgetIndexBuffer(TGIndexBuffer* buffer) {
  ForgetObject(nullptr, nullptr, buffer);
  for (auto& entry : stack_) entry->ForgetObject(nullptr, nullptr, buffer);
}

TGManagedTexturesStorage& TextureStorage() {
  return GraphicsDevice()->Storage();
}
TGDefaultPoolTextureLocker& TextureLocker() {
  return GraphicsDevice()->Locker();
}

std::string TGGraphicsDevice::Screenshot(const std::string& folder) {
  // With antialiasing on, nothing is saved and the empty name is returned.
  if (present_.Antialias) return {};
  std::string name = NextScreenshotName(folder);
  TGBitmap shot;
  platformDevice_->ReadBackBuffer(shot);
  shot.SaveToFile(name, 100);
  Log("Saved screenshot " + ExtractFileName(name));
  return name;
}

void TGGraphicsDevice::StateChanging() {
  // The Flushing check keeps the state changes a flush makes from starting another flush.
  if (batch_ && batch_->Queued() > 0 && !batch_->Flushing()) batch_->Flush();
}
