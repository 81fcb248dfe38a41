// Any input either fails with an engine error, or loads; a loaded picture saved as ".spr"
// and as PNG loads again to the same pixels (and the same storage for ".spr").
#include <cstdint>
#include <cstdlib>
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
  return 0;
}
