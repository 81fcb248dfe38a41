// The OpenGL entry points the device calls, and the recorder that can hold them back. Every
// call goes through a TGGLEntry: normally straight to the driver; while a frame is recorded,
// to the recorder, which keeps the calls it can make again later exactly as they were asked
// (state changes, clears, draws, buffer uploads with their bytes copied) and, at the first call
// it cannot keep (one that answers, reads pixels, makes or deletes objects, or fills a
// texture), makes everything kept so far and lets the rest of the frame go straight through.
// Only the files of this folder include it.
#pragma once

// The entry points are declared so that their types can be named; none is linked.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL_opengl.h>
#include <SDL2/SDL_video.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>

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

// One code per entry point, in the order of the list; the byte that starts each kept call.
enum TGGLCall : uint8_t {
#define QUILL_CALL_CODE(name) glc##name,
  QUILL_GL_FUNCTIONS(QUILL_CALL_CODE)
#undef QUILL_CALL_CODE
  glcNote,  // not a call: what a draw read, kept for comparing frames and never made
};

// The calls a frame's drawing makes that can wait: none answers or writes through a pointer,
// and the two that pass data (an upload, a matrix) have it copied.
constexpr bool Kept(TGGLCall c) {
  // clang-format off
  switch (c) {
    case glcViewport: case glcScissor: case glcDepthRange: case glcClearColor:
    case glcClearDepth: case glcClear: case glcEnable: case glcDisable: case glcBlendFunc:
    case glcDepthMask: case glcCullFace: case glcFrontFace: case glcPointSize:
    case glcActiveTexture: case glcBindTexture: case glcSamplerParameteri: case glcBindBuffer:
    case glcBufferSubData: case glcUseProgram: case glcUniform1i: case glcUniform2f:
    case glcUniform3f: case glcUniform4f: case glcUniformMatrix4fv:
    case glcEnableVertexAttribArray: case glcDisableVertexAttribArray:
    case glcVertexAttribPointer: case glcVertexAttrib4f: case glcDrawArrays:
    case glcDrawElements: case glcBindFramebuffer:
      return true;
    default:
      return false;
  }
  // clang-format on
}

// The kept calls that change pixels. While a frame is recorded nothing but the frame is drawn
// into, so these are the frame's own.
constexpr bool ChangesPixels(TGGLCall c) {
  return c == glcClear || c == glcDrawArrays || c == glcDrawElements;
}

// Whose pointer argument is an offset into a bound buffer, kept as a number.
constexpr bool PointsIntoABuffer(TGGLCall c) {
  return c == glcVertexAttribPointer || c == glcDrawElements;
}

// A growing run of bytes: the kept calls of one frame, each its code and its arguments.
class TGGLRecord {
 public:
  uint8_t* Grow(size_t n) {
    if (size_ + n > capacity_) Reserve(std::max(capacity_ * 2, size_ + n));
    uint8_t* at = bytes_.get() + size_;
    size_ += n;
    return at;
  }
  template <typename T>
  void Put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(Grow(sizeof value), &value, sizeof value);
  }
  void Clear() { size_ = 0; }
  const uint8_t* Bytes() const { return bytes_.get(); }
  size_t Size() const { return size_; }
  friend bool operator==(const TGGLRecord& a, const TGGLRecord& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.Bytes(), b.Bytes(), a.size_) == 0);
  }

 private:
  void Reserve(size_t capacity);

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

struct TGGLFunctions;

// Records one frame at a time and keeps the last frame it drew, to tell when a frame would
// draw the very same pixels again.
class TGGLRecorder {
 public:
  explicit TGGLRecorder(TGGLFunctions& gl);
  TGGLRecorder(const TGGLRecorder&) = delete;
  TGGLRecorder& operator=(const TGGLRecorder&) = delete;

  bool Recording() const;
  // Calls go to the record from now on. `start` describes everything outside the calls that
  // decides what they draw (the device's state as the frame begins); it opens the record.
  void Start(const void* start, size_t bytes);
  // Makes the calls kept so far and lets the rest go straight to the driver; the frame is
  // then no longer one to compare.
  void Interrupt();
  // Ends the record. When it equals the last frame drawn, the frame already holds its pixels:
  // only the calls that change no pixel are made (the driver's state then is as if it had
  // drawn) and the answer is true. Otherwise every call is made, and the record becomes the
  // one to compare the next frame with if the frame began by clearing all of itself (only then
  // does it not depend on what the frame held before). `frameChanges` counts what touched the
  // frame outside records: a record is compared only while it is what drew the frame last.
  bool Finish(uint64_t frameChanges);
  // A frame identical to the last one could not reuse its pixels (the frame was drawn into,
  // made again or lost).
  void ForgetLastFrame() { lastValid_ = false; }

  // The frame's first pixels are a clear of all of it.
  void ClearsWholeFrame() { clearsWhole_ = true; }
  // Clears and draws kept in this record.
  int64_t Paints() const { return paints_; }
  // Sets one record apart from the next (buffers remember what this one uploaded).
  uint64_t Serial() const { return serial_; }
  // Bytes a draw read that the record's own calls do not say, for comparing only.
  void Note(const void* bytes, size_t n);
  // Frames whose pixels were reused.
  int64_t Reused() const { return reused_; }

  // What an entry hands over while recording.
  template <TGGLCall Id, typename R, typename... A>
  R Take(R (*driver)(A...), A... a) {
    if constexpr (Kept(Id)) {
      static_assert(std::is_void_v<R>);
      Keep<Id>(a...);
    } else {
      Interrupt();
      return driver(a...);
    }
  }

 private:
  template <TGGLCall Id, typename... A>
  void Keep(A... a) {
    record_.Put(static_cast<uint8_t>(Id));
    if constexpr (Id == glcBufferSubData) {
      auto [target, offset, size, data] = std::tuple{a...};
      record_.Put(target), record_.Put(offset), record_.Put(size);
      std::memcpy(record_.Grow(static_cast<size_t>(size)), data, static_cast<size_t>(size));
    } else if constexpr (Id == glcUniformMatrix4fv) {
      auto [location, count, transpose, values] = std::tuple{a...};
      record_.Put(location), record_.Put(count), record_.Put(transpose);
      const size_t n = static_cast<size_t>(count) * 16 * sizeof(float);
      std::memcpy(record_.Grow(n), values, n);
    } else {
      static_assert(((std::is_arithmetic_v<A> || PointsIntoABuffer(Id)) && ...));
      (record_.Put(a), ...);
    }
    if constexpr (ChangesPixels(Id)) ++paints_;
  }
  void Replay(const TGGLRecord& record, bool paint);

  TGGLFunctions& gl_;
  TGGLRecord record_, last_;
  bool lastValid_ = false;
  uint64_t lastChanges_ = 0;
  bool clearsWhole_ = false;
  int64_t paints_ = 0;
  uint64_t serial_ = 0;
  int64_t reused_ = 0;
};

// One entry point: the driver's function, and where to look for a recorder.
template <TGGLCall Id, typename F>
struct TGGLEntry;

template <TGGLCall Id, typename R, typename... A>
struct TGGLEntry<Id, R (*)(A...)> {
  R (*Driver)(A...) = nullptr;
  TGGLRecorder* const* Recording = nullptr;

  R operator()(A... a) const {
    if (TGGLRecorder* r = *Recording) [[unlikely]]
      return r->template Take<Id>(Driver, a...);
    return Driver(a...);
  }
};

struct TGGLFunctions {
  // Where calls go instead of the driver while a frame is recorded; none most of the time.
  TGGLRecorder* Recording = nullptr;

#define QUILL_DECLARE(name) TGGLEntry<glc##name, decltype(&::gl##name)> name;
  QUILL_GL_FUNCTIONS(QUILL_DECLARE)
#undef QUILL_DECLARE

  TGGLFunctions() {
#define QUILL_WATCH(name) name.Recording = &Recording;
    QUILL_GL_FUNCTIONS(QUILL_WATCH)
#undef QUILL_WATCH
  }
  TGGLFunctions(const TGGLFunctions&) = delete;
  TGGLFunctions& operator=(const TGGLFunctions&) = delete;

  // The name of the first missing entry point, or none.
  const char* Load() {
#define QUILL_LOAD(name)                                                                    \
  name.Driver = reinterpret_cast<decltype(name.Driver)>(SDL_GL_GetProcAddress("gl" #name)); \
  if (!name.Driver) return "gl" #name;
    QUILL_GL_FUNCTIONS(QUILL_LOAD)
#undef QUILL_LOAD
    return nullptr;
  }
};

inline bool TGGLRecorder::Recording() const {
  return gl_.Recording == this;
}
