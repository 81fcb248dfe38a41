// The shadow of every render state. The device keeps one and sends a value to the platform
// only when it changes (or when a reset forces everything out); the state stack keeps copies
// that never reach the platform.
#pragma once

#include <cstdint>

#include "engine/core/object.h"
#include "engine/gfx/platform_device.h"

// Groups of fields that PushState saves and PopState restores.
using TGStateMask = uint16_t;
inline constexpr TGStateMask smRenderTarget = 1 << 0;  // render target, depth surface owner
inline constexpr TGStateMask smWorld = 1 << 1;         // the matrix current matrix selects
inline constexpr TGStateMask smTransforms = 1 << 2;    // all three matrices and the selection
inline constexpr TGStateMask smMaterial = 1 << 3;      // the drawing colour is its diffuse
inline constexpr TGStateMask smLight0 = 1 << 4;
inline constexpr TGStateMask smLights = 1 << 5;
inline constexpr TGStateMask smStage0 = 1 << 6;  // texture, mode and filter of stage 0
inline constexpr TGStateMask smStages = 1 << 7;  // the same for all six stages
inline constexpr TGStateMask smViewport = 1 << 8;
inline constexpr TGStateMask smBlending = 1 << 9;
inline constexpr TGStateMask smVertexBuffer = 1 << 10;
inline constexpr TGStateMask smIndexBuffer = 1 << 11;
inline constexpr TGStateMask smRenderStates = 1 << 12;
inline constexpr TGStateMask smAll = 0x1FFF;

inline constexpr int kStageCount = 6;
inline constexpr int kLightCount = 8;

// Decides when a setter talks to the platform: always while `Force` is set, otherwise only
// when `Apply` is set (the device itself, never a saved copy) and the value changes.
class TGBaseDeviceState : public TGObject {
 public:
  using TGObject::TGObject;
  bool Force = false;
  bool Apply = false;

 protected:
  // Whether a setter sends. A change that reaches the platform first lets the device draw
  // what was queued under the old state (see StateChanging).
  bool Sends(bool changed) {
    bool sends = Force || (Apply && changed);
    if (sends && Apply) StateChanging();
    return sends;
  }
  // The world matrix and the drawing colour are baked into queued sprites, so changing them
  // never needs the queue drawn first.
  bool SendsQueued(bool changed) const { return Force || (Apply && changed); }
  virtual void StateChanging() {}
};

class TGDeviceState : public TGBaseDeviceState {
 public:
  explicit TGDeviceState(TGObject* owner = nullptr);

  // Stages 0..5.
  void SetTexture(int stage, TGTexture* texture);
  void SetStageMode(int stage, TGStageMode mode);
  // 0 sends nothing but is recorded, so the next 1 or 2 is always sent.
  void SetTextureFilter(int stage, TGTextureFilter filter);
  void SetRenderTarget(TGTexture* target);
  void SetDepthSurface(TGObject* owner);
  void SetViewport(const TGViewport& v);
  // 1..5; 0 and anything above 5 are the assertion error.
  void SetBlending(TGBlending b);
  void SetPointSize(float size);
  void SetVertexBuffer(TGVertexBuffer* buffer);
  void SetIndexBuffer(TGIndexBuffer* buffer);
  void SetMaterial(const TGMaterial& m);
  // Replaces only the diffuse colour of the material.
  void SetColor(TGColor c);
  void SetLight(int index, const TGLight& light);
  void SetLightEnabled(int index, bool on);
  void SetMaterialSource(uint8_t source);
  void SetSpecularSource(uint8_t source);
  void SetAlphaFunction(uint8_t function);
  void SetAlphaReference(int32_t reference);
  void SetAlphaTest(bool on);
  void SetCullMode(uint8_t mode);
  void SetLighting(bool on);
  void SetShadeMode(uint8_t mode);
  void SetDepthTest(bool on);
  void SetDepthWrite(bool on);
  void SetNormalizeNormals(bool on);
  void SetMultisample(bool on);
  void SetTextureFactor(TGColor c);
  // Any of the three matrices; sent only when its 64 bytes differ.
  void SetMatrix(int which, const TGMatrix& m);
  void SetCurrentMatrix(int which);

  TGTexture* Texture(int stage) const { return textures_[stage]; }
  TGStageMode StageMode(int stage) const { return stageModes_[stage]; }
  TGTextureFilter TextureFilter(int stage) const { return filters_[stage]; }
  TGTexture* RenderTarget() const { return renderTarget_; }
  TGObject* DepthSurface() const { return depthSurface_; }
  const TGViewport& Viewport() const { return viewport_; }
  TGBlending Blending() const { return blending_; }
  float PointSize() const { return pointSize_; }
  TGVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  TGIndexBuffer* IndexBuffer() const { return indexBuffer_; }
  const TGMaterial& Material() const { return material_; }
  TGColor Color() const { return material_.Diffuse; }
  const TGLight& Light(int index) const { return lights_[index]; }
  bool LightEnabled(int index) const { return lightEnabled_[index]; }
  uint8_t MaterialSource() const { return materialSource_; }
  uint8_t SpecularSource() const { return specularSource_; }
  uint8_t AlphaFunction() const { return alphaFunction_; }
  int32_t AlphaReference() const { return alphaReference_; }
  bool AlphaTest() const { return alphaTest_; }
  uint8_t CullMode() const { return cullMode_; }
  bool Lighting() const { return lighting_; }
  uint8_t ShadeMode() const { return shadeMode_; }
  bool DepthTest() const { return depthTest_; }
  bool DepthWrite() const { return depthWrite_; }
  bool NormalizeNormals() const { return normalizeNormals_; }
  bool Multisample() const { return multisample_; }
  TGColor TextureFactor() const { return textureFactor_; }
  const TGMatrix& Matrix(int which) const { return matrices_[which]; }
  int CurrentMatrix() const { return currentMatrix_; }
  TGStateMask Mask() const { return mask_; }
  void SetMask(TGStateMask mask) { mask_ = mask; }

  // Drops every reference to an object being freed, without telling the platform (which
  // forgets it with the object).
  void ForgetObject(TGTexture* texture, TGVertexBuffer* vertices, TGIndexBuffer* indices);

  // Copies the groups of `mask` from `source` into this state through the setters, in the
  // fixed order stages, lights, render target, viewport, blending, buffers, material,
  // matrices, render states.
  void CopyMasked(const TGDeviceState& source, TGStateMask mask);

 protected:
  // Where sent values go; none for saved copies.
  TGPlatformDevice* platform_ = nullptr;

 private:
  TGTexture* textures_[kStageCount] = {};
  TGTextureFilter filters_[kStageCount] = {tfLinear};
  TGStageMode stageModes_[kStageCount] = {1};
  TGTexture* renderTarget_ = nullptr;
  TGObject* depthSurface_ = nullptr;
  TGViewport viewport_;
  TGBlending blending_ = blAlpha;
  float pointSize_ = 1;
  TGVertexBuffer* vertexBuffer_ = nullptr;
  uint8_t materialSource_ = 0;
  TGMaterial material_;
  TGLight lights_[kLightCount];
  bool lightEnabled_[kLightCount] = {true};
  uint8_t specularSource_ = 0;
  bool alphaTest_ = true;
  bool depthTest_ = false;
  bool depthWrite_ = true;
  bool normalizeNormals_ = false;
  bool lighting_ = false;
  int32_t alphaReference_ = 1;
  uint8_t alphaFunction_ = cmpGreater;
  uint8_t cullMode_ = cullNone;
  uint8_t shadeMode_ = shadeFlat;
  bool multisample_ = true;
  TGMatrix matrices_[3] = {TGMatrix::Identity(), TGMatrix::Identity(), TGMatrix::Identity()};
  uint8_t currentMatrix_ = mtWorld;
  TGStateMask mask_ = 0;
  TGIndexBuffer* indexBuffer_ = nullptr;
  TGColor textureFactor_ = 0xFFFFFFFF;
};
