#include "engine/platform/gl/gl_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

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

namespace {

constexpr const char* kNoDevice = "No compatible display devices found.";

// Every GL object this layer has made and not deleted yet, over all devices; each Gen or
// Create below adds, each Delete takes away.
int64_t gLiveObjects = 0;

// Entry points are taken from the context at run time, so the program links no GL library.
// clang-format off
#define QUILL_GL_FUNCTIONS(X)                                                              \
  X(Viewport) X(ClearColor) X(ClearDepth) X(Clear) X(Enable) X(Disable) X(BlendFunc)       \
  X(DepthFunc) X(DepthMask) X(CullFace) X(FrontFace) X(Scissor) X(GetError) X(GetIntegerv) \
  X(DepthRange) X(PixelStorei) X(ReadPixels) X(ReadBuffer) X(TexImage2D) X(TexSubImage2D)  \
  X(GenTextures) X(DeleteTextures) X(BindTexture) X(TexParameteri) X(DrawArrays)           \
  X(DrawElements) X(PointSize) X(ActiveTexture) X(GenBuffers) X(DeleteBuffers)             \
  X(BindBuffer) X(BufferData) X(BufferSubData) X(CreateShader) X(ShaderSource)             \
  X(CompileShader) X(GetShaderiv) X(GetShaderInfoLog) X(CreateProgram) X(AttachShader)     \
  X(LinkProgram) X(GetProgramiv) X(GetProgramInfoLog) X(DeleteShader) X(DeleteProgram)     \
  X(GetUniformLocation) X(Uniform1i) X(UseProgram) X(Uniform2f) X(Uniform3f) X(Uniform4f)  \
  X(UniformMatrix4fv) X(EnableVertexAttribArray) X(DisableVertexAttribArray)               \
  X(VertexAttribPointer) X(VertexAttrib4f) X(GenVertexArrays) X(DeleteVertexArrays)        \
  X(BindVertexArray) X(GenFramebuffers) X(DeleteFramebuffers) X(BindFramebuffer)           \
  X(FramebufferTexture2D) X(FramebufferRenderbuffer) X(GenRenderbuffers)                   \
  X(DeleteRenderbuffers) X(BindRenderbuffer) X(RenderbufferStorage)                        \
  X(CheckFramebufferStatus) X(BlitFramebuffer) X(ProvokingVertex) X(GenSamplers)           \
  X(DeleteSamplers) X(BindSampler) X(SamplerParameteri) X(Finish)
// clang-format on

struct TGGLFunctions {
#define QUILL_DECLARE(name) decltype(&::gl##name) name = nullptr;
  QUILL_GL_FUNCTIONS(QUILL_DECLARE)
#undef QUILL_DECLARE

  // The name of the first missing entry point, or none.
  const char* Load() {
#define QUILL_LOAD(name)                                                      \
  name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress("gl" #name)); \
  if (!name) return "gl" #name;
    QUILL_GL_FUNCTIONS(QUILL_LOAD)
#undef QUILL_LOAD
    return nullptr;
  }
};

// What textures and buffers share with the device: they may be freed after it (a picture
// held by a resource that outlives the device), and must then leave GL alone.
struct TGGLShared {
  TGGLFunctions gl;
  bool alive = true;
  TGGLPlatformDevice::TGState* state = nullptr;
};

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

struct TGGLProgram {
  GLuint name = 0;
  GLint matrix = -1, pixel = -1, material = -1, useMaterial = -1, texU = -1, texV = -1, factor = -1,
        alphaRange = -1, gen = -1, genMatrix = -1;
};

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

void ColorToFloats(TGColor c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// The alpha test as the range of 0..1 alphas that pass it (or fail it, when out[2] is 1).
// The alpha a = round(alpha x 255) is compared with the reference r, so a > r means
// alpha >= (r + 0.5) / 255, and so on; any 32-bit reference works. Unknown functions pass.
void AlphaRange(uint32_t function, uint32_t reference, float out[3]) {
  const double r = static_cast<int32_t>(reference);
  const float below = static_cast<float>((r - 0.5) / 255),
              above = static_cast<float>((r + 0.5) / 255);
  constexpr float kLow = -1, kHigh = 2;  // beyond every clamped alpha
  float lo = kLow, hi = kHigh, outside = 0;
  switch (function) {
    case cmpNever:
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
      lo = below, hi = above, outside = 1;
      break;
    case cmpGreaterEqual:
      lo = below;
      break;
    default:
      break;
  }
  out[0] = lo, out[1] = hi, out[2] = outside;
}

// Where a vertex format keeps its colour and its first coordinate pair, -1 where it has none.
struct TGAttributeOffsets {
  int color = -1, uv = -1;
};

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

bool UsesTexture(TGStageMode mode) {
  return mode == 1 || mode == 3 || mode == 4 || mode == 6;
}

}  // namespace

// ---- textures and buffers

namespace {

class TGGLTexture final : public TGPlatformTexture {
 public:
  TGGLTexture(std::shared_ptr<TGGLShared> shared, int32_t w, int32_t h)
      : shared_(std::move(shared)), Width(w), Height(h) {}
  ~TGGLTexture() override;
  void Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
              int32_t pitch) override;
  void Clear() override;
  // The framebuffer that draws into this texture, made on first use; 0 when GL refuses it.
  GLuint Framebuffer();

  std::shared_ptr<TGGLShared> shared_;
  int32_t Width, Height;
  GLuint Name = 0, Fbo = 0, Depth = 0;
};

class TGGLBuffer final : public TGPlatformBuffer {
 public:
  // `format` is the vertex format of a vertex buffer; index buffers have none.
  TGGLBuffer(std::shared_ptr<TGGLShared> shared, GLenum target, size_t bytes, uint32_t format = 0)
      : shared_(std::move(shared)), target_(target), memory_(bytes), format_(format) {
    if (target_ == GL_ARRAY_BUFFER) {
      stride_ = VertexStride(format);
      colorAt_ = AttributeOffsets(format).color;
      // Without a colour every vertex is drawn opaque white.
      if (colorAt_ < 0) WhiteVertices = SIZE_MAX;
    }
    const TGGLFunctions& gl = shared_->gl;
    gl.GenBuffers(1, &Name);
    ++gLiveObjects;
    gl.BindBuffer(target_, Name);
    gl.BufferData(target_, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
  }
  ~TGGLBuffer() override {
    if (!shared_->alive) return;
    shared_->gl.DeleteBuffers(1, &Name);
    --gLiveObjects;
  }
  // Writes go to a copy in memory and reach GL in one piece at Unlock.
  void* Lock(size_t bytes, bool readOnly) override {
    Assert(bytes <= memory_.size());
    locked_ = bytes;
    readOnly_ = readOnly;
    return memory_.data();
  }
  void Unlock() override {
    if (readOnly_ || locked_ == 0 || !shared_->alive) return;
    const TGGLFunctions& gl = shared_->gl;
    gl.BindBuffer(target_, Name);
    gl.BufferSubData(target_, 0, static_cast<GLsizeiptr>(locked_), memory_.data());
    if (colorAt_ >= 0 && stride_ > 0) CountWhiteVertices();
  }

  // The largest index among `count` indices from `first` (16-bit), as GL holds them.
  size_t MaxIndex(size_t first, size_t count) const {
    size_t end = std::min(first + count, memory_.size() / 2), most = 0;
    for (size_t i = first; i < end; ++i) {
      uint16_t index;
      std::memcpy(&index, memory_.data() + i * 2, 2);
      most = std::max<size_t>(most, index);
    }
    return most;
  }

  GLuint Name = 0;
  uint32_t Format() const { return format_; }
  // How many vertices from the first on are opaque white, as GL holds them.
  size_t WhiteVertices = 0;

 private:
  // Only the locked vertices changed: the run of white ones from the first on ends at the
  // first that is not white among them, or, when all are, where it ended before if that
  // was further.
  void CountWhiteVertices() {
    size_t count = locked_ / static_cast<size_t>(stride_), white = 0;
    const uint8_t* p = memory_.data() + colorAt_;
    while (white < count) {
      uint32_t color;
      std::memcpy(&color, p + white * static_cast<size_t>(stride_), 4);
      if (color != 0xFFFFFFFF) break;
      ++white;
    }
    WhiteVertices = white < count ? white : std::max(WhiteVertices, count);
  }

  std::shared_ptr<TGGLShared> shared_;
  GLenum target_;
  std::vector<uint8_t> memory_;
  uint32_t format_;
  int32_t stride_ = 0;
  int colorAt_ = -1;
  size_t locked_ = 0;
  bool readOnly_ = false;
};

}  // namespace

// ---- the device's state

// Forgets engine objects as they are freed: the device's shadow drops them without telling
// the platform, so the platform listens for itself.
class TGGLWatcher final : public TGObject {
 public:
  explicit TGGLWatcher(TGGLPlatformDevice::TGState* state) : state_(state) {}
  void Watch(TGObject* object) {
    if (object) Connect(&Handle<&TGGLWatcher::Gone>, this, &ntDestroying, object);
  }
  void Gone(TGObject* sender);

 private:
  TGGLPlatformDevice::TGState* state_;
};

struct TGGLPlatformDevice::TGState {
  TGSDLWindow& window;
  std::shared_ptr<TGGLShared> shared = std::make_shared<TGGLShared>();
  const TGGLFunctions& gl = shared->gl;
  TGGLWatcher watcher{this};

  TGGLProgram programs[256];  // by ProgramKey
  int program = -1;
  GLuint vao = 0, white = 0, samplers[2] = {};
  GLuint frameFbo = 0, frameColor = 0, frameDepth = 0;
  GLuint clearFbo = 0;  // clears textures that have no framebuffer of their own
  int32_t frameWidth = 0, frameHeight = 0;
  TGGLTexture* target = nullptr;  // none: the frame

  TGTexture* textures[kStageCount] = {};
  TGStageMode modes[kStageCount] = {1};
  TGTextureFilter filters[2] = {tfLinear, tfLinear};
  bool wraps[2] = {true, true};
  TGMatrix texMatrices[2] = {TGMatrix::Identity(), TGMatrix::Identity()};
  bool generates[2] = {};
  TGMatrix genMatrices[2] = {TGMatrix::Identity(), TGMatrix::Identity()};
  TGVertexBuffer* vertexBuffer = nullptr;
  TGIndexBuffer* indexBuffer = nullptr;
  GLuint boundBuffer = 0;  // the vertex buffer and format the attributes point into
  uint32_t boundFormat = 0;

  TGMatrix matrices[3] = {TGMatrix::Identity(), TGMatrix::Identity(), TGMatrix::Identity()};
  TGViewport viewport;
  TGMaterial material;
  TGLight lights[8];
  bool lightOn[8] = {};
  bool lighting = false;
  uint32_t materialSource = 0;
  TGColor factor = 0xFFFFFFFF;
  bool alphaTest = true;
  uint32_t alphaFunc = cmpGreater, alphaRef = 1;
  uint32_t shade = shadeFlat;
  uint32_t srcBlend = static_cast<uint32_t>(TGBlendFactor::One);
  uint32_t destBlend = static_cast<uint32_t>(TGBlendFactor::Zero);
  bool depthWrite = true;
  bool depthTest = false;
  // A depth clear not done yet. Depth is only read or written while the depth test is on, so
  // clearing it can wait until then; 2D frames never pay for it.
  struct {
    bool pending = false;
    GLuint fbo = 0;
    TGRect rect;
    float depth = 1;
  } depthClear;
  bool uniformsDirty = true;

  explicit TGState(TGSDLWindow& w) : window(w) { shared->state = this; }

  void Forget(TGObject* object) {
    for (TGTexture*& t : textures)
      if (static_cast<TGObject*>(t) == object) t = nullptr;
    if (static_cast<TGObject*>(vertexBuffer) == object) {
      vertexBuffer = nullptr;
      boundBuffer = 0;
    }
    if (static_cast<TGObject*>(indexBuffer) == object) indexBuffer = nullptr;
  }

  void TextureGone(TGGLTexture* texture) {
    if (depthClear.pending && depthClear.fbo == texture->Fbo) depthClear.pending = false;
    if (target == texture) {
      target = nullptr;
      gl.BindFramebuffer(GL_FRAMEBUFFER, frameFbo);
    }
  }

  GLuint CurrentFramebuffer() {
    GLuint fbo = target ? target->Framebuffer() : 0;
    return fbo ? fbo : frameFbo;
  }

  // Stage modes 0..6 of stages 0 and 1, alpha test, flat shading. Modulating the texture by
  // an opaque white vertex colour is selecting it, exactly, and spares every fragment a
  // multiplication: `whiteColor` says the draw's vertices are all white.
  int ProgramKey(bool whiteColor) const {
    int mode0 = modes[0] == 3 && whiteColor ? 1 : modes[0];
    int mode1 = mode0 == 0 ? 0 : modes[1];
    return mode0 | mode1 << 3 | (alphaTest ? 1 : 0) << 6 | (shade == shadeFlat ? 1 : 0) << 7;
  }
  // Whether stage 0 modulates by the vertex colour, so that a draw of white vertices can
  // select instead.
  bool ModulatesVertexColor() const {
    return modes[0] == 3 && !(lighting && materialSource == 0) && vertexBuffer;
  }
  bool Compile(TGGLProgram& p, int key, std::string& log);
  void DeletePrograms() {
    for (TGGLProgram& p : programs) {
      if (!p.name) continue;
      gl.DeleteProgram(p.name);
      p.name = 0;
      --gLiveObjects;
    }
  }
  void MakeFrame(int32_t w, int32_t h);
  void DropFrame();
  void FlushDepthClear();
  void ApplyViewport();
  void ApplySampler(int stage);
  // Binds what a draw needs; `vertexEnd` is one past the last vertex it reads.
  bool Prepare(size_t vertexEnd);
  void Upload(const TGGLProgram& p);
  void PointAttributes(GLuint buffer, uint32_t format);
};

void TGGLWatcher::Gone(TGObject* sender) {
  state_->Forget(sender);
}

TGGLTexture::~TGGLTexture() {
  if (!shared_->alive) return;
  shared_->state->TextureGone(this);
  const TGGLFunctions& gl = shared_->gl;
  if (Fbo) gl.DeleteFramebuffers(1, &Fbo);
  if (Depth) gl.DeleteRenderbuffers(1, &Depth);
  gl.DeleteTextures(1, &Name);
  gLiveObjects -= (Fbo ? 2 : 0) + 1;
}

void TGGLTexture::Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
                         int32_t pitch) {
  Assert(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= Width && y + h <= Height &&
         pitch % 4 == 0);
  if (!shared_->alive || w == 0 || h == 0) return;
  const TGGLFunctions& gl = shared_->gl;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, Name);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
  // 0xAARRGGBB little-endian is B, G, R, A in memory; row 0 is the picture's top row, which
  // is also where texture coordinate 0 samples.
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GLuint TGGLTexture::Framebuffer() {
  if (Fbo || !shared_->alive) return Fbo;
  const TGGLFunctions& gl = shared_->gl;
  gl.GenFramebuffers(1, &Fbo);
  gl.GenRenderbuffers(1, &Depth);
  gLiveObjects += 2;
  gl.BindRenderbuffer(GL_RENDERBUFFER, Depth);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Width, Height);
  gl.BindFramebuffer(GL_FRAMEBUFFER, Fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Depth);
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    gl.DeleteFramebuffers(1, &Fbo);
    gl.DeleteRenderbuffers(1, &Depth);
    gLiveObjects -= 2;
    Fbo = Depth = 0;
  }
  return Fbo;
}

bool TGGLPlatformDevice::TGState::Compile(TGGLProgram& p, int key, std::string& log) {
  std::string head = Format(
      "#version 330 core\n#define COLOR_QUALIFIER %s\n#define MODE0 %d\n#define MODE1 %d\n"
      "#define ALPHA_TEST %d\n",
      key >> 7 & 1 ? "flat" : "", key & 7, key >> 3 & 7, key >> 6 & 1);
  GLuint shaders[2] = {gl.CreateShader(GL_VERTEX_SHADER), gl.CreateShader(GL_FRAGMENT_SHADER)};
  const char* bodies[2] = {kVertexShader, kFragmentShader};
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
  p.name = gl.CreateProgram();
  ++gLiveObjects;
  gl.AttachShader(p.name, shaders[0]);
  gl.AttachShader(p.name, shaders[1]);
  gl.LinkProgram(p.name);
  gl.DeleteShader(shaders[0]);
  gl.DeleteShader(shaders[1]);
  GLint linked = 0;
  gl.GetProgramiv(p.name, GL_LINK_STATUS, &linked);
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
  gl.UseProgram(p.name);
  gl.Uniform1i(at("uTex0"), 0);
  gl.Uniform1i(at("uTex1"), 1);
  return true;
}

void TGGLTexture::Clear() {
  if (!shared_->alive) return;
  TGGLPlatformDevice::TGState& s = *shared_->state;
  const TGGLFunctions& gl = shared_->gl;
  // Attached to a framebuffer for the clear only: pages are cleared once, when made, and
  // keep no framebuffer (nor its depth buffer) of their own.
  if (!s.clearFbo) {
    gl.GenFramebuffers(1, &s.clearFbo);
    ++gLiveObjects;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.clearFbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.ClearColor(0, 0, 0, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Enable(GL_SCISSOR_TEST);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
}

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
  gl.BindFramebuffer(GL_FRAMEBUFFER, CurrentFramebuffer());
}

void TGGLPlatformDevice::TGState::FlushDepthClear() {
  if (!depthClear.pending) return;
  depthClear.pending = false;
  GLuint current = CurrentFramebuffer();
  if (depthClear.fbo != current) gl.BindFramebuffer(GL_FRAMEBUFFER, depthClear.fbo);
  const TGRect& r = depthClear.rect;
  gl.Scissor(r.Left, r.Top, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
  gl.ClearDepth(depthClear.depth);
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_DEPTH_BUFFER_BIT);
  gl.DepthMask(depthWrite ? GL_TRUE : GL_FALSE);
  if (depthClear.fbo != current) gl.BindFramebuffer(GL_FRAMEBUFFER, current);
  const TGRect& v = viewport.Rect;
  gl.Scissor(v.Left, v.Top, std::max(v.Right - v.Left, 0), std::max(v.Bottom - v.Top, 0));
}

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
  GLint filter = filters[stage] == tfPoint ? GL_NEAREST : GL_LINEAR;
  GLint wrap = wraps[stage] ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_MIN_FILTER, filter);
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_MAG_FILTER, filter);
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_WRAP_S, wrap);
  gl.SamplerParameteri(samplers[stage], GL_TEXTURE_WRAP_T, wrap);
}

void TGGLPlatformDevice::TGState::Upload(const TGGLProgram& p) {
  const TGMatrix m = matrices[mtWorld] * matrices[mtView] * matrices[mtProjection];
  // Row vectors times a row-major matrix read by GL as column-major: the transpose, which
  // is exactly what GL's column vectors need.
  gl.UniformMatrix4fv(p.matrix, 1, GL_FALSE, &m.m[0][0]);
  const TGRect& r = viewport.Rect;
  float w = static_cast<float>(std::max(r.Right - r.Left, 1));
  float h = static_cast<float>(std::max(r.Bottom - r.Top, 1));
  gl.Uniform2f(p.pixel, 1.0f / w, 1.0f / h);
  float c[4];
  ColorToFloats(material.Diffuse, c);
  gl.Uniform4f(p.material, c[0], c[1], c[2], c[3]);
  // Unlit, the colour comes from the vertex; lit, the material source decides.
  gl.Uniform1i(p.useMaterial, lighting && materialSource == 0 ? 1 : 0);
  float u[6], v[6];
  for (int s = 0; s < 2; ++s) {
    const TGMatrix& t = texMatrices[s];
    u[s * 3] = t.m[0][0], u[s * 3 + 1] = t.m[1][0], u[s * 3 + 2] = t.m[2][0];
    v[s * 3] = t.m[0][1], v[s * 3 + 1] = t.m[1][1], v[s * 3 + 2] = t.m[2][1];
  }
  gl.Uniform3f(p.texU, u[0], u[1], u[2]);
  gl.Uniform3f(p.texU + 1, u[3], u[4], u[5]);
  gl.Uniform3f(p.texV, v[0], v[1], v[2]);
  gl.Uniform3f(p.texV + 1, v[3], v[4], v[5]);
  for (int s = 0; s < 2; ++s) {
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

bool TGGLPlatformDevice::TGState::Prepare(size_t vertexEnd) {
  if (!vertexBuffer || VertexStride(vertexBuffer->Format()) == 0) return false;
  // Resolved now, not when set: a shared buffer that grows keeps its identity but gets new
  // GL memory, and a page may have been made again since it was set.
  auto* buffer = static_cast<TGGLBuffer*>(vertexBuffer->Handle());
  GLuint names[2] = {white, white};
  for (int s = 0; s < 2; ++s) {
    if (!UsesTexture(modes[s]) || !textures[s]) continue;
    if (auto* t = static_cast<TGGLTexture*>(textures[s]->GetHandle())) names[s] = t->Name;
  }
  for (int s = 0; s < 2; ++s) {
    gl.ActiveTexture(GL_TEXTURE0 + s);
    gl.BindTexture(GL_TEXTURE_2D, names[s]);
  }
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

// ---- TGGLPlatformDevice

TGGLPlatformDevice::TGGLPlatformDevice(TGSDLWindow& window)
    : s_(std::make_unique<TGState>(window)) {
  if (!window.HasGLContext() || !SDL_GL_GetCurrentContext()) {
    Log("The window has no GL context");
    throw EGraphicsDevice(kNoDevice, 1);
  }
  if (const char* missing = s_->shared->gl.Load()) {
    LogFmt("OpenGL function %s is missing", missing);
    throw EGraphicsDevice(kNoDevice, 1);
  }
  const TGGLFunctions& gl = s_->gl;
  GLint major = 0, minor = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor < 33) {
    LogFmt("OpenGL %d.%d is below 3.3", major, minor);
    throw EGraphicsDevice(kNoDevice, 1);
  }
  std::string log;
  // The programs sprites and filled shapes use, made now so that a driver that cannot build
  // them is found at start-up.
  const int whiteSprites = 1 | 1 << 6 | 1 << 7, sprites = 3 | 1 << 6 | 1 << 7,
            shapes = 5 | 1 << 6 | 1 << 7;
  if (!s_->Compile(s_->programs[whiteSprites], whiteSprites, log) ||
      !s_->Compile(s_->programs[sprites], sprites, log) ||
      !s_->Compile(s_->programs[shapes], shapes, log)) {
    Log("The device's shader did not build: " + log);
    s_->DeletePrograms();
    throw EGraphicsDevice(kNoDevice, 1);
  }
  gl.GenVertexArrays(1, &s_->vao);
  ++gLiveObjects;
  gl.BindVertexArray(s_->vao);
  gl.GenSamplers(2, s_->samplers);
  gLiveObjects += 2;
  for (int s = 0; s < 2; ++s) {
    gl.BindSampler(s, s_->samplers[s]);
    s_->ApplySampler(s);
  }
  // Sampled where a stage has no texture: white leaves the colour as it is.
  const uint32_t white = 0xFFFFFFFF;
  gl.GenTextures(1, &s_->white);
  ++gLiveObjects;
  gl.BindTexture(GL_TEXTURE_2D, s_->white);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The engine's flat shading takes the first vertex's colour.
  gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  gl.Enable(GL_SCISSOR_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
}

TGGLPlatformDevice::~TGGLPlatformDevice() {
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
  gLiveObjects -= 4;
  s_->shared->alive = false;
  s_->shared->state = nullptr;
  // What is left belongs to textures and buffers that outlive the device: they can no longer
  // give their objects back, so every one of them is a leak worth a line.
  if (gLiveObjects != 0)
    std::fprintf(stderr,
                 "OpenGL: %lld object(s) outlive the graphics device and are never deleted\n",
                 static_cast<long long>(gLiveObjects));
}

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
      value ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND);
      return;
    case TGRenderState::SrcBlend:
    case TGRenderState::DestBlend:
      (state == TGRenderState::SrcBlend ? s.srcBlend : s.destBlend) = value;
      gl.BlendFunc(BlendFactor(s.srcBlend), BlendFactor(s.destBlend));
      return;
    case TGRenderState::AlphaTestEnable:
      s.alphaTest = value != 0;
      return;  // the program chosen at the next draw follows
    case TGRenderState::AlphaRef:
      s.alphaRef = value;
      break;
    case TGRenderState::AlphaFunc:
      s.alphaFunc = value;
      break;
    case TGRenderState::CullMode:
      // The frame is drawn flipped, so the engine's clockwise is GL's counter-clockwise.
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
      float size = 1;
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
  if (stage >= 2 || filter == tfKeep) return;
  s_->filters[stage] = filter;
  s_->ApplySampler(stage);
}

void TGGLPlatformDevice::SetTextureTransform(int stage, const TGMatrix& m) {
  // Every bind sends its matrix; most are the one already in place.
  if (stage >= 2 || m == s_->texMatrices[stage]) return;
  s_->texMatrices[stage] = m;
  s_->uniformsDirty = true;
}

void TGGLPlatformDevice::SetTextureGeneration(int stage, const TGMatrix* m) {
  if (stage >= 2) return;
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
  s.target = nullptr;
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

TGPlatformResult TGGLPlatformDevice::CreateTexture(int32_t width, int32_t height, TGTextureFormat,
                                                   bool renderTarget,
                                                   std::unique_ptr<TGPlatformTexture>& texture) {
  const TGGLFunctions& gl = s_->gl;
  if (width <= 0 || height <= 0 || width > MaxTextureSize() || height > MaxTextureSize())
    return TGPlatformResult::InvalidCall;
  while (gl.GetError() != GL_NO_ERROR) {
  }
  auto t = std::make_unique<TGGLTexture>(s_->shared, width, height);
  gl.GenTextures(1, &t->Name);
  ++gLiveObjects;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, t->Name);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  GLenum error = gl.GetError();
  if (error == GL_OUT_OF_MEMORY) return TGPlatformResult::OutOfVideoMemory;
  if (error != GL_NO_ERROR) return TGPlatformResult::InvalidCall;
  bool drawable = !renderTarget || t->Framebuffer();
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_->CurrentFramebuffer());
  if (!drawable) return TGPlatformResult::InvalidCall;
  texture = std::move(t);
  return TGPlatformResult::Ok;
}

int32_t TGGLPlatformDevice::MaxTextureSize() {
  GLint size = 0;
  s_->gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

std::unique_ptr<TGPlatformBuffer> TGGLPlatformDevice::CreateVertexBuffer(size_t bytes,
                                                                         uint32_t format, bool) {
  s_->boundBuffer = 0;
  return std::make_unique<TGGLBuffer>(s_->shared, GL_ARRAY_BUFFER, bytes, format);
}

std::unique_ptr<TGPlatformBuffer> TGGLPlatformDevice::CreateIndexBuffer(size_t bytes, bool) {
  return std::make_unique<TGGLBuffer>(s_->shared, GL_ELEMENT_ARRAY_BUFFER, bytes);
}

TGPlatformResult TGGLPlatformDevice::Reset(const TGPresentParams& params) {
  TGState& s = *s_;
  s.MakeFrame(params.Width, params.Height);
  if (s.window.FullScreen() == params.Windowed && !s.window.SetFullScreen(!params.Windowed))
    LogFmt("The display refused to switch to %s mode", params.Windowed ? "window" : "full-screen");
  SDL_GL_SetSwapInterval(params.VSync ? 1 : 0);
  Level = TGPlatformResult::Ok;
  return TGPlatformResult::Ok;
}

void TGGLPlatformDevice::BeginScene() {
  s_->gl.BindFramebuffer(GL_FRAMEBUFFER, s_->CurrentFramebuffer());
}

void TGGLPlatformDevice::EndScene() {}

void TGGLPlatformDevice::BlitToWindow() {
  TGState& s = *s_;
  const TGGLFunctions& gl = s.gl;
  int32_t dw = 0, dh = 0;
  s.window.DrawableSize(dw, dh);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Viewport(0, 0, dw, dh);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  if (s.frameFbo && dw > 0 && dh > 0) {
    // Scaled to fit with the aspect kept; the bars stay black.
    float scale = std::min(dw / float(s.frameWidth), dh / float(s.frameHeight));
    auto w = static_cast<GLint>(std::lround(s.frameWidth * scale));
    auto h = static_cast<GLint>(std::lround(s.frameHeight * scale));
    GLint x = (dw - w) / 2, y = (dh - h) / 2;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.frameFbo);
    // The frame's first row is its top; the window's first row is its bottom.
    gl.BlitFramebuffer(0, 0, s.frameWidth, s.frameHeight, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT,
                       w == s.frameWidth && h == s.frameHeight ? GL_NEAREST : GL_LINEAR);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
  gl.Enable(GL_SCISSOR_TEST);
  s.ApplyViewport();
}

TGPlatformResult TGGLPlatformDevice::Present() {
  BlitToWindow();
  s_->window.SwapFrame();
  return TGPlatformResult::Ok;
}

void TGGLPlatformDevice::ReadWindow(TGBitmap& bitmap) {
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
  float c[4];
  ColorToFloats(color, c);
  gl.ClearColor(c[0], c[1], c[2], c[3]);
  // The scissor keeps the clear inside the viewport.
  gl.Clear(GL_COLOR_BUFFER_BIT);
  TGState& s = *s_;
  GLuint fbo = s.CurrentFramebuffer();
  if (s.depthClear.pending && (s.depthClear.fbo != fbo || !(s.depthClear.rect == s.viewport.Rect)))
    s.FlushDepthClear();
  s.depthClear.pending = true;
  s.depthClear.fbo = fbo;
  s.depthClear.rect = s.viewport.Rect;
  s.depthClear.depth = depth;
  if (s.depthTest) s.FlushDepthClear();
}

void TGGLPlatformDevice::DrawPrimitive(TGPrimitive type, int32_t startVertex,
                                       int32_t primitiveCount) {
  if (primitiveCount <= 0) return;
  int32_t vertices = type == TGPrimitive::LineList       ? primitiveCount * 2
                     : type == TGPrimitive::TriangleList ? primitiveCount * 3
                                                         : primitiveCount + 2;
  if (!s_->Prepare(static_cast<size_t>(std::max(startVertex, 0)) + static_cast<size_t>(vertices)))
    return;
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
  s_->gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->Name);
  s_->gl.DrawElements(GL_TRIANGLES, primitiveCount * 3, GL_UNSIGNED_SHORT,
                      reinterpret_cast<const void*>(static_cast<intptr_t>(startIndex) * 2));
}

void TGGLPlatformDevice::ReadBackBuffer(TGBitmap& bitmap) {
  TGState& s = *s_;
  bitmap.SetSize(s.frameWidth, s.frameHeight);
  if (bitmap.IsEmpty()) return;
  s.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.frameFbo);
  uint8_t* p = bitmap.PixelsForWriting();
  // Rows are stored top first already.
  s.gl.ReadPixels(0, 0, s.frameWidth, s.frameHeight, GL_BGRA, GL_UNSIGNED_BYTE, p);
  for (size_t i = 3; i < static_cast<size_t>(s.frameWidth) * s.frameHeight * 4; i += 4) p[i] = 0xFF;
  s.gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
}

void TGGLPlatformDevice::Finish() {
  s_->gl.Finish();
}

int64_t LiveGLObjects() {
  return gLiveObjects;
}

std::unique_ptr<TGPlatformDevice> CreateGLPlatformDevice(TGControl* control) {
  auto* window = dynamic_cast<TGSDLWindow*>(control);
  if (!window) throw EGraphicsDevice(kNoDevice, 1);
  return std::make_unique<TGGLPlatformDevice>(*window);
}
