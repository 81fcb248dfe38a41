// The device's shadow of the engine's states, and the programs that draw them.
#include "engine/platform/gl/gl_internal.h"

#include <SDL2/SDL.h>

#include <cstddef>

#include "engine/core/text.h"

namespace {

// One program per combination of the states that change what a fragment does (stage modes,
// alpha test on or off, flat shading), each made on first use: llvmpipe runs every branch a
// shader keeps, so the states are compiled in rather than tested per fragment.
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUV;
uniform mat4 uMatrix;
uniform vec2 uPixel;
uniform vec4 uMaterial;
uniform bool uUseMaterial;
uniform vec3 uTexU[2];
uniform vec3 uTexV[2];
uniform bool uGen[2];
uniform mat4 uGenMatrix[2];
COLOR_QUALIFIER out vec4 vColor;
out vec2 vUV0;
out vec2 vUV1;
void main() {
  vec4 c = uMatrix * vec4(aPos, 1.0);
  // The engine puts pixel centres on integers, GL on halves: half a pixel to the right and
  // down. y is flipped so the frame is stored top row first; depth 0..1 becomes -1..1.
  gl_Position = vec4(c.x + c.w * uPixel.x, -c.y + c.w * uPixel.y, 2.0 * c.z - c.w, c.w);
  vColor = uUseMaterial ? uMaterial : aColor.bgra;
  vec3 uv = vec3(aUV, 1.0);
  // A generating stage reads the camera-space position instead (affine: no divide).
  vec3 uv0 = uGen[0] ? vec3((uGenMatrix[0] * vec4(aPos, 1.0)).xy, 1.0) : uv;
  vec3 uv1 = uGen[1] ? vec3((uGenMatrix[1] * vec4(aPos, 1.0)).xy, 1.0) : uv;
  vUV0 = vec2(dot(uTexU[0], uv0), dot(uTexV[0], uv0));
  vUV1 = vec2(dot(uTexU[1], uv1), dot(uTexV[1], uv1));
}
)";

// MODE0 and MODE1 come from the head Compile puts before this text, so each program keeps only its
// own stages. Stage 1 is skipped when stage 0 is off, as ProgramKey also ensures. Mode 1 takes the
// texel, 2 the vertex colour, 3 texel times the colour so far, 4 texel times uFactor, 5 uFactor
// alone, and 6 the vertex colour's rgb with texel alpha times the current alpha. Any other mode
// keeps the colour so far.
constexpr const char* kFragmentShader = R"(
COLOR_QUALIFIER in vec4 vColor;
in vec2 vUV0;
in vec2 vUV1;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform vec4 uFactor;
uniform vec3 uAlphaRange;
out vec4 oColor;
vec4 Stage(int mode, vec4 t, vec4 cur) {
  if (mode == 1) return t;
  if (mode == 2) return vColor;
  if (mode == 3) return t * cur;
  if (mode == 4) return t * uFactor;
  if (mode == 5) return uFactor;
  if (mode == 6) return vec4(vColor.rgb, t.a * cur.a);
  return cur;
}
void main() {
  vec4 cur = vColor;
#if MODE0 != 0
  cur = Stage(MODE0, texture(uTex0, vUV0), cur);
#if MODE1 != 0
  cur = Stage(MODE1, texture(uTex1, vUV1), cur);
#endif
#endif
#if ALPHA_TEST
  // The 0..255 alpha against the reference, as a range of the 0..1 alpha: passes inside
  // [x, y), or outside it when z is set. Two comparisons, where one per function would cost
  // llvmpipe every function on every fragment. Every colour a stage combines lies in 0..1,
  // so the alpha needs no clamping.
  if ((cur.a >= uAlphaRange.x && cur.a < uAlphaRange.y) == (uAlphaRange.z != 0.0)) discard;
#endif
  oColor = cur;
}
)";

}  // namespace

// Factors this switch does not list fall through to GL_ONE.
GLenum BlendFactor(uint32_t f) {
  switch (static_cast<TGBlendFactor>(f)) {
    case TGBlendFactor::Zero:
      return GL_ZERO;
    case TGBlendFactor::One:
      return GL_ONE;
    case TGBlendFactor::SrcColor:
      return GL_SRC_COLOR;
    case TGBlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case TGBlendFactor::InvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case TGBlendFactor::DestAlpha:
      return GL_DST_ALPHA;
  }
  return GL_ONE;
}

// TGColor packs alpha in the top byte, then red, green and blue; the floats come out in RGBA
// order, so 0x80FF0000 gives (1, 0, 0, 128/255).
void ColorToFloats(TGColor c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// The reference is read as a signed 32-bit value, so a huge unsigned one becomes negative rather
// than overflowing. With the default cmpGreater and reference 1, lo = 1.5/255: an alpha of 1/255
// is discarded and 2/255 passes.
void AlphaRange(uint32_t function, uint32_t reference, float out[3]) {
  const double r = static_cast<int32_t>(reference);
  const float below = static_cast<float>((r - 0.5) / 255),
              above = static_cast<float>((r + 0.5) / 255);
  constexpr float kLow = -1, kHigh = 2;  // beyond every clamped alpha
  float lo = kLow, hi = kHigh, outside = 0;
  switch (function) {
    case cmpNever:
      // An empty range at 2: no alpha is inside, and with outside 0 every fragment is discarded.
      lo = hi = kHigh;
      break;
    case cmpLess:
      hi = below;
      break;
    case cmpEqual:
      lo = below, hi = above;
      break;
    case cmpLessEqual:
      hi = above;
      break;
    case cmpGreater:
      lo = above;
      break;
    case cmpNotEqual:
      // The only function that passes outside the range, so the shader's comparison against z
      // flips.
      lo = below, hi = above, outside = 1;
      break;
    case cmpGreaterEqual:
      lo = below;
      break;
    // Unknown functions keep -1..2, which holds every alpha, so every fragment passes.
    default:
      break;
  }
  out[0] = lo, out[1] = hi, out[2] = outside;
}

// Byte offsets inside one vertex, used both to point GL's attributes and by TGGLBuffer to find
// colours to scan. Formats not listed have neither, so PointAttributes feeds them constant white
// and (0, 0).
TGAttributeOffsets AttributeOffsets(uint32_t format) {
  switch (format) {
    case vfPositionColorTex:
      return {offsetof(TGColorTexVertex, color), offsetof(TGColorTexVertex, u)};
    case vfPositionColor:
      return {12, -1};
    case vfPositionTex:
      return {-1, 12};
    case vfPositionNormalTex:
      return {-1, 24};
    case vfPositionColorSpecularTex4:
      return {12, 20};
    default:
      return {};
  }
}

// Exactly the modes whose Stage reads its texel; for the others Prepare leaves the white name
// bound and notes no texture.
bool UsesTexture(TGStageMode mode) {
  return mode == 1 || mode == 3 || mode == 4 || mode == 6;
}

// Runs when a watched object sends ntDestroying, before it is gone, so the shadow never keeps a
// freed pointer.
void TGGLWatcher::Gone(TGObject* sender) {
  state_->Forget(sender);
}

// The key's bits become the head's defines: bits 0-2 MODE0, 3-5 MODE1, 6 ALPHA_TEST, and 7 the
// flat qualifier on the colour. Key 193 (1 | 0 << 3 | 1 << 6 | 1 << 7) gives MODE0 1, MODE1 0, the
// alpha test and flat colour.
bool TGGLPlatformDevice::TGState::Compile(TGGLProgram& p, int key, std::string& log) {
  std::string head = Format(
      "#version 330 core\n#define COLOR_QUALIFIER %s\n#define MODE0 %d\n#define MODE1 %d\n"
      "#define ALPHA_TEST %d\n",
      key >> 7 & 1 ? "flat" : "", key & 7, key >> 3 & 7, key >> 6 & 1);
  GLuint shaders[2] = {gl.CreateShader(GL_VERTEX_SHADER), gl.CreateShader(GL_FRAGMENT_SHADER)};
  const char* bodies[2] = {kVertexShader, kFragmentShader};
  // Both shaders are compiled even when the first fails, and log keeps the text of the last one
  // that failed.
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    const char* parts[2] = {head.c_str(), bodies[i]};
    gl.ShaderSource(shaders[i], 2, parts, nullptr);
    gl.CompileShader(shaders[i]);
    GLint status = 0;
    gl.GetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
    if (!status) {
      char text[1024] = {};
      gl.GetShaderInfoLog(shaders[i], sizeof text, nullptr, text);
      log = text;
      ok = false;
    }
  }
  // p.name is set before any status is checked, so a failed program is still counted in
  // gLiveObjects and freed by DeletePrograms with the rest.
  p.name = gl.CreateProgram();
  ++gLiveObjects;
  gl.AttachShader(p.name, shaders[0]);
  gl.AttachShader(p.name, shaders[1]);
  gl.LinkProgram(p.name);
  // GL defers deleting shaders still attached to a program, so they can be flagged as soon as the
  // link is done.
  gl.DeleteShader(shaders[0]);
  gl.DeleteShader(shaders[1]);
  GLint linked = 0;
  gl.GetProgramiv(p.name, GL_LINK_STATUS, &linked);
  // A link log is taken only when both shaders compiled, so it never hides the compile error that
  // caused the link to fail.
  if (ok && !linked) {
    char text[1024] = {};
    gl.GetProgramInfoLog(p.name, sizeof text, nullptr, text);
    log = text;
  }
  if (!ok || !linked) return false;
  auto at = [&](const char* n) { return gl.GetUniformLocation(p.name, n); };
  p.matrix = at("uMatrix");
  p.pixel = at("uPixel");
  p.material = at("uMaterial");
  p.useMaterial = at("uUseMaterial");
  p.texU = at("uTexU");
  p.texV = at("uTexV");
  p.gen = at("uGen");
  p.genMatrix = at("uGenMatrix");
  p.factor = at("uFactor");
  p.alphaRange = at("uAlphaRange");
  // The program must be current to set its sampler uniforms, which tie uTex0 to unit 0 and uTex1
  // to unit 1 for good.
  gl.UseProgram(p.name);
  gl.Uniform1i(at("uTex0"), 0);
  gl.Uniform1i(at("uTex1"), 1);
  return true;
}

// A pending depth clear aimed at the frame's framebuffer is dropped, since that name is about to
// be deleted and could be reused.
void TGGLPlatformDevice::TGState::DropFrame() {
  if (depthClear.pending && depthClear.fbo == frameFbo) depthClear.pending = false;
  if (frameFbo) {
    gl.DeleteFramebuffers(1, &frameFbo);
    gl.DeleteRenderbuffers(1, &frameColor);
    gl.DeleteRenderbuffers(1, &frameDepth);
    gLiveObjects -= 3;
  }
  frameFbo = frameColor = frameDepth = 0;
  frameWidth = frameHeight = 0;
}

// The frame is kept when its size is unchanged; otherwise it is made again with colour and depth
// of the new size. On an incomplete framebuffer, the partial frame is freed before the throw.
void TGGLPlatformDevice::TGState::MakeFrame(int32_t w, int32_t h) {
  if (frameFbo && w == frameWidth && h == frameHeight) return;
  DropFrame();
  gl.GenFramebuffers(1, &frameFbo);
  gl.GenRenderbuffers(1, &frameColor);
  gl.GenRenderbuffers(1, &frameDepth);
  gLiveObjects += 3;
  // No alpha channel, like the window's own back buffer: destination alpha reads as 1.
  gl.BindRenderbuffer(GL_RENDERBUFFER, frameColor);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, w, h);
  gl.BindRenderbuffer(GL_RENDERBUFFER, frameDepth);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  gl.BindFramebuffer(GL_FRAMEBUFFER, frameFbo);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frameColor);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, frameDepth);
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    DropFrame();
    throw EGraphicsDevice(kNoDevice, 1);
  }
  frameWidth = w;
  frameHeight = h;
  // Attaching left frameFbo bound; a texture being drawn into must get its own framebuffer back.
  gl.BindFramebuffer(GL_FRAMEBUFFER, CurrentFramebuffer());
}

// Runs once depth is about to matter. Glclear obeys the scissor and the depth mask, so both are
// set for the clear and then restored: the scissor to the viewport, the mask to depthWrite.
void TGGLPlatformDevice::TGState::FlushDepthClear() {
  if (!depthClear.pending) return;
  // A record draws into the frame alone.
  if (depthClear.fbo != frameFbo) Interrupt();
  // A clear of the frame outside a record changes its pixels, which makes frame comparisons see a
  // difference.
  if (!recorder.Recording() && depthClear.fbo == frameFbo) ++frameChanges;
  depthClear.pending = false;
  GLuint current = CurrentFramebuffer();
  if (depthClear.fbo != current) gl.BindFramebuffer(GL_FRAMEBUFFER, depthClear.fbo);
  const TGRect& r = depthClear.rect;
  // Widths and heights are clamped at 0 so an inverted rectangle clears nothing rather than
  // passing GL a negative size.
  gl.Scissor(r.Left, r.Top, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
  gl.ClearDepth(depthClear.depth);
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_DEPTH_BUFFER_BIT);
  gl.DepthMask(depthWrite ? GL_TRUE : GL_FALSE);
  if (depthClear.fbo != current) gl.BindFramebuffer(GL_FRAMEBUFFER, current);
  const TGRect& v = viewport.Rect;
  gl.Scissor(v.Left, v.Top, std::max(v.Right - v.Left, 0), std::max(v.Bottom - v.Top, 0));
}

// The scissor follows the viewport so clears stay inside it. uPixel depends on the viewport's
// size, so the uniforms must go again; a rect from (10, 20) to (110, 70) gives a 100x50 viewport
// at (10, 20).
void TGGLPlatformDevice::TGState::ApplyViewport() {
  const TGRect& r = viewport.Rect;
  int32_t w = std::max(r.Right - r.Left, 0), h = std::max(r.Bottom - r.Top, 0);
  // Rows are stored top first, so the engine's top edge is GL's y directly.
  gl.Viewport(r.Left, r.Top, w, h);
  gl.Scissor(r.Left, r.Top, w, h);
  gl.DepthRange(viewport.MinZ, viewport.MaxZ);
  uniformsDirty = true;
}

void TGGLPlatformDevice::TGState::ApplySampler(int stage) {
  // Stage 0 samples the nearest texel while texelsOnPixels is set, whatever its own filter says.
  bool point = filters[stage] == tfPoint || (stage == 0 && texelsOnPixels);
  GLint filter = point ? GL_NEAREST : GL_LINEAR;
  GLint wrap = wraps[stage] ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_MIN_FILTER, filter);
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_MAG_FILTER, filter);
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_WRAP_S, wrap);
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_WRAP_T, wrap);
}

void TGGLPlatformDevice::TGState::Upload(const TGGLProgram& p) {
  // The engine's world-view-projection order for row vectors.
  const TGMatrix m = matrices[mtWorld] * matrices[mtView] * matrices[mtProjection];
  // Row vectors times a row-major matrix read by GL as column-major: the transpose, which
  // is exactly what GL's column vectors need.
  gl.UniformMatrix4fv(p.matrix, 1, GL_FALSE, &m.m[0][0]);
  const TGRect& r = viewport.Rect;
  // At least 1, so an empty viewport never divides by zero. In a 640-pixel-wide viewport one pixel
  // spans 2/640 in clip x, so the half-pixel shift is 1/640 = uPixel.x.
  float w = static_cast<float>(std::max(r.Right - r.Left, 1));
  float h = static_cast<float>(std::max(r.Bottom - r.Top, 1));
  gl.Uniform2f(p.pixel, 1.0f / w, 1.0f / h);
  float c[4];
  ColorToFloats(material.Diffuse, c);
  gl.Uniform4f(p.material, c[0], c[1], c[2], c[3]);
  // Unlit, the colour comes from the vertex; lit, the material source decides.
  gl.Uniform1i(p.useMaterial, lighting && materialSource == 0 ? 1 : 0);
  // Each stage's u and v are the dot products of (u, v, 1) with the first two columns of the
  // texture matrix's top three rows, so row 2 translates: m[2][0] = 0.5 shifts u by half a
  // texture.
  float u[6], v[6];
  for (int s = 0; s < 2; ++s) {
    const TGMatrix& t = texMatrices[s];
    u[s * 3] = t.m[0][0], u[s * 3 + 1] = t.m[1][0], u[s * 3 + 2] = t.m[2][0];
    v[s * 3] = t.m[0][1], v[s * 3 + 1] = t.m[1][1], v[s * 3 + 2] = t.m[2][1];
  }
  gl.Uniform3f(p.texU, u[0], u[1], u[2]);
  // Location + 1 addresses element [1] of the uniform array.
  gl.Uniform3f(p.texU + 1, u[3], u[4], u[5]);
  gl.Uniform3f(p.texV, v[0], v[1], v[2]);
  gl.Uniform3f(p.texV + 1, v[3], v[4], v[5]);
  for (int s = 0; s < 2; ++s) {
    // The flag goes for each stage; a generating stage also gets the world-view times its own
    // matrix, taking positions into the space the engine set.
    gl.Uniform1i(p.gen + s, generates[s] ? 1 : 0);
    if (!generates[s]) continue;
    const TGMatrix g = matrices[mtWorld] * matrices[mtView] * genMatrices[s];
    gl.UniformMatrix4fv(p.genMatrix + s, 1, GL_FALSE, &g.m[0][0]);
  }
  ColorToFloats(factor, c);
  gl.Uniform4f(p.factor, c[0], c[1], c[2], c[3]);
  float range[3];
  AlphaRange(alphaFunc, alphaRef, range);
  gl.Uniform3f(p.alphaRange, range[0], range[1], range[2]);
}

// Position is three floats at offset 0; colour is four normalized bytes that the vertex shader
// reorders with .bgra. The buffer and format are remembered, so Prepare re-points only when either
// changes.
void TGGLPlatformDevice::TGState::PointAttributes(GLuint buffer, uint32_t format) {
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  GLsizei stride = VertexStride(format);
  const TGAttributeOffsets at = AttributeOffsets(format);
  const int colorAt = at.color, uvAt = at.uv;
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  // A missing colour is opaque white, a missing coordinate pair (0, 0).
  if (colorAt >= 0) {
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(colorAt)));
  } else {
    gl.DisableVertexAttribArray(1);
    // With the array disabled, GL feeds this constant to every vertex.
    gl.VertexAttrib4f(1, 1, 1, 1, 1);
  }
  if (uvAt >= 0) {
    gl.EnableVertexAttribArray(2);
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(uvAt)));
  } else {
    gl.DisableVertexAttribArray(2);
    gl.VertexAttrib4f(2, 0, 0, 0, 1);
  }
  boundBuffer = buffer;
  boundFormat = format;
}

// Returns false, binding nothing, when there is no vertex buffer or its format has no stride; the
// caller then skips the draw. Otherwise it binds textures, picks the program, uploads dirty
// uniforms and points attributes, in that order.
bool TGGLPlatformDevice::TGState::Prepare(size_t vertexEnd) {
  if (!vertexBuffer || VertexStride(vertexBuffer->Format()) == 0) return false;
  // Resolved now, not when set: a shared buffer that grows keeps its identity but gets new
  // GL memory, and a page may have been made again since it was set.
  auto* buffer = static_cast<TGGLBuffer*>(vertexBuffer->Handle());
  // The white name stands in for any stage that reads no texture or whose texture has no handle.
  GLuint names[2] = {white, white};
  TGGLTexture* bound[2] = {};
  for (int s = 0; s < 2; ++s) {
    if (!UsesTexture(modes[s]) || !textures[s]) continue;
    if (auto* t = static_cast<TGGLTexture*>(textures[s]->GetHandle()))
      names[s] = t->Name, bound[s] = t;
  }
  NoteTextures(bound);
  for (int s = 0; s < 2; ++s) {
    gl.ActiveTexture(GL_TEXTURE0 + s);
    gl.BindTexture(GL_TEXTURE_2D, names[s]);
  }
  // Selecting instead of modulating needs the GL buffer to hold this format and every vertex the
  // draw reads to be white. With WhiteVertices 100, a draw ending at 120 keeps modulating; a
  // colourless buffer has SIZE_MAX, so any draw qualifies.
  int want = ProgramKey(ModulatesVertexColor() && buffer->Format() == vertexBuffer->Format() &&
                        vertexEnd <= buffer->WhiteVertices);
  if (want != program) {
    if (!programs[want].name) {
      std::string log;
      if (!Compile(programs[want], want, log))
        throw EngineErrorFmt("The device's shader did not build: %s", log);
    }
    program = want;
    gl.UseProgram(programs[program].name);
    // Uniforms belong to each program, so the newly current one needs them all.
    uniformsDirty = true;
  }
  if (uniformsDirty) {
    Upload(programs[program]);
    uniformsDirty = false;
  }
  if (buffer->Name != boundBuffer || vertexBuffer->Format() != boundFormat)
    PointAttributes(buffer->Name, vertexBuffer->Format());
  return true;
}
