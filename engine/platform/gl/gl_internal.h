// What the OpenGL device's parts share: the entry points taken from the context, the state
// textures and buffers keep with the device, the programs, and the device's shadow of the
// engine's states. Only the files of this folder include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/texture.h"
#include "engine/platform/gl/gl_calls.h"
#include "engine/platform/gl/gl_device.h"

class TGSDLWindow;

inline constexpr const char* kNoDevice = "No compatible display devices found.";

// Every GL object this layer has made and not deleted yet, over all devices; each Gen or
// Create adds, each Delete takes away.
extern int64_t gLiveObjects;

// What textures and buffers share with the device: they may be freed after it (a picture
// held by a resource that outlives the device), and must then leave GL alone.
struct TGGLShared {
  TGGLFunctions gl;
  bool alive = true;
  TGGLPlatformDevice::TGState* state = nullptr;
  // Stamps texture contents: each upload, clear or draw into a texture gives it a new one, so
  // two draws that sample the same stamp sample the same texels.
  uint64_t NextStamp() { return ++stamps; }
  uint64_t stamps = 0;
};

struct TGGLProgram {
  GLuint name = 0;
  GLint matrix = -1, pixel = -1, material = -1, useMaterial = -1, texU = -1, texV = -1, factor = -1,
        alphaRange = -1, gen = -1, genMatrix = -1;
};

GLenum BlendFactor(uint32_t f);
void ColorToFloats(TGColor c, float out[4]);
// The alpha test as the range of 0..1 alphas that pass it (or fail it, when out[2] is 1).
// The alpha a = round(alpha x 255) is compared with the reference r, so a > r means
// alpha >= (r + 0.5) / 255, and so on; any 32-bit reference works. Unknown functions pass.
void AlphaRange(uint32_t function, uint32_t reference, float out[3]);

// Where a vertex format keeps its colour and its first coordinate pair, -1 where it has none.
struct TGAttributeOffsets {
  int color = -1, uv = -1;
};

TGAttributeOffsets AttributeOffsets(uint32_t format);
bool UsesTexture(TGStageMode mode);

// ---- textures and buffers

class TGGLTexture final : public TGPlatformTexture {
 public:
  TGGLTexture(std::shared_ptr<TGGLShared> shared, int32_t w, int32_t h)
      : shared_(std::move(shared)), Width(w), Height(h), Stamp(shared_->NextStamp()) {}
  ~TGGLTexture() override;
  void Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
              int32_t pitch) override;
  void Clear() override;
  // The framebuffer that draws into this texture, made on first use; 0 when GL refuses it.
  GLuint Framebuffer();

  std::shared_ptr<TGGLShared> shared_;
  int32_t Width, Height;
  GLuint Name = 0, Fbo = 0, Depth = 0;
  // The content's stamp (see TGGLShared::NextStamp).
  uint64_t Stamp;

 private:
  // The texture's content is about to change.
  void Changing();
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
    if (gl.Recording) {
      if (uploadedIn_ != gl.Recording->Serial()) uploaded_ = 0;
      uploadedIn_ = gl.Recording->Serial();
      uploaded_ = std::max(uploaded_, locked_);
    }
    if (colorAt_ >= 0 && stride_ > 0) CountWhiteVertices();
  }

  // The bytes as GL holds them.
  const uint8_t* Bytes() const { return memory_.data(); }
  size_t Size() const { return memory_.size(); }
  // How many bytes from the first on the record `serial` uploaded (every upload starts at the
  // first byte), so that they are in it already.
  size_t UploadedIn(uint64_t serial) const { return uploadedIn_ == serial ? uploaded_ : 0; }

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
  uint64_t uploadedIn_ = 0;
  size_t uploaded_ = 0;
};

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
  bool texelsOnPixels = false;  // stage 0 samples the nearest texel while set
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
  bool blend = false;
  uint32_t cull = cullNone;
  uint32_t pointSize = 0x3F800000;  // 1.0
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
  int32_t maxTextureSize = 0;

  // Frames are recorded from BeginScene to EndScene, and one that equals the frame drawn last
  // is not drawn again (see gl_frames.cpp).
  TGGLRecorder recorder{shared->gl};
  // Counts what drew into the frame, or made it again, outside a record.
  uint64_t frameChanges = 0;
  std::vector<uint8_t> startState;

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

  // Frames (gl_frames.cpp).
  void StartRecord();
  // Replays the record, or only its state changes when the frame is the last one again.
  void EndRecord() { recorder.Finish(frameChanges); }
  // Makes what was recorded and stops recording: what comes next must reach GL at once.
  void Interrupt() { recorder.Interrupt(); }
  // Pixels are about to change outside a record: the frame's or the target texture's.
  void Painting();
  bool ViewportCoversFrame() const;
  // For comparing frames: what a draw samples and the vertex and index bytes it reads.
  void NoteTextures(TGGLTexture* const bound[2]);
  void NoteVertices(size_t first, size_t count);
  void NoteIndexed(const TGGLBuffer& indices, size_t first, size_t count);
  void NoteBytes(const TGGLBuffer& buffer, size_t from, size_t to);
};
