/*
 * Each call updates the public fields that tests read (transforms, material, clear colour, texture
 * stage arrays, back-buffer size) and, while Record is set, appends a formatted line to Calls.
 * Buffers are plain byte vectors, so DrawPrimitive can read back the vertices just drawn and
 * decode sprite corners and line ends from them. Textures keep their pixels in memory and count
 * uploads and clears. RefuseTextures, Level and PresentResult let a test change what the device
 * answers.
 */
#include "engine/gfx/null/null_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/buffers.h"

namespace {
// Plain memory standing in for a buffer on the device.
class NullBuffer : public TGPlatformBuffer {
 public:
  explicit NullBuffer(size_t bytes) : bytes_(bytes) {}
  // Returns the start of the buffer for any request that fits the size given at creation; the
  // second flag is ignored.
  void* Lock(size_t bytes, bool) override {
    Assert(bytes <= bytes_.size());
    return bytes_.data();
  }
  void Unlock() override {}
  std::vector<char> bytes_;
};
}  // namespace

const char* RenderStateName(TGRenderState state) {
  static constexpr const char* kNames[] = {"AlphaBlendEnable",
                                           "SrcBlend",
                                           "DestBlend",
                                           "AlphaTestEnable",
                                           "AlphaRef",
                                           "AlphaFunc",
                                           "CullMode",
                                           "ShadeMode",
                                           "ZEnable",
                                           "ZWriteEnable",
                                           "Lighting",
                                           "NormalizeNormals",
                                           "DiffuseMaterialSource",
                                           "AmbientMaterialSource",
                                           "SpecularMaterialSource",
                                           "PointSize",
                                           "MultisampleAntialias",
                                           "TextureFactor"};
  // Indexes the eighteen names by the enum's value, so their order must follow TGRenderState's
  // declaration.
  return kNames[static_cast<int>(state)];
}

void TGNullPlatformDevice::SetTransform(int which, const TGMatrix& m) {
  // which indexes the three-entry Transforms array, so it must be 0, 1 or 2; the matrix is stored
  // whether or not Record is set.
  Transforms[which] = m;
  if (Record) Calls.push_back(Format("SetTransform %d", which));
}

void TGNullPlatformDevice::SetViewport(const TGViewport& v) {
  if (Record)
    Calls.push_back(
        Format("SetViewport %d %d %d %d", v.Rect.Left, v.Rect.Top, v.Rect.Right, v.Rect.Bottom));
}

void TGNullPlatformDevice::SetMaterial(const TGMaterial& m) {
  LastMaterial = m;
  if (Record) Calls.push_back(Format("SetMaterial %X", m.Diffuse));
}

void TGNullPlatformDevice::SetLight(int index, const TGLight&) {
  if (Record) Calls.push_back(Format("SetLight %d", index));
}

void TGNullPlatformDevice::EnableLight(int index, bool on) {
  if (Record) Calls.push_back(Format("EnableLight %d %d", index, on ? 1 : 0));
}

void TGNullPlatformDevice::SetRenderState(TGRenderState state, uint32_t value) {
  if (Record) Calls.push_back(Format("SetRenderState %s %u", RenderStateName(state), value));
}

void TGNullPlatformDevice::SetTexture(int stage, TGTexture* texture) {
  if (Record) Calls.push_back(Format("SetTexture %d %s", stage, texture ? "texture" : "none"));
}

void TGNullPlatformDevice::SetStageMode(int stage, TGStageMode mode) {
  if (Record) Calls.push_back(Format("SetStageMode %d %d", stage, mode));
}

void TGNullPlatformDevice::SetTextureFilter(int stage, TGTextureFilter filter) {
  if (Record) Calls.push_back(Format("SetTextureFilter %d %d", stage, filter));
}

void TGNullPlatformDevice::SetRenderTarget(TGTexture* target, TGObject* depthOwner) {
  if (Record)
    Calls.push_back(Format("SetRenderTarget %s %s", target ? "texture" : "back buffer",
                           depthOwner ? "own depth" : "device depth"));
}

void TGNullPlatformDevice::SetVertexBuffer(TGVertexBuffer* buffer) {
  // Kept even when Record is off, because DrawPrimitive reads vertices back from the buffer bound
  // here.
  CurrentVertexBuffer = buffer;
  if (Record) Calls.push_back(Format("SetVertexBuffer %s", buffer ? "buffer" : "none"));
}

void TGNullPlatformDevice::SetIndexBuffer(TGIndexBuffer* buffer) {
  if (Record) Calls.push_back(Format("SetIndexBuffer %s", buffer ? "buffer" : "none"));
}

std::unique_ptr<TGPlatformBuffer> TGNullPlatformDevice::CreateVertexBuffer(size_t bytes, uint32_t,
                                                                           bool) {
  return std::make_unique<NullBuffer>(bytes);
}

std::unique_ptr<TGPlatformBuffer> TGNullPlatformDevice::CreateIndexBuffer(size_t bytes, bool) {
  return std::make_unique<NullBuffer>(bytes);
}

TGPlatformResult TGNullPlatformDevice::Reset(const TGPresentParams& params) {
  if (Record) Calls.push_back(Format("Reset %dx%d", params.Width, params.Height));
  BackBufferWidth = params.Width;
  BackBufferHeight = params.Height;
  // Sets Level back to Ok, so a test that simulated a lost display sees the device recover after
  // one reset.
  Level = TGPlatformResult::Ok;
  return TGPlatformResult::Ok;
}

void TGNullPlatformDevice::BeginScene() {
  if (Record) Calls.push_back("BeginScene");
}
void TGNullPlatformDevice::EndScene() {
  if (Record) Calls.push_back("EndScene");
}

TGPlatformResult TGNullPlatformDevice::Present() {
  if (Record) Calls.push_back("Present");
  return PresentResult;
}

void TGNullPlatformDevice::Clear(TGColor color, float) {
  // The depth value is dropped; ReadBackBuffer fills with this colour.
  LastClear = color;
  if (Record) Calls.push_back(Format("Clear %X", color));
}

void TGNullPlatformDevice::DrawPrimitive(TGPrimitive type, int32_t startVertex,
                                         int32_t primitiveCount) {
  static constexpr const char* kNames[] = {"LineList", "TriangleList", "TriangleStrip"};
  if (Record)
    Calls.push_back(Format("DrawPrimitive %s %d %d", kNames[static_cast<int>(type)], startVertex,
                           primitiveCount));
  // A triangle list from a position-colour-texture buffer copies its primitiveCount * 3 vertices
  // from startVertex on; with startVertex 6 and two triangles that is vertices 6 to 11. The cast
  // assumes the handle is a NullBuffer made by this device.
  if (Record && type == TGPrimitive::TriangleList && CurrentVertexBuffer &&
      CurrentVertexBuffer->Format() == vfPositionColorTex) {
    auto* buffer = static_cast<NullBuffer*>(CurrentVertexBuffer->Handle());
    for (int32_t i = 0; i < primitiveCount * 3; ++i) {
      TGColorTexVertex v;
      std::memcpy(&v, buffer->bytes_.data() + static_cast<size_t>(startVertex + i) * sizeof v,
                  sizeof v);
      SpriteVertices.push_back(v);
    }
  }
  if (Record && type == TGPrimitive::LineList && CurrentVertexBuffer &&
      CurrentVertexBuffer->Format() == vfPosition) {
    auto* buffer = static_cast<NullBuffer*>(CurrentVertexBuffer->Handle());
    for (int32_t i = 0; i < primitiveCount; ++i) {
      float v[6];
      std::memcpy(v, buffer->bytes_.data() + static_cast<size_t>(startVertex + 2 * i) * 12, 24);
      Lines.push_back({v[0], v[1], v[3], v[4]});
    }
  }
}

void TGNullPlatformDevice::DrawIndexedPrimitive(int32_t minIndex, int32_t vertexCount,
                                                int32_t startIndex, int32_t primitiveCount) {
  if (Record)
    Calls.push_back(Format("DrawIndexedPrimitive %d %d %d %d", minIndex, vertexCount, startIndex,
                           primitiveCount));
}

TGPlatformResult TGNullPlatformDevice::CreateTexture(int32_t width, int32_t height, TGTextureFormat,
                                                     bool,
                                                     std::unique_ptr<TGPlatformTexture>& texture) {
  // A refusal uses up one of RefuseTextures before anything else, so it is neither counted nor
  // logged and leaves the caller's pointer as it was; with RefuseTextures 2 the first two calls
  // fail and the third succeeds.
  if (RefuseTextures > 0) {
    --RefuseTextures;
    return TGPlatformResult::OutOfVideoMemory;
  }
  ++TexturesCreated;
  if (Record) Calls.push_back(Format("CreateTexture %dx%d", width, height));
  texture = std::make_unique<TGNullTexture>(width, height);
  return TGPlatformResult::Ok;
}

void TGNullPlatformDevice::SetTextureTransform(int stage, const TGMatrix& m) {
  // Stored but not logged; stage indexes the six-entry stage arrays, so it must be 0 to 5.
  TextureTransforms[stage] = m;
}

void TGNullPlatformDevice::SetTextureGeneration(int stage, const TGMatrix* m) {
  // Copies the matrix when one is given; a null pointer empties the slot.
  TextureGenerations[stage] = m ? std::optional<TGMatrix>(*m) : std::nullopt;
  if (Record) Calls.push_back(Format("SetTextureGeneration %d %s", stage, m ? "on" : "off"));
}

void TGNullPlatformDevice::SetTextureWrap(int stage, bool wrap) {
  TextureWraps[stage] = wrap;
}

void TGNullTexture::Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
                           int32_t pitch) {
  // pitch is the byte distance between source rows, while destination rows are Width pixels apart
  // and only w * 4 bytes are copied per row. A 2 x 2 upload at (3, 1) into an 8-wide texture
  // writes Pixels[11..12] and Pixels[19..20].
  Assert(x >= 0 && y >= 0 && x + w <= Width && y + h <= Height);
  ++Uploads;
  LargestUpload = std::max(LargestUpload, int64_t{w} * h);
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(&Pixels[static_cast<size_t>(y + row) * Width + x],
                static_cast<const char*>(pixels) + static_cast<size_t>(row) * pitch,
                static_cast<size_t>(w) * 4);
}

void TGNullPlatformDevice::ReadBackBuffer(TGBitmap& bitmap) {
  bitmap.SetSize(BackBufferWidth, BackBufferHeight);
  // Nothing is filled when the bitmap is empty after SetSize.
  if (bitmap.IsEmpty()) return;
  // Alpha is forced to 255 whatever the clear colour carried; every pixel gets this same value in
  // the machine's byte order.
  uint32_t c = LastClear | 0xFF000000;
  uint8_t* p = bitmap.PixelsForWriting();
  for (int64_t i = 0; i < int64_t{BackBufferWidth} * BackBufferHeight; ++i)
    std::memcpy(p + i * 4, &c, 4);
}
