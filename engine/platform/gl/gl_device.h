// The graphics device's platform layer on OpenGL 3.3 core. The game draws into a frame of its
// own size (an offscreen framebuffer, top row first) through one small shader that does what
// the engine asks of the fixed-function states; Present scales that frame into the window with
// the aspect kept and black bars, then swaps.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/gfx/platform_device.h"

class TGControl;
class TGSDLWindow;

class TGGLPlatformDevice final : public TGPlatformDevice {
 public:
  // Draws on the window's GL context, which must be current. Without a usable GL 3.3 core
  // context: EGraphicsDevice "No compatible display devices found." (code 1).
  explicit TGGLPlatformDevice(TGSDLWindow& window);
  ~TGGLPlatformDevice() override;

  void SetTransform(int which, const TGMatrix& m) override;
  void SetViewport(const TGViewport& v) override;
  void SetMaterial(const TGMaterial& m) override;
  // Lighting is not drawn (the game never lights); lights are only kept.
  void SetLight(int index, const TGLight& light) override;
  void EnableLight(int index, bool on) override;
  void SetRenderState(TGRenderState state, uint32_t value) override;
  void SetTexture(int stage, TGTexture* texture) override;
  void SetStageMode(int stage, TGStageMode mode) override;
  void SetTextureFilter(int stage, TGTextureFilter filter) override;
  // Samples stage 0 at the nearest texel while set: a software rasteriser spends a good part
  // of its time on the four texels of linear filtering.
  void SetTexelsOnPixels(bool on) override;
  void SetRenderTarget(TGTexture* target, TGObject* depthOwner) override;
  void SetVertexBuffer(TGVertexBuffer* buffer) override;
  void SetIndexBuffer(TGIndexBuffer* buffer) override;
  // Every format is held as RGBA8; out of memory is OutOfVideoMemory.
  TGPlatformResult CreateTexture(int32_t width, int32_t height, TGTextureFormat format,
                                 bool renderTarget,
                                 std::unique_ptr<TGPlatformTexture>& texture) override;
  int32_t MaxTextureSize() override;
  void SetTextureTransform(int stage, const TGMatrix& m) override;
  void SetTextureWrap(int stage, bool wrap) override;
  void SetTextureGeneration(int stage, const TGMatrix* m) override;
  std::unique_ptr<TGPlatformBuffer> CreateVertexBuffer(size_t bytes, uint32_t format,
                                                       bool readable) override;
  std::unique_ptr<TGPlatformBuffer> CreateIndexBuffer(size_t bytes, bool readable) override;
  // GL never loses its device: this answers `Level`.
  TGPlatformResult TestCooperativeLevel() override { return Level; }
  // Makes the frame of the given size and switches the window to desktop full screen or
  // back; a display that refuses the switch leaves the window as it was.
  TGPlatformResult Reset(const TGPresentParams& params) override;
  void BeginScene() override;
  void EndScene() override;
  TGPlatformResult Present() override;
  void Clear(TGColor color, float depth) override;
  void DrawPrimitive(TGPrimitive type, int32_t startVertex, int32_t primitiveCount) override;
  void DrawIndexedPrimitive(int32_t minIndex, int32_t vertexCount, int32_t startIndex,
                            int32_t primitiveCount) override;
  void ReadBackBuffer(TGBitmap& bitmap) override;

  // Present without the swap: the frame scaled into the window's back buffer.
  void BlitToWindow();
  // The window's back buffer as it is now, top row first (what BlitToWindow left there).
  void ReadWindow(TGBitmap& bitmap);

  // Waits until GL has drawn everything asked of it (for measuring).
  void Finish();

  // What TestCooperativeLevel answers; Reset sets it back to Ok. Tests simulate a lost
  // display with it.
  TGPlatformResult Level = TGPlatformResult::Ok;

  // A frame (BeginScene to EndScene) that would draw exactly the pixels of the frame drawn
  // last is not drawn again: the frame keeps them, and Present shows them. Off, every frame
  // is drawn as it comes. FramesReused counts the frames not drawn again.
  bool ReuseFrames = true;
  int64_t FramesReused() const;

  struct TGState;

 private:
  std::unique_ptr<TGState> s_;
};

// OpenGL objects (textures, buffers, framebuffers, programs, ...) made by this layer and not
// deleted yet, over every device. Zero once every device and everything drawn with it is
// gone; a device freed while some remain reports them on stderr.
int64_t LiveGLObjects();

// The OpenGL device for an application's control, which must be the SDL window; anything
// else has no GL context: EGraphicsDevice "No compatible display devices found." (code 1).
std::unique_ptr<TGPlatformDevice> CreateGLPlatformDevice(TGControl* control);
