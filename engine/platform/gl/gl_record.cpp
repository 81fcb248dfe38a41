// Frames recorded as the calls they make, made once the frame is complete, and not drawn again
// when they equal the frame drawn last.
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/platform/gl/gl_calls.h"

namespace {

template <typename T>
T Read(const uint8_t*& p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

// Makes one kept call again from its bytes (skipping it when it paints and `paint` is not
// set); answers where the next call starts.
template <TGGLCall Id, typename R, typename... A>
const uint8_t* ReplayCall(R (*driver)(A...), const uint8_t* p, bool paint) {
  if constexpr (!Kept(Id)) {
    Assert(false);  // never recorded
    return p;
  } else if constexpr (Id == glcBufferSubData) {
    auto target = Read<GLenum>(p);
    auto offset = Read<GLintptr>(p);
    auto size = Read<GLsizeiptr>(p);
    driver(target, offset, size, p);
    return p + size;
  } else if constexpr (Id == glcUniformMatrix4fv) {
    auto location = Read<GLint>(p);
    auto count = Read<GLsizei>(p);
    auto transpose = Read<GLboolean>(p);
    // Copied out: the record keeps no alignment. The device sends one matrix at a time.
    const size_t n = static_cast<size_t>(count) * 16;
    float one[16];
    std::vector<float> more(n > 16 ? n : 0);
    float* values = n > 16 ? more.data() : one;
    std::memcpy(values, p, n * sizeof(float));
    driver(location, count, transpose, values);
    return p + n * sizeof(float);
  } else {
    // A braced list reads the arguments in their order.
    std::tuple<A...> args{Read<A>(p)...};
    if (paint || !ChangesPixels(Id)) std::apply(driver, args);
    return p;
  }
}

using TReplayCall = const uint8_t* (*)(const TGGLFunctions&, const uint8_t*, bool);

constexpr TReplayCall kReplay[] = {
#define QUILL_REPLAY(name)                                    \
  [](const TGGLFunctions& gl, const uint8_t* p, bool paint) { \
    return ReplayCall<glc##name>(gl.name.Driver, p, paint);   \
  },
    QUILL_GL_FUNCTIONS(QUILL_REPLAY)
#undef QUILL_REPLAY
};
static_assert(std::size(kReplay) == glcNote);

}  // namespace

void TGGLRecord::Reserve(size_t capacity) {
  auto bytes = std::make_unique<uint8_t[]>(capacity);
  if (size_) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

TGGLRecorder::TGGLRecorder(TGGLFunctions& gl) : gl_(gl) {}

void TGGLRecorder::Start(const void* start, size_t bytes) {
  Assert(!Recording());
  record_.Clear();
  Note(start, bytes);
  clearsWhole_ = false;
  paints_ = 0;
  ++serial_;
  gl_.Recording = this;
}

void TGGLRecorder::Interrupt() {
  if (!Recording()) return;
  gl_.Recording = nullptr;
  lastValid_ = false;
  Replay(record_, true);
}

bool TGGLRecorder::Finish(uint64_t frameChanges) {
  if (!Recording()) return false;
  gl_.Recording = nullptr;
  const bool same = lastValid_ && clearsWhole_ && frameChanges == lastChanges_ && record_ == last_;
  Replay(record_, !same);
  if (same) {
    ++reused_;
  } else if (clearsWhole_) {
    std::swap(record_, last_);
    lastValid_ = true;
    lastChanges_ = frameChanges;
  } else {
    lastValid_ = false;
  }
  return same;
}

void TGGLRecorder::Note(const void* bytes, size_t n) {
  record_.Put(static_cast<uint8_t>(glcNote));
  record_.Put(static_cast<uint64_t>(n));
  if (n) std::memcpy(record_.Grow(n), bytes, n);
}

void TGGLRecorder::Replay(const TGGLRecord& record, bool paint) {
  const uint8_t* p = record.Bytes();
  const uint8_t* end = p + record.Size();
  while (p < end) {
    const uint8_t code = *p++;
    if (code == glcNote) {
      p += Read<uint64_t>(p);
      continue;
    }
    p = kReplay[code](gl_, p, paint);
  }
}
