// A platform device without pixels: it records every call it receives as a line of text, so
// tests can see exactly what the device logic sends.
#pragma once

#include <string>
#include <vector>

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

  // One line per call, such as "SetRenderState AlphaBlendEnable 1".
  std::vector<std::string> Calls;
  // The last matrix sent for each of projection, view and world.
  TGMatrix Transforms[3] = {TGMatrix::Identity(), TGMatrix::Identity(), TGMatrix::Identity()};
  // The last material sent.
  TGMaterial LastMaterial;
};

const char* RenderStateName(TGRenderState state);
