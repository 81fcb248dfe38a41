// A read position over a sound file's bytes in memory: what the decoder libraries' read,
// seek and tell callbacks work on. Every request is clamped to the bytes, whatever the
// library asks for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/audio/decoder.h"

struct TGMemorySource {
  TGSoundBytes Bytes;
  size_t Position = 0;

  size_t Size() const { return Bytes->size(); }
  size_t Read(void* out, size_t count) {
    size_t n = std::min(count, Size() - Position);
    if (n) std::memcpy(out, Bytes->data() + Position, n);
    Position += n;
    return n;
  }
  // SEEK_SET, SEEK_CUR or SEEK_END; -1 (and no move) for anything outside 0..Size().
  int64_t Seek(int64_t offset, int whence) {
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(Position)
                   : whence == SEEK_END ? static_cast<int64_t>(Size())
                                        : -1;
    if (base < 0) return -1;
    // Offsets near the int64 limits must not overflow on the way.
    if (offset > static_cast<int64_t>(Size()) - base || offset < -base) return -1;
    Position = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(Position);
  }
};
