#include "engine/gfx/null/null_device.h"

#include "engine/core/text.h"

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
  return kNames[static_cast<int>(state)];
}

void TGNullPlatformDevice::SetTransform(int which, const TGMatrix& m) {
  Transforms[which] = m;
  Calls.push_back(Format("SetTransform %d", which));
}

void TGNullPlatformDevice::SetViewport(const TGViewport& v) {
  Calls.push_back(
      Format("SetViewport %d %d %d %d", v.Rect.Left, v.Rect.Top, v.Rect.Right, v.Rect.Bottom));
}

void TGNullPlatformDevice::SetMaterial(const TGMaterial& m) {
  LastMaterial = m;
  Calls.push_back(Format("SetMaterial %X", m.Diffuse));
}

void TGNullPlatformDevice::SetLight(int index, const TGLight&) {
  Calls.push_back(Format("SetLight %d", index));
}

void TGNullPlatformDevice::EnableLight(int index, bool on) {
  Calls.push_back(Format("EnableLight %d %d", index, on ? 1 : 0));
}

void TGNullPlatformDevice::SetRenderState(TGRenderState state, uint32_t value) {
  Calls.push_back(Format("SetRenderState %s %u", RenderStateName(state), value));
}

void TGNullPlatformDevice::SetTexture(int stage, TGTexture* texture) {
  Calls.push_back(Format("SetTexture %d %s", stage, texture ? "texture" : "none"));
}

void TGNullPlatformDevice::SetStageMode(int stage, TGStageMode mode) {
  Calls.push_back(Format("SetStageMode %d %d", stage, mode));
}

void TGNullPlatformDevice::SetTextureFilter(int stage, TGTextureFilter filter) {
  Calls.push_back(Format("SetTextureFilter %d %d", stage, filter));
}

void TGNullPlatformDevice::SetRenderTarget(TGTexture* target, TGObject* depthOwner) {
  Calls.push_back(Format("SetRenderTarget %s %s", target ? "texture" : "back buffer",
                         depthOwner ? "own depth" : "device depth"));
}

void TGNullPlatformDevice::SetVertexBuffer(TGVertexBuffer* buffer) {
  Calls.push_back(Format("SetVertexBuffer %s", buffer ? "buffer" : "none"));
}

void TGNullPlatformDevice::SetIndexBuffer(TGIndexBuffer* buffer) {
  Calls.push_back(Format("SetIndexBuffer %s", buffer ? "buffer" : "none"));
}
