// A platform device without pixels: it records every call it receives as a line of text, so
// tests can see exactly what the device logic sends.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/gfx/buffers.h"
#include "engine/gfx/platform_device.h"

class TGNullPlatformDevice : public TGPlatformDevice {
 public:
  void SetTransform(int which, const TGMatrix& m) override;
  void SetViewport(const TGViewport& v) override;
  void SetMaterial(const TGMaterial& m) override;
  void SetLight(int index, const TGLight& light) override;
  void EnableLight(int index, bool on) override;
  void SetRenderState(TGRenderState state, uint32_t value) override;
  void SetTexture(int stage, TGTexture* texture) override;
  void SetStageMode(int stage, TGStageMode mode) override;
  void SetTextureFilter(int stage, TGTextureFilter filter) override;
  void SetRenderTarget(TGTexture* target, TGObject* depthOwner) override;
  void SetVertexBuffer(TGVertexBuffer* buffer) override;
  void SetIndexBuffer(TGIndexBuffer* buffer) override;
  TGPlatformResult CreateTexture(int32_t width, int32_t height, TGTextureFormat format,
                                 bool renderTarget,
                                 std::unique_ptr<TGPlatformTexture>& texture) override;
  int32_t MaxTextureSize() override { return MaxTexture; }
  void SetTextureTransform(int stage, const TGMatrix& m) override;
  void SetTextureWrap(int stage, bool wrap) override;
  void SetTextureGeneration(int stage, const TGMatrix* m) override;
  std::unique_ptr<TGPlatformBuffer> CreateVertexBuffer(size_t bytes, uint32_t format,
                                                       bool readable) override;
  std::unique_ptr<TGPlatformBuffer> CreateIndexBuffer(size_t bytes, bool readable) override;
  TGPlatformResult TestCooperativeLevel() override { return Level; }
  TGPlatformResult Reset(const TGPresentParams& params) override;
  void BeginScene() override;
  void EndScene() override;
  TGPlatformResult Present() override;
  void Clear(TGColor color, float depth) override;
  void DrawPrimitive(TGPrimitive type, int32_t startVertex, int32_t primitiveCount) override;
  void DrawIndexedPrimitive(int32_t minIndex, int32_t vertexCount, int32_t startIndex,
                            int32_t primitiveCount) override;
  // A back buffer of the size last reset, filled with the last clear colour.
  void ReadBackBuffer(TGBitmap& bitmap) override;
  int32_t BackBufferWidth = 0, BackBufferHeight = 0;
  TGColor LastClear = 0;

  int32_t MaxTexture = 4096;
  // Texture creations still to refuse as out of video memory.
  int RefuseTextures = 0;
  int TexturesCreated = 0;
  TGMatrix TextureTransforms[6];
  bool TextureWraps[6] = {};
  std::optional<TGMatrix> TextureGenerations[6];
  // What the device answers; tests set it to simulate a lost display.
  TGPlatformResult Level = TGPlatformResult::Ok;
  TGPlatformResult PresentResult = TGPlatformResult::Ok;
  // Corners of the triangles drawn from position-colour-texture buffers (sprites).
  std::vector<TGColorTexVertex> SpriteVertices;
  // The vertices of every line drawn, as x1 y1 x2 y2, from position-only buffers.
  std::vector<std::array<float, 4>> Lines;

  // One line per call, such as "SetRenderState AlphaBlendEnable 1", while Record is set
  // (benchmarks turn it off to measure the engine rather than the recording).
  std::vector<std::string> Calls;
  bool Record = true;
  // The last matrix sent for each of projection, view and world.
  TGMatrix Transforms[3] = {TGMatrix::Identity(), TGMatrix::Identity(), TGMatrix::Identity()};
  // The last material sent.
  TGMaterial LastMaterial;
  TGVertexBuffer* CurrentVertexBuffer = nullptr;
};

// The pixels a null texture holds: 0xAARRGGBB, row by row.
class TGNullTexture : public TGPlatformTexture {
 public:
  // A new texture holds whatever the memory held, as on a real device.
  TGNullTexture(int32_t w, int32_t h)
      : Width(w), Height(h), Pixels(static_cast<size_t>(w) * h, 0xDEADBEEF) {}
  void Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
              int32_t pitch) override;
  void Clear() override {
    std::fill(Pixels.begin(), Pixels.end(), 0u);
    ++Clears;
  }
  int32_t Width, Height;
  std::vector<uint32_t> Pixels;
  int Uploads = 0;
  // The largest upload so far, in pixels, and how often the texture was cleared.
  int64_t LargestUpload = 0;
  int Clears = 0;
};

const char* RenderStateName(TGRenderState state);
