/*
 * Each setter records its value in the shadow field whatever happens. It calls the platform only
 * when Sends or SendsQueued allows it: on the device with Apply set, that means the value changed,
 * and with Sends, StateChanging runs first. Saved copies, with neither flag set, only record.
 * ForgetObject clears pointers to freed objects without any platform call. CopyMasked replays
 * another state's groups through the same setters, so restoring onto the device sends only what
 * differs, while copying into a saved state only records.
 */
#include "engine/gfx/device_state.h"

#include <bit>
#include <cstring>

#include "engine/core/error.h"

TGDeviceState::TGDeviceState(TGObject* owner) : TGBaseDeviceState(owner) {}

void TGDeviceState::SetTexture(int stage, TGTexture* texture) {
  Assert(stage >= 0 && stage < kStageCount);
  if (Sends(texture != textures_[stage])) platform_->SetTexture(stage, texture);
  textures_[stage] = texture;
}

void TGDeviceState::SetStageMode(int stage, TGStageMode mode) {
  Assert(stage >= 0 && stage < kStageCount && mode <= 6);
  if (Sends(mode != stageModes_[stage])) platform_->SetStageMode(stage, mode);
  stageModes_[stage] = mode;
}

void TGDeviceState::SetTextureFilter(int stage, TGTextureFilter filter) {
  Assert(stage >= 0 && stage < kStageCount && filter <= tfPoint);
  // With tfKeep, Sends is never evaluated, so no StateChanging runs and nothing is sent. tfKeep is
  // still recorded, so the next real filter compares unequal.
  if (filter != tfKeep && Sends(filter != filters_[stage]))
    platform_->SetTextureFilter(stage, filter);
  filters_[stage] = filter;
}

void TGDeviceState::SetRenderTarget(TGTexture* target) {
  // The platform takes the target and the depth surface as one pair, so each of these two setters
  // passes the other's current value.
  if (Sends(target != renderTarget_)) platform_->SetRenderTarget(target, depthSurface_);
  renderTarget_ = target;
}

void TGDeviceState::SetDepthSurface(TGObject* owner) {
  if (Sends(owner != depthSurface_)) platform_->SetRenderTarget(renderTarget_, owner);
  depthSurface_ = owner;
}

void TGDeviceState::SetViewport(const TGViewport& v) {
  if (Sends(!(v == viewport_))) platform_->SetViewport(v);
  viewport_ = v;
}

void TGDeviceState::SetBlending(TGBlending b) {
  Assert(b >= blOpaque && b <= blAdditive);
  if (Sends(b != blending_)) {
    platform_->SetRenderState(TGRenderState::AlphaBlendEnable, b == blOpaque ? 0 : 1);
    // The row index is the blending value, and each row holds its source and destination factors.
    // Opaque sends only AlphaBlendEnable 0 and leaves the factors as they were. Switching back
    // from opaque sends enable 1 plus both factors of the new row.
    static constexpr TGBlendFactor kFactors[6][2] = {
        {},
        {},
        {TGBlendFactor::SrcAlpha, TGBlendFactor::InvSrcAlpha},
        {TGBlendFactor::One, TGBlendFactor::DestAlpha},
        {TGBlendFactor::Zero, TGBlendFactor::SrcColor},
        {TGBlendFactor::SrcAlpha, TGBlendFactor::One},
    };
    if (b != blOpaque) {
      platform_->SetRenderState(TGRenderState::SrcBlend, static_cast<uint32_t>(kFactors[b][0]));
      platform_->SetRenderState(TGRenderState::DestBlend, static_cast<uint32_t>(kFactors[b][1]));
    }
  }
  blending_ = b;
}

void TGDeviceState::SetPointSize(float size) {
  // Bit patterns are compared, so a NaN size equals itself, and 0.0 and -0.0 count as different.
  // The same bits go out as the render state value, for example 1.0f as 0x3F800000.
  if (Sends(std::bit_cast<uint32_t>(size) != std::bit_cast<uint32_t>(pointSize_)))
    platform_->SetRenderState(TGRenderState::PointSize, std::bit_cast<uint32_t>(size));
  pointSize_ = size;
}

void TGDeviceState::SetVertexBuffer(TGVertexBuffer* buffer) {
  if (Sends(buffer != vertexBuffer_)) platform_->SetVertexBuffer(buffer);
  vertexBuffer_ = buffer;
}

void TGDeviceState::SetIndexBuffer(TGIndexBuffer* buffer) {
  if (Sends(buffer != indexBuffer_)) platform_->SetIndexBuffer(buffer);
  indexBuffer_ = buffer;
}

void TGDeviceState::SetMaterial(const TGMaterial& m) {
  // SendsQueued skips StateChanging, so a new material does not make the device draw its queue
  // first.
  if (SendsQueued(!(m == material_))) platform_->SetMaterial(m);
  material_ = m;
}

void TGDeviceState::SetColor(TGColor c) {
  // Going through SetMaterial keeps the whole-material comparison and the queue rule.
  TGMaterial m = material_;
  m.Diffuse = c;
  SetMaterial(m);
}

void TGDeviceState::SetLight(int index, const TGLight& light) {
  Assert(index >= 0 && index < kLightCount);
  if (Sends(!(light == lights_[index]))) platform_->SetLight(index, light);
  lights_[index] = light;
}

void TGDeviceState::SetLightEnabled(int index, bool on) {
  Assert(index >= 0 && index < kLightCount);
  if (Sends(on != lightEnabled_[index])) platform_->EnableLight(index, on);
  lightEnabled_[index] = on;
}

void TGDeviceState::SetMaterialSource(uint8_t source) {
  if (Sends(source != materialSource_)) {
    // One source value drives both the diffuse and the ambient material source.
    platform_->SetRenderState(TGRenderState::DiffuseMaterialSource, source);
    platform_->SetRenderState(TGRenderState::AmbientMaterialSource, source);
  }
  materialSource_ = source;
}

void TGDeviceState::SetSpecularSource(uint8_t source) {
  if (Sends(source != specularSource_))
    platform_->SetRenderState(TGRenderState::SpecularMaterialSource, source);
  specularSource_ = source;
}

void TGDeviceState::SetAlphaFunction(uint8_t function) {
  if (Sends(function != alphaFunction_))
    platform_->SetRenderState(TGRenderState::AlphaFunc, function);
  alphaFunction_ = function;
}

void TGDeviceState::SetAlphaReference(int32_t reference) {
  if (Sends(reference != alphaReference_))
    platform_->SetRenderState(TGRenderState::AlphaRef, static_cast<uint32_t>(reference));
  alphaReference_ = reference;
}

void TGDeviceState::SetAlphaTest(bool on) {
  if (Sends(on != alphaTest_)) platform_->SetRenderState(TGRenderState::AlphaTestEnable, on);
  alphaTest_ = on;
}

void TGDeviceState::SetCullMode(uint8_t mode) {
  if (Sends(mode != cullMode_)) platform_->SetRenderState(TGRenderState::CullMode, mode);
  cullMode_ = mode;
}

void TGDeviceState::SetLighting(bool on) {
  if (Sends(on != lighting_)) platform_->SetRenderState(TGRenderState::Lighting, on);
  lighting_ = on;
}

void TGDeviceState::SetShadeMode(uint8_t mode) {
  if (Sends(mode != shadeMode_)) platform_->SetRenderState(TGRenderState::ShadeMode, mode);
  shadeMode_ = mode;
}

void TGDeviceState::SetDepthTest(bool on) {
  if (Sends(on != depthTest_)) platform_->SetRenderState(TGRenderState::ZEnable, on);
  depthTest_ = on;
}

void TGDeviceState::SetDepthWrite(bool on) {
  if (Sends(on != depthWrite_)) platform_->SetRenderState(TGRenderState::ZWriteEnable, on);
  depthWrite_ = on;
}

void TGDeviceState::SetNormalizeNormals(bool on) {
  if (Sends(on != normalizeNormals_))
    platform_->SetRenderState(TGRenderState::NormalizeNormals, on);
  normalizeNormals_ = on;
}

void TGDeviceState::SetMultisample(bool on) {
  if (Sends(on != multisample_)) platform_->SetRenderState(TGRenderState::MultisampleAntialias, on);
  multisample_ = on;
}

void TGDeviceState::SetTextureFactor(TGColor c) {
  if (Sends(c != textureFactor_)) platform_->SetRenderState(TGRenderState::TextureFactor, c);
  textureFactor_ = c;
}

void TGDeviceState::SetMatrix(int which, const TGMatrix& m) {
  Assert(which >= mtProjection && which <= mtWorld);
  bool changed = !(m == matrices_[which]);
  // Only the world matrix avoids StateChanging; a view or projection change lets the queue be
  // drawn first.
  if (which == mtWorld ? SendsQueued(changed) : Sends(changed)) platform_->SetTransform(which, m);
  matrices_[which] = m;
}

void TGDeviceState::SetCurrentMatrix(int which) {
  Assert(which >= mtProjection && which <= mtWorld);
  // Only selects which matrix smWorld saves and restores; nothing is sent.
  currentMatrix_ = static_cast<uint8_t>(which);
}

void TGDeviceState::ForgetObject(TGTexture* texture, TGVertexBuffer* vertices,
                                 TGIndexBuffer* indices) {
  // Null arguments are skipped; a texture is cleared from every stage and from the render target.
  if (texture) {
    for (TGTexture*& t : textures_)
      if (t == texture) t = nullptr;
    if (renderTarget_ == texture) renderTarget_ = nullptr;
  }
  if (vertices && vertexBuffer_ == vertices) vertexBuffer_ = nullptr;
  if (indices && indexBuffer_ == indices) indexBuffer_ = nullptr;
}

void TGDeviceState::CopyMasked(const TGDeviceState& s, TGStateMask mask) {
  // smStages wins over smStage0: all six stages, else stage 0 alone, else none.
  int stages = mask & smStages ? kStageCount : (mask & smStage0 ? 1 : 0);
  for (int i = 0; i < stages; ++i) {
    SetTexture(i, s.textures_[i]);
    SetStageMode(i, s.stageModes_[i]);
    SetTextureFilter(i, s.filters_[i]);
  }
  int lights = mask & smLights ? kLightCount : (mask & smLight0 ? 1 : 0);
  for (int i = 0; i < lights; ++i) {
    SetLightEnabled(i, s.lightEnabled_[i]);
    SetLight(i, s.lights_[i]);
  }
  if (mask & smRenderTarget) {
    // The target goes first and is paired with the current depth surface. SetDepthSurface then
    // sends the new pair if the surface differs.
    SetRenderTarget(s.renderTarget_);
    SetDepthSurface(s.depthSurface_);
  }
  if (mask & smViewport) SetViewport(s.viewport_);
  if (mask & smBlending) SetBlending(s.blending_);
  if (mask & smVertexBuffer) SetVertexBuffer(s.vertexBuffer_);
  if (mask & smIndexBuffer) SetIndexBuffer(s.indexBuffer_);
  if (mask & smMaterial) SetMaterial(s.material_);
  // smTransforms covers smWorld, so with both set only this branch runs; the selection is copied
  // before the matrices.
  if (mask & smTransforms) {
    SetCurrentMatrix(s.currentMatrix_);
    SetMatrix(mtWorld, s.matrices_[mtWorld]);
    SetMatrix(mtView, s.matrices_[mtView]);
    SetMatrix(mtProjection, s.matrices_[mtProjection]);
  } else if (mask & smWorld) {
    // A saved copy remembers which matrix it holds, so the pop restores that one.
    int which = s.currentMatrix_;
    // On the device itself (Apply set), the selection is left as it is and only that matrix's
    // value is set; a saved copy also takes over the selection.
    if (!Apply) currentMatrix_ = static_cast<uint8_t>(which);
    SetMatrix(which, s.matrices_[which]);
  }
  // Each render state is compared and sent on its own, in this fixed order.
  if (mask & smRenderStates) {
    SetPointSize(s.pointSize_);
    SetMaterialSource(s.materialSource_);
    SetSpecularSource(s.specularSource_);
    SetAlphaFunction(s.alphaFunction_);
    SetAlphaReference(s.alphaReference_);
    SetAlphaTest(s.alphaTest_);
    SetCullMode(s.cullMode_);
    SetLighting(s.lighting_);
    SetShadeMode(s.shadeMode_);
    SetDepthTest(s.depthTest_);
    SetDepthWrite(s.depthWrite_);
    SetNormalizeNormals(s.normalizeNormals_);
    SetMultisample(s.multisample_);
    SetTextureFactor(s.textureFactor_);
  }
}
