// The thin platform layer the graphics device's logic is written against. The device keeps a
// shadow of every state and calls these only when a value really changes; one implementation
// drives OpenGL, another records the calls for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/math.h"
#include "engine/gfx/matrix.h"

class TGObject;
class TGBitmap;
class TGTexture;
class TGVertexBuffer;
class TGIndexBuffer;

// 0 keep (never sent), 1 opaque, 2 alpha, 3 one / destination alpha, 4 multiply, 5 additive.
using TGBlending = uint8_t;
inline constexpr TGBlending blKeep = 0, blOpaque = 1, blAlpha = 2, blOneDestAlpha = 3,
                            blMultiply = 4, blAdditive = 5;

// 0 keep (never sent), 1 linear, 2 nearest point.
using TGTextureFilter = uint8_t;
inline constexpr TGTextureFilter tfKeep = 0, tfLinear = 1, tfPoint = 2;

// Texture stage modes: what a stage makes of colour and alpha ("current" is the previous
// stage's result, the vertex colour for stage 0).
//   0 disabled, 1 texture, 2 vertex colour, 3 texture x current, 4 texture x texture factor,
//   5 texture factor, 6 colour from the vertex with alpha texture x current.
using TGStageMode = uint8_t;

// Comparison codes (alpha function): 1 never, 2 less, 3 equal, 4 less or equal, 5 greater,
// 6 not equal, 7 greater or equal, 8 always.
inline constexpr uint8_t cmpNever = 1, cmpLess = 2, cmpEqual = 3, cmpLessEqual = 4, cmpGreater = 5,
                         cmpNotEqual = 6, cmpGreaterEqual = 7, cmpAlways = 8;
// Cull codes: 1 none, 2 clockwise, 3 counter-clockwise. Shade codes: 1 flat, 2 smooth.
inline constexpr uint8_t cullNone = 1, cullCW = 2, cullCCW = 3;
inline constexpr uint8_t shadeFlat = 1, shadeGouraud = 2;

enum class TGBlendFactor : uint8_t { Zero, One, SrcColor, SrcAlpha, InvSrcAlpha, DestAlpha };

enum class TGRenderState : uint8_t {
  AlphaBlendEnable,
  SrcBlend,
  DestBlend,
  AlphaTestEnable,
  AlphaRef,
  AlphaFunc,
  CullMode,
  ShadeMode,
  ZEnable,
  ZWriteEnable,
  Lighting,
  NormalizeNormals,
  DiffuseMaterialSource,
  AmbientMaterialSource,
  SpecularMaterialSource,
  PointSize,  // the value is the single's bit pattern
  MultisampleAntialias,
  TextureFactor,
};

struct TGViewport {
  TGRect Rect;
  float MinZ = 0, MaxZ = 1;
  friend bool operator==(const TGViewport&, const TGViewport&) = default;
};

struct TGMaterial {
  TGColor Diffuse = 0xFFFFFFFF, Ambient = 0, Specular = 0, Emissive = 0;
  float Power = 0;
  friend bool operator==(const TGMaterial&, const TGMaterial&) = default;
};

struct TGLight {
  uint8_t Type = 3;  // 1 point, 2 spot, 3 directional
  TGColor Diffuse = 0x00FFFFFF, Specular = 0, Ambient = 0;
  TGVec3 Position{0, 0, 0}, Direction{0, 0, 1};
  float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0,
        Phi = 0;
  friend bool operator==(const TGLight&, const TGLight&) = default;
};

// Which matrix: 0 projection, 1 view, 2 world.
inline constexpr int mtProjection = 0, mtView = 1, mtWorld = 2;

// What the platform answers about the display device.
enum class TGPlatformResult : uint8_t {
  Ok,
  DeviceLost,      // unusable, and not yet ready to be reset
  DeviceNotReset,  // lost, and ready to be reset
  OutOfVideoMemory,
  OutOfMemory,
  InvalidCall,
  DriverInternalError,
};

// The name an unexpected result is reported with.
const char* PlatformResultName(TGPlatformResult result);

enum class TGPrimitive : uint8_t { LineList, TriangleList, TriangleStrip };

// How the back buffer is presented.
struct TGPresentParams {
  int32_t Width = 0, Height = 0;
  bool Windowed = true;
  bool VSync = false;
  bool Antialias = false;
};

// Pixel formats of textures, in the order they are tried.
enum class TGTextureFormat : uint8_t { A8R8G8B8, A4R4G4B4, A1R5G5B5 };

// A texture in video memory.
class TGPlatformTexture {
 public:
  virtual ~TGPlatformTexture() = default;
  // Copies a w x h block of 0xAARRGGBB pixels (rows `pitch` bytes apart) to (x, y).
  virtual void Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
                      int32_t pitch) = 0;
  // Makes every pixel transparent black, on the device.
  virtual void Clear() = 0;
};

// Memory of a vertex or index buffer on the platform.
class TGPlatformBuffer {
 public:
  virtual ~TGPlatformBuffer() = default;
  // The first `bytes` bytes, for reading or writing until Unlock.
  virtual void* Lock(size_t bytes, bool readOnly) = 0;
  virtual void Unlock() = 0;
};

class TGPlatformDevice {
 public:
  virtual ~TGPlatformDevice() = default;
  virtual void SetTransform(int which, const TGMatrix& m) = 0;
  virtual void SetViewport(const TGViewport& v) = 0;
  virtual void SetMaterial(const TGMaterial& m) = 0;
  virtual void SetLight(int index, const TGLight& light) = 0;
  virtual void EnableLight(int index, bool on) = 0;
  virtual void SetRenderState(TGRenderState state, uint32_t value) = 0;
  virtual void SetTexture(int stage, TGTexture* texture) = 0;
  virtual void SetStageMode(int stage, TGStageMode mode) = 0;
  virtual void SetTextureFilter(int stage, TGTextureFilter filter) = 0;
  // While set, the draws map stage 0's texels one to one onto whole pixels, so that each
  // pixel centre meets a texel centre: linear filtering takes that texel alone there, and a
  // device may sample the nearest texel instead, which gives the same pixels for less work.
  // A hint, not a state: the caller clears it after its draw.
  virtual void SetTexelsOnPixels(bool) {}
  // None stands for the back buffer and the device's own depth buffer.
  virtual void SetRenderTarget(TGTexture* target, TGObject* depthOwner) = 0;
  virtual void SetVertexBuffer(TGVertexBuffer* buffer) = 0;
  virtual void SetIndexBuffer(TGIndexBuffer* buffer) = 0;

  // A texture, or the reason there is none (out of memory, or the format is not supported).
  virtual TGPlatformResult CreateTexture(int32_t width, int32_t height, TGTextureFormat format,
                                         bool renderTarget,
                                         std::unique_ptr<TGPlatformTexture>& texture) = 0;
  // The largest texture side the device takes.
  virtual int32_t MaxTextureSize() = 0;
  // The texture-coordinate matrix of a stage (coordinates 0..1 address the picture) and
  // whether coordinates wrap (else they clamp).
  virtual void SetTextureTransform(int stage, const TGMatrix& m) = 0;
  virtual void SetTextureWrap(int stage, bool wrap) = 0;
  // Takes a stage's texture coordinates from each vertex's camera-space position (world and
  // view applied), carried through the affine `m`, instead of from the vertex; none turns it
  // off. The stage's texture matrix applies after. Masks map the screen onto a texture so.
  virtual void SetTextureGeneration(int stage, const TGMatrix* m) = 0;

  virtual std::unique_ptr<TGPlatformBuffer> CreateVertexBuffer(size_t bytes, uint32_t format,
                                                               bool readable) = 0;
  virtual std::unique_ptr<TGPlatformBuffer> CreateIndexBuffer(size_t bytes, bool readable) = 0;

  // Frames.
  virtual TGPlatformResult TestCooperativeLevel() = 0;
  virtual TGPlatformResult Reset(const TGPresentParams& params) = 0;
  virtual void BeginScene() = 0;
  virtual void EndScene() = 0;
  virtual TGPlatformResult Present() = 0;
  // Colour and depth of the viewport.
  virtual void Clear(TGColor color, float depth) = 0;
  virtual void DrawPrimitive(TGPrimitive type, int32_t startVertex, int32_t primitiveCount) = 0;
  virtual void DrawIndexedPrimitive(int32_t minIndex, int32_t vertexCount, int32_t startIndex,
                                    int32_t primitiveCount) = 0;
  // The back buffer's pixels (the frame as drawn, before any scaling to the window), opaque.
  virtual void ReadBackBuffer(TGBitmap& bitmap) = 0;
};
