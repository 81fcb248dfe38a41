// Any input either fails with an engine error, or loads; a loaded picture saved as ".spr"
// and as PNG loads again to the same pixels (and the same storage for ".spr"), and read band
// by band, as uploads read it, compressed or not, it is the same as read whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/stream.h"
#include "engine/gfx/bitmap.h"

namespace {
void Reload(const TGBitmap& first, const char* ext, bool sameStorage) {
  TGMemoryStream saved;
  first.SaveToStream(saved, ext);
  saved.SetPosition(0);
  TGBitmap second;
  second.LoadFromStream(saved);  // must not throw: we never write what we refuse
  if (second.Width() != first.Width() || second.Height() != first.Height()) std::abort();
  if (*second.Pixels() != *first.Pixels()) std::abort();
  if (sameStorage &&
      (second.State() != first.State() || second.StoredBytes() != first.StoredBytes()))
    std::abort();
}

void ReadInBands(const TGBitmap& b) {
  std::shared_ptr<const std::string> whole = b.Pixels();
  TGBitmapRowReader reader(b);
  size_t row = static_cast<size_t>(b.Width()) * 4;
  for (int32_t y = 0; y < b.Height(); y += 3) {
    int32_t rows = std::min(3, b.Height() - y);
    if (std::memcmp(reader.Next(rows), whole->data() + y * row, rows * row) != 0) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGBitmap first;
  TGMemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    first.LoadFromStream(input);
  } catch (const EGException&) {
    return 0;
  }
  Reload(first, ".spr", true);
  Reload(first, ".png", false);
  ReadInBands(first);
  TGBitmap packed;
  packed.Assign(&first);
  packed.SetCompressed(true);
  ReadInBands(packed);
  return 0;
}
