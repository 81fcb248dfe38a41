/*
 * Implements the engine's platform device on OpenGL 3.3. The constructor checks that the window's
 * context is current, loads the GL functions and requires version 3.3. It builds three shader
 * programs up front and makes the shared vertex array, two samplers and a 1x1 white texture. Most
 * setters only store values in TGState and mark uniforms dirty for the next draw, while blend,
 * cull, depth and point size go to GL at once. Draws land in the offscreen frame or a target
 * texture's framebuffer, and Present ends any record, blits the frame into the window and swaps.
 * Calls that read pixels, retarget or remake the frame call Interrupt first, so that recorded work
 * reaches GL before they act.
 */
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/gl/gl_internal.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/texture.h"
#include "engine/platform/sdl_window.h"

// Every GL object made and not deleted yet (see gl_internal.h).
int64_t gLiveObjects = 0;

TGGLPlatformDevice::TGGLPlatformDevice(TGSDLWindow& window)
    : s_(std::make_unique<TGState>(window)) {
  // Both must hold: the window must own a GL context, and some context must be current on this
  // thread.
  if (!window.HasGLContext() || !SDL_GL_GetCurrentContext()) {
    Log("The window has no GL context");
    throw EGraphicsDevice(kNoDevice, 1);
  }
  // Load returns the name of a function it could not find, or null when every one loaded.
  if (const char* missing = s_->shared->gl.Load()) {
    LogFmt("OpenGL function %s is missing", missing);
    throw EGraphicsDevice(kNoDevice, 1);
  }
  const TGGLFunctions& gl = s_->gl;
  GLint major = 0, minor = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  // The version is folded into one number: 3.2 gives 32 and is refused, while 4.0 gives 40 and
  // passes.
  if (major * 10 + minor < 33) {
    LogFmt("OpenGL %d.%d is below 3.3", major, minor);
    throw EGraphicsDevice(kNoDevice, 1);
  }
  std::string log;
  // The programs sprites and filled shapes use, made now so that a driver that cannot build
  // them is found at start-up.
  const int whiteSprites = 1 | 1 << 6 | 1 << 7, sprites = 3 | 1 << 6 | 1 << 7,
            shapes = 5 | 1 << 6 | 1 << 7;
  // The || stops at the first program that fails, and log then holds that program's error. Since a
  // throwing constructor never reaches the destructor, the programs are deleted here.
  if (!s_->Compile(s_->programs[whiteSprites], whiteSprites, log) ||
      !s_->Compile(s_->programs[sprites], sprites, log) ||
      !s_->Compile(s_->programs[shapes], shapes, log)) {
    Log("The device's shader did not build: " + log);
    s_->DeletePrograms();
    throw EGraphicsDevice(kNoDevice, 1);
  }
  // A core profile cannot draw without a bound vertex array, so this one stays bound for the
  // device's whole life.
  gl.GenVertexArrays(1, &s_->vao);
  ++gLiveObjects;
  gl.BindVertexArray(s_->vao);
  gl.GenSamplers(2, s_->samplers);
  gLiveObjects += 2;
  // Sampler s is bound to texture unit s, one per stage. Setters ignore stages 2 and up, so only
  // these two units are ever configured.
  for (int s = 0; s < 2; ++s) {
    gl.BindSampler(s, s_->samplers[s]);
    s_->ApplySampler(s);
  }
  // Sampled where a stage has no texture: white leaves the colour as it is.
  const uint32_t white = 0xFFFFFFFF;
  gl.GenTextures(1, &s_->white);
  ++gLiveObjects;
  gl.BindTexture(GL_TEXTURE_2D, s_->white);
  // All four bytes are 0xFF, so the BGRA upload order has no effect on the texel.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  // With only level 0 allowed, the texture is complete without mipmaps.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The engine's flat shading takes the first vertex's colour.
  gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Clear relies on the scissor to keep its clear inside the viewport. BlitToWindow turns it off
  // only for the blit and then turns it back on.
  gl.Enable(GL_SCISSOR_TEST);
  gl.DepthFunc(GL_LEQUAL);
  // Pixels are 4 bytes each, so every row is a multiple of 4 and ReadPixels leaves no padding
  // between rows.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &s_->maxTextureSize);
}

TGGLPlatformDevice::~TGGLPlatformDevice() {
  // Recorded calls must reach GL before the objects they use are deleted.
  s_->Interrupt();
  const TGGLFunctions& gl = s_->gl;
  s_->DropFrame();
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (s_->clearFbo) {
    gl.DeleteFramebuffers(1, &s_->clearFbo);
    --gLiveObjects;
  }
  s_->DeletePrograms();
  gl.DeleteVertexArrays(1, &s_->vao);
  gl.DeleteSamplers(2, s_->samplers);
  gl.DeleteTextures(1, &s_->white);
  // These four are the vertex array, the two samplers and the white texture.
  gLiveObjects -= 4;
  // The shared block outlives the device, and textures check alive in Changing before they touch
  // the state.
  s_->shared->alive = false;
  s_->shared->state = nullptr;
  // What is left belongs to textures and buffers that outlive the device: they can no longer
  // give their objects back, so every one of them is a leak worth a line.
  if (gLiveObjects != 0)
    std::fprintf(stderr,
                 "OpenGL: %lld object(s) outlive the graphics device and are never deleted\n",
                 static_cast<long long>(gLiveObjects));
}

// Only stored here; marking uniforms dirty makes the next draw send them again.
void TGGLPlatformDevice::SetTransform(int which, const TGMatrix& m) {
  s_->matrices[which] = m;
  s_->uniformsDirty = true;
}

void TGGLPlatformDevice::SetViewport(const TGViewport& v) {
  s_->viewport = v;
  s_->ApplyViewport();
}

void TGGLPlatformDevice::SetMaterial(const TGMaterial& m) {
  s_->material = m;
  s_->uniformsDirty = true;
}

void TGGLPlatformDevice::SetLight(int index, const TGLight& light) {
  s_->lights[index] = light;
}

void TGGLPlatformDevice::EnableLight(int index, bool on) {
  s_->lightOn[index] = on;
}

void TGGLPlatformDevice::SetRenderState(TGRenderState state, uint32_t value) {
  const TGGLFunctions& gl = s_->gl;
  TGState& s = *s_;
  switch (state) {
    case TGRenderState::AlphaBlendEnable:
      s.blend = value != 0;
      // Blend is switched in GL at once, unlike alpha test, which is applied through the program
      // choice.
      value ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND);
      return;
    case TGRenderState::SrcBlend:
    case TGRenderState::DestBlend:
      (state == TGRenderState::SrcBlend ? s.srcBlend : s.destBlend) = value;
      // Both factors are sent on every change, pairing the new one with the one remembered for the
      // other side.
      gl.BlendFunc(BlendFactor(s.srcBlend), BlendFactor(s.destBlend));
      return;
    case TGRenderState::AlphaTestEnable:
      s.alphaTest = value != 0;
      return;  // the program chosen at the next draw follows
    case TGRenderState::AlphaRef:
      s.alphaRef = value;
      // Cases that break rather than return fall through to mark the uniforms dirty.
      break;
    case TGRenderState::AlphaFunc:
      s.alphaFunc = value;
      break;
    case TGRenderState::CullMode:
      // The frame is drawn flipped, so the engine's clockwise is GL's counter-clockwise.
      s.cull = value;
      // Because the frame is drawn flipped, culling the engine's clockwise triangles means culling
      // GL's counter-clockwise ones, which are the front faces.
      if (value == cullNone) {
        gl.Disable(GL_CULL_FACE);
      } else {
        gl.Enable(GL_CULL_FACE);
        gl.FrontFace(GL_CCW);
        gl.CullFace(value == cullCW ? GL_FRONT : GL_BACK);
      }
      return;
    case TGRenderState::ShadeMode:
      s.shade = value;
      return;
    case TGRenderState::ZEnable:
      s.depthTest = value != 0;
      if (s.depthTest) {
        // Clear postpones depth clears while depth testing is off, so one that is still pending
        // must happen before testing begins.
        s.FlushDepthClear();
        gl.Enable(GL_DEPTH_TEST);
      } else {
        gl.Disable(GL_DEPTH_TEST);
      }
      return;
    case TGRenderState::ZWriteEnable:
      s.depthWrite = value != 0;
      gl.DepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
      return;
    case TGRenderState::Lighting:
      s.lighting = value != 0;
      break;
    case TGRenderState::DiffuseMaterialSource:
      s.materialSource = value;
      break;
    case TGRenderState::PointSize: {
      s.pointSize = value;
      float size = 1;
      // The 32-bit value carries a float's bits, which the copy reinterprets. Sizes below 1 are
      // raised to 1.
      std::memcpy(&size, &value, sizeof size);
      gl.PointSize(std::max(size, 1.0f));
      return;
    }
    case TGRenderState::TextureFactor:
      s.factor = value;
      break;
    case TGRenderState::NormalizeNormals:
    case TGRenderState::AmbientMaterialSource:
    case TGRenderState::SpecularMaterialSource:
    case TGRenderState::MultisampleAntialias:
      return;  // nothing the unlit, single-sampled frame shows
  }
  s.uniformsDirty = true;
}

void TGGLPlatformDevice::SetTexture(int stage, TGTexture* texture) {
  s_->textures[stage] = texture;
  s_->watcher.Watch(texture);
}

void TGGLPlatformDevice::SetStageMode(int stage, TGStageMode mode) {
  s_->modes[stage] = mode;
}

void TGGLPlatformDevice::SetTextureFilter(int stage, TGTextureFilter filter) {
  // Stages 2 and up are ignored, and tfKeep leaves the stored filter as it is.
  if (stage >= 2 || filter == tfKeep) return;
  s_->filters[stage] = filter;
  s_->ApplySampler(stage);
}

void TGGLPlatformDevice::SetTexelsOnPixels(bool on) {
  if (on == s_->texelsOnPixels) return;
  s_->texelsOnPixels = on;
  // The setting changes only a linear stage 0, which it samples nearest instead.
  if (s_->filters[0] == tfLinear) s_->ApplySampler(0);
}

void TGGLPlatformDevice::SetTextureTransform(int stage, const TGMatrix& m) {
  // Every bind sends its matrix; most are the one already in place.
  if (stage >= 2 || m == s_->texMatrices[stage]) return;
  s_->texMatrices[stage] = m;
  s_->uniformsDirty = true;
}

void TGGLPlatformDevice::SetTextureGeneration(int stage, const TGMatrix* m) {
  if (stage >= 2) return;
  // Passing null turns generation off but keeps the last matrix stored.
  s_->generates[stage] = m != nullptr;
  if (m) s_->genMatrices[stage] = *m;
  s_->uniformsDirty = true;
}

void TGGLPlatformDevice::SetTextureWrap(int stage, bool wrap) {
  if (stage >= 2 || wrap == s_->wraps[stage]) return;
  s_->wraps[stage] = wrap;
  s_->ApplySampler(stage);
}

void TGGLPlatformDevice::SetRenderTarget(TGTexture* target, TGObject*) {
  // Each target texture has a depth buffer of its own size, so the depth owner needs nothing.
  TGState& s = *s_;
  // What a texture is drawn into changes it: no record holds that.
  if (target) s.Interrupt();
  s.target = nullptr;
  // target stays null when the texture has no platform handle or no framebuffer.
  if (target)
    if (auto* t = static_cast<TGGLTexture*>(target->GetHandle()); t && t->Framebuffer())
      s.target = t;
  s.gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
}

void TGGLPlatformDevice::SetVertexBuffer(TGVertexBuffer* buffer) {
  s_->vertexBuffer = buffer;
  s_->watcher.Watch(buffer);
}

void TGGLPlatformDevice::SetIndexBuffer(TGIndexBuffer* buffer) {
  s_->indexBuffer = buffer;
  s_->watcher.Watch(buffer);
}

TGPlatformResult TGGLPlatformDevice::Reset(const TGPresentParams& params) {
  TGState& s = *s_;
  s.Interrupt();
  // Remaking the frame replaces its pixels, so it is counted like any drawing into the frame.
  ++s.frameChanges;
  s.MakeFrame(params.Width, params.Height);
  // A mismatch means the mode must change. For example, FullScreen() false with Windowed false
  // asks for full screen.
  if (s.window.FullScreen() == params.Windowed && !s.window.SetFullScreen(!params.Windowed))
    LogFmt("The display refused to switch to %s mode", params.Windowed ? "window" : "full-screen");
  // An interval of 1 makes each swap wait for the display's refresh.
  SDL_GL_SetSwapInterval(params.VSync ? 1 : 0);
  // This clears any lost level a test set.
  Level = TGPlatformResult::Ok;
  return TGPlatformResult::Ok;
}

void TGGLPlatformDevice::BeginScene() {
  TGState& s = *s_;
  // A frame that was never presented is done when the next one begins.
  s.EndRecord();
  s.gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
  // Recording happens only when reuse is on, the scene draws into the frame rather than a texture,
  // and the frame exists.
  if (ReuseFrames && !s.target && s.frameFbo) s.StartRecord();
}

void TGGLPlatformDevice::EndScene() {
  s_->EndRecord();
}

int64_t TGGLPlatformDevice::FramesReused() const {
  return s_->recorder.Reused();
}

void TGGLPlatformDevice::BlitToWindow() {
  TGState& s = *s_;
  s.Interrupt();
  const TGGLFunctions& gl = s.gl;
  int32_t dw = 0, dh = 0;
  s.window.DrawableSize(dw, dh);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Viewport(0, 0, dw, dh);
  gl.ClearColor(0, 0, 0, 1);
  if (s.frameFbo && dw > 0 && dh > 0) {
    // Scaled to fit with the aspect kept; the bars stay black.
    float scale = std::min(dw / float(s.frameWidth), dh / float(s.frameHeight));
    auto w = static_cast<GLint>(std::lround(s.frameWidth * scale));
    auto h = static_cast<GLint>(std::lround(s.frameHeight * scale));
    GLint x = (dw - w) / 2, y = (dh - h) / 2;
    // A frame that fills the window leaves no bar to clear: a software rasteriser would
    // spend a pass over every pixel on black that the frame then covers.
    if (w != dw || h != dh) gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.frameFbo);
    // The frame's first row is its top; the window's first row is its bottom.
    gl.BlitFramebuffer(0, 0, s.frameWidth, s.frameHeight, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT,
                       w == s.frameWidth && h == s.frameHeight ? GL_NEAREST : GL_LINEAR);
  } else {
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  // The blit changed the binding, scissor and viewport, so drawing state is put back.
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
  gl.Enable(GL_SCISSOR_TEST);
  s.ApplyViewport();
}

TGPlatformResult TGGLPlatformDevice::Present() {
  s_->EndRecord();
  BlitToWindow();
  s_->window.SwapFrame();
  return TGPlatformResult::Ok;
}

void TGGLPlatformDevice::ReadWindow(TGBitmap& bitmap) {
  s_->Interrupt();
  const TGGLFunctions& gl = s_->gl;
  int32_t dw = 0, dh = 0;
  s_->window.DrawableSize(dw, dh);
  bitmap.SetSize(dw, dh);
  if (bitmap.IsEmpty()) return;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.ReadBuffer(GL_BACK);
  std::vector<uint8_t> rows(static_cast<size_t>(dw) * dh * 4);
  gl.ReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  uint8_t* out = bitmap.PixelsForWriting();
  size_t row = static_cast<size_t>(dw) * 4;
  for (int32_t y = 0; y < dh; ++y)
    std::memcpy(out + static_cast<size_t>(y) * row, rows.data() + (dh - 1 - y) * row, row);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_->CurrentFramebuffer());
}

void TGGLPlatformDevice::Clear(TGColor color, float depth) {
  const TGGLFunctions& gl = s_->gl;
  // A record qualifies for reuse only if its first paint clears the whole frame.
  if (s_->recorder.Recording() && s_->recorder.Paints() == 0 && s_->ViewportCoversFrame())
    s_->recorder.ClearsWholeFrame();
  s_->Painting();
  float c[4];
  ColorToFloats(color, c);
  gl.ClearColor(c[0], c[1], c[2], c[3]);
  // The scissor keeps the clear inside the viewport.
  gl.Clear(GL_COLOR_BUFFER_BIT);
  TGState& s = *s_;
  GLuint fbo = s.CurrentFramebuffer();
  // Only one depth clear can wait at a time. A pending one for another framebuffer or rectangle is
  // done first, so it is not lost.
  if (s.depthClear.pending && (s.depthClear.fbo != fbo || !(s.depthClear.rect == s.viewport.Rect)))
    s.FlushDepthClear();
  s.depthClear.pending = true;
  s.depthClear.fbo = fbo;
  s.depthClear.rect = s.viewport.Rect;
  s.depthClear.depth = depth;
  // With depth testing off, the clear waits until ZEnable turns testing on.
  if (s.depthTest) s.FlushDepthClear();
}

void TGGLPlatformDevice::DrawPrimitive(TGPrimitive type, int32_t startVertex,
                                       int32_t primitiveCount) {
  if (primitiveCount <= 0) return;
  // For 10 primitives, a line list reads 20 vertices, a triangle list 30 and a strip 12.
  int32_t vertices = type == TGPrimitive::LineList       ? primitiveCount * 2
                     : type == TGPrimitive::TriangleList ? primitiveCount * 3
                                                         : primitiveCount + 2;
  // Negative starts are clamped to 0 only for the range handed to Prepare and the record.
  const auto first = static_cast<size_t>(std::max(startVertex, 0));
  // When Prepare returns false, the draw is skipped altogether.
  if (!s_->Prepare(first + static_cast<size_t>(vertices))) return;
  s_->Painting();
  s_->NoteVertices(first, static_cast<size_t>(vertices));
  switch (type) {
    case TGPrimitive::LineList:
      s_->gl.DrawArrays(GL_LINES, startVertex, vertices);
      break;
    case TGPrimitive::TriangleList:
      s_->gl.DrawArrays(GL_TRIANGLES, startVertex, vertices);
      break;
    case TGPrimitive::TriangleStrip:
      s_->gl.DrawArrays(GL_TRIANGLE_STRIP, startVertex, vertices);
      break;
  }
}

void TGGLPlatformDevice::DrawIndexedPrimitive(int32_t, int32_t, int32_t startIndex,
                                              int32_t primitiveCount) {
  if (primitiveCount <= 0 || !s_->indexBuffer) return;
  auto* indices = static_cast<TGGLBuffer*>(s_->indexBuffer->Handle());
  const size_t first = static_cast<size_t>(std::max(startIndex, 0));
  const size_t count = static_cast<size_t>(primitiveCount) * 3;
  // The vertices read are those the indices name, whatever range the caller declared; they
  // are only looked at when a white colour would change the program.
  size_t vertexEnd = SIZE_MAX;
  if (s_->ModulatesVertexColor() &&
      static_cast<TGGLBuffer*>(s_->vertexBuffer->Handle())->WhiteVertices > 0)
    vertexEnd = indices->MaxIndex(first, count) + 1;
  if (!s_->Prepare(vertexEnd)) return;
  s_->Painting();
  s_->NoteIndexed(*indices, first, count);
  s_->gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->Name);
  // Indices are 16-bit, so the byte offset is twice startIndex: index 6 starts at byte 12.
  s_->gl.DrawElements(GL_TRIANGLES, primitiveCount * 3, GL_UNSIGNED_SHORT,
                      reinterpret_cast<const void*>(static_cast<intptr_t>(startIndex) * 2));
}

void TGGLPlatformDevice::ReadBackBuffer(TGBitmap& bitmap) {
  TGState& s = *s_;
  s.Interrupt();
  bitmap.SetSize(s.frameWidth, s.frameHeight);
  if (bitmap.IsEmpty()) return;
  s.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.frameFbo);
  uint8_t* p = bitmap.PixelsForWriting();
  // Rows are stored top first already.
  s.gl.ReadPixels(0, 0, s.frameWidth, s.frameHeight, GL_BGRA, GL_UNSIGNED_BYTE, p);
  // Alpha is forced to 0xFF; in BGRA order it is the byte at offset 3 of each pixel.
  for (size_t i = 3; i < static_cast<size_t>(s.frameWidth) * s.frameHeight * 4; i += 4) p[i] = 0xFF;
  s.gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
}

void TGGLPlatformDevice::Finish() {
  // Recorded calls are sent first, so that Finish waits for them too.
  s_->Interrupt();
  s_->gl.Finish();
}

int64_t LiveGLObjects() {
  return gLiveObjects;
}

std::unique_ptr<TGPlatformDevice> CreateGLPlatformDevice(TGControl* control) {
  // The cast yields null for any control that is not the SDL window.
  auto* window = dynamic_cast<TGSDLWindow*>(control);
  if (!window) throw EGraphicsDevice(kNoDevice, 1);
  return std::make_unique<TGGLPlatformDevice>(*window);
}
