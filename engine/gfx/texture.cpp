/*
 * Keeps pictures in video memory two ways. A TGSimpleTexture owns one platform texture, padded to
 * powers of two, made on the first GetHandle and charged to the device's VideoMemoryUsed; the
 * device's storage evicts pages when the budget would be passed. A TGManagedTexture shares a
 * reference-counted TGManagedTextureData whose bitmap is placed as a rectangle on a page (a
 * TGSimpleTexture) from TGManagedTexturesStorage and uploaded in colour or grey when bound.
 * Evicting a page deletes it, and its Released event clears the copies that sat on it. All writes
 * go through TGDefaultPoolTextureLocker, one lock at a time: Lock hands out scratch memory and
 * Unlock uploads it.
 */
#include "engine/gfx/texture.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/gfx/graphics_device.h"

namespace {

// Stamped into a texture each time its handle is asked for; eviction frees the oldest. 64
// bits never run out in a session, and stamps are compared by their difference anyway.
uint64_t gUseCounter = 0;

int32_t Pow2(int32_t n) {
  return static_cast<int32_t>(NextPowerOfTwo(n));
}

// Writes `rect` of `texture` a band of rows at a time through the locker: `fill` gets the
// first row of the band (counted from the rectangle's top), the number of rows and the
// memory to write them to, rows `pitch` bytes apart.
template <typename Fill>
void UploadInBands(TGSimpleTexture& texture, const TGRect& rect, Fill&& fill) {
  // Example: h = 300 with 128-row bands locks rows 0–127, 128–255 and 256–299, so the buffer never
  // holds more than one band.
  int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  int32_t band = TGDefaultPoolTextureLocker::BandRows(w);
  for (int32_t y = 0; y < h; y += band) {
    int32_t rows = std::min(band, h - y);
    int32_t pitch = 0;
    uint8_t* dst = texture.Lock({rect.Left, rect.Top + y, rect.Right, rect.Top + y + rows}, pitch);
    // Unlocking before rethrowing keeps locked_ and the locker's texture_ clear, so the next Lock
    // does not fail.
    try {
      fill(y, rows, dst, pitch);
    } catch (...) {
      texture.Unlock();
      throw;
    }
    texture.Unlock();
  }
}

}  // namespace

// Eviction compares stamps by their signed difference, so a counter set near the top of its range
// still orders correctly after it wraps.
void SetTextureUseCounter(uint64_t value) {
  gUseCounter = value;
}

TGSimpleTexture::TGSimpleTexture(TGObject* owner, int32_t width, int32_t height)
    : TGTexture(owner), width_(width), height_(height) {
  // Render targets must drop their platform texture before a device reset, so every texture
  // listens for it.
  if (TGGraphicsDevice* device = GraphicsDevice())
    Connect(&Handle<&TGSimpleTexture::BeforeReset>, this, &ntBeforeReset, device);
}

TGSimpleTexture::~TGSimpleTexture() {
  Release();
  // The device forgets the texture before Released fires; managed pictures on this page drop their
  // copies in PageReleased.
  if (TGGraphicsDevice* device = GraphicsDevice()) device->ForgetTexture(this);
  Notify(&ntReleased);
}

void TGSimpleTexture::BeforeReset(TGObject*) {
  // Ordinary textures keep their platform texture across a reset; only render targets are freed.
  if (renderTarget_) Release();
}

void TGSimpleTexture::Release() {
  // Subtracts exactly the charge CreateWithAttempt added, and does nothing on a second call.
  if (!platform_) return;
  platform_.reset();
  if (TGGraphicsDevice* device = GraphicsDevice()) device->VideoMemoryUsed -= charge_;
  charge_ = 0;
}

void TGSimpleTexture::Resizing() {
  // Resizing under a lock would leave Unlock uploading a rectangle into a texture of another size.
  Assert(!locked_);
  Release();
}

void TGSimpleTexture::SetWidth(int32_t width) {
  Resizing();
  width_ = width;
}

void TGSimpleTexture::SetHeight(int32_t height) {
  Resizing();
  height_ = height;
}

void TGSimpleTexture::SetRenderTarget(bool on) {
  Resizing();
  renderTarget_ = on;
}

void TGSimpleTexture::MakeEmpty() {
  SetWidth(0);
  SetHeight(0);
}

TGPlatformTexture* TGSimpleTexture::GetHandle() {
  if (IsEmpty()) return nullptr;
  // Stamped on every request, not only on creation, so eviction frees the pages asked for least
  // recently.
  lastUse_ = ++gUseCounter;
  if (!platform_) {
    Realize();
    // A new texture starts transparent black rather than with whatever memory held.
    if (!renderTarget_) platform_->Clear();
  }
  return platform_.get();
}

void TGSimpleTexture::Realize() {
  if (IsEmpty()) Assert(false);
  TGGraphicsDevice& device = *GraphicsDevice();
  int32_t limit = device.Platform().MaxTextureSize();
  if (width_ > limit || height_ > limit) throw EngineError("Texture size too large");
  // The budget is checked at 4 bytes per padded pixel: 100 x 60 pads to 128 x 64, which is 32768
  // bytes.
  int64_t bytes = int64_t{Pow2(width_)} * Pow2(height_) * 4;
  if (device.VideoMemoryUsed + bytes > device.TextureMemoryBudget) device.Storage().Evict(bytes);
  CreateWithAttempt(1);
}

bool TGSimpleTexture::CreateWithAttempt(int attempt) {
  TGGraphicsDevice& device = *GraphicsDevice();
  int32_t w = Pow2(width_), h = Pow2(height_);
  // Formats are tried from 32 to 16 bits; a failure other than running out of memory moves on to
  // the next one.
  for (TGTextureFormat format :
       {TGTextureFormat::A8R8G8B8, TGTextureFormat::A4R4G4B4, TGTextureFormat::A1R5G5B5}) {
    std::unique_ptr<TGPlatformTexture> texture;
    TGPlatformResult r = device.Platform().CreateTexture(w, h, format, renderTarget_, texture);
    if (r == TGPlatformResult::Ok && texture) {
      platform_ = std::move(texture);
      charge_ = int64_t{w} * h * (format == TGTextureFormat::A8R8G8B8 ? 4 : 2);
      device.VideoMemoryUsed += charge_;
      return true;
    }
    // Evicts four times the 32-bit size and retries from the first format; attempts 1 and 2 retry
    // and a third memory failure throws.
    if (r == TGPlatformResult::OutOfVideoMemory || r == TGPlatformResult::OutOfMemory) {
      if (attempt > 2) throw EngineError("Out of video memory");
      device.Storage().Evict(int64_t{w} * h * 16);
      return CreateWithAttempt(attempt + 1);
    }
  }
  Assert(false);  // no format the device takes
  return false;
}

void TGSimpleTexture::Bind(int stage) {
  TGGraphicsDevice& device = *GraphicsDevice();
  device.SetTexture(stage, this);
  TGMatrix m = TGMatrix::Identity();
  if (!IsEmpty()) {
    // Scales coordinates so 0..1 covers only the used part: width 100 on a 128-wide texture gives
    // 0.78125.
    m.m[0][0] = static_cast<float>(width_) / static_cast<float>(Pow2(width_));
    m.m[1][1] = static_cast<float>(height_) / static_cast<float>(Pow2(height_));
  }
  device.Platform().SetTextureTransform(stage, m);
  device.Platform().SetTextureWrap(stage, true);
}

bool TGSimpleTexture::SameTexture(TGTexture* other) {
  auto* o = dynamic_cast<TGSimpleTexture*>(other);
  // Two objects count as the same when both hold the same non-null platform texture.
  return o && (o == this || (o->platform_ && o->platform_ == platform_));
}

uint8_t* TGSimpleTexture::Lock(const TGRect& rect, int32_t& pitch) {
  if (IsEmpty()) throw EngineError("Can't lock empty texture");
  if (renderTarget_) throw EngineError("Can't lock render target");
  if (locked_) throw EngineError("Texture is already locked");
  uint8_t* p = TextureLocker().Lock(this, rect, pitch);
  // Set only after the locker returns, so a throwing Lock leaves the texture unlocked.
  locked_ = true;
  return p;
}

void TGSimpleTexture::Unlock() {
  Assert(locked_);
  // Cleared before the locker's Unlock, which calls GetHandle and may realize the texture.
  locked_ = false;
  TextureLocker().Unlock();
}

void TGSimpleTexture::SetBitmap(const TGBitmap& bitmap) {
  Resizing();
  width_ = bitmap.Width();
  height_ = bitmap.Height();
  if (IsEmpty()) return;
  TGBitmapRowReader reader(bitmap);
  // Source rows are packed at width x 4 bytes; destination rows lie pitch bytes apart.
  size_t row = static_cast<size_t>(width_) * 4;
  UploadInBands(*this, {0, 0, width_, height_},
                [&](int32_t, int32_t rows, uint8_t* dst, int32_t pitch) {
                  const uint8_t* src = reader.Next(rows);
                  for (int32_t y = 0; y < rows; ++y)
                    std::memcpy(dst + static_cast<size_t>(y) * pitch, src + y * row, row);
                });
}

void TGSimpleTexture::ReadBitmap(TGBitmap& bitmap) {
  // The locker never fetches what a texture holds, so what comes back is its size with
  // transparent pixels; callers that need the content keep their own copy.
  bitmap.SetSize(width_, height_);
}

TGManagedTextureData::TGManagedTextureData() : Bitmap(new TGBitmap(this)) {}

TGPlatformTexture* TGManagedTextureData::GetHandle(bool grey) {
  if (Bitmap->IsEmpty()) return nullptr;
  // The colour and grey copies each take their own rectangle, possibly on different pages.
  Copy& copy = grey ? Grey : Colour;
  if (!copy.Page) {
    // Returns null when no page can hold the picture; the copy stays unallocated and the next call
    // tries again.
    if (!TextureStorage().Allocate(Bitmap->Width(), Bitmap->Height(), copy.Rect, copy.Page))
      return nullptr;
    // Listening for the page's Released event lets PageReleased forget the copy when the page is
    // evicted.
    Connect(&Handle<&TGManagedTextureData::PageReleased>, this, &ntReleased, copy.Page);
    copy.Dirty = true;
  }
  if (copy.Dirty) {
    copy.Dirty = false;
    Upload(copy, grey);
  }
  return copy.Page->GetHandle();
}

void TGManagedTextureData::Upload(Copy& copy, bool grey) {
  // Band by band: a compressed picture is inflated a band at a time, never whole.
  TGBitmapRowReader reader(*Bitmap);
  size_t w = static_cast<size_t>(Bitmap->Width());
  bool opaque = true;
  UploadInBands(*copy.Page, copy.Rect, [&](int32_t, int32_t rows, uint8_t* dst, int32_t pitch) {
    const uint8_t* band = reader.Next(rows);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* src = band + y * w * 4;
      uint8_t* row = dst + static_cast<size_t>(y) * pitch;
      // Scans alpha only until a non-opaque pixel turns up; Opaque covers the whole picture.
      for (size_t x = 0; opaque && x < w; ++x) opaque = src[x * 4 + 3] == 0xFF;
      if (!grey) {
        std::memcpy(row, src, w * 4);
        continue;
      }
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* p = src + x * 4;  // B, G, R, A
        // The weights sum to 255/256 and each term is rounded down, so white gives 75 + 150 + 27 =
        // 252 and the sum stays below 256.
        uint8_t luma =
            static_cast<uint8_t>(((p[2] * 76) >> 8) + ((p[1] * 151) >> 8) + ((p[0] * 28) >> 8));
        row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = luma;
        row[x * 4 + 3] = p[3];
      }
    }
  });
  Opaque = opaque;
}

void TGManagedTextureData::PageReleased(TGObject* page) {
  // Resetting the copy leaves Page null, so the next GetHandle allocates and uploads again.
  for (Copy* c : {&Colour, &Grey})
    if (c->Page == page) *c = Copy{};
}

TGManagedTexture::TGManagedTexture(TGObject* owner)
    : TGTexture(owner), data_(new TGManagedTextureData()) {}

TGManagedTexture::~TGManagedTexture() {
  ReleaseData();
}

void TGManagedTexture::ReleaseData() {
  // Data is shared between textures joined by AssignTo; the last owner deletes it.
  if (data_ && --data_->RefCount == 0) delete data_;
  data_ = nullptr;
}

void TGManagedTexture::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGManagedTexture>(target);
  // Skipping shared data keeps ReleaseData from deleting the data it is about to take again.
  if (t == this || t->data_ == data_) return;
  t->ReleaseData();
  t->data_ = data_;
  ++data_->RefCount;
}

// A managed texture's size comes only from its bitmap.
void TGManagedTexture::SetWidth(int32_t) {
  Assert(false);
}
void TGManagedTexture::SetHeight(int32_t) {
  Assert(false);
}

void TGManagedTexture::MakeEmpty() {
  SetBitmap(TGBitmap());
}

void TGManagedTexture::SetBitmap(const TGBitmap& bitmap) {
  ReleaseData();
  // Fresh data rather than changing the shared one, so textures that shared it keep their old
  // picture.
  data_ = new TGManagedTextureData();
  data_->Bitmap->Assign(&bitmap);
}

void TGManagedTexture::ReadBitmap(TGBitmap& bitmap) {
  bitmap.Assign(data_->Bitmap);
}

bool TGManagedTexture::SameTexture(TGTexture* other) {
  auto* o = dynamic_cast<TGManagedTexture*>(other);
  return o && o->data_ == data_;
}

void TGManagedTexture::Bind(int stage) {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGPlatformTexture* handle = data_->GetHandle(Greyscale);
  const TGManagedTextureData::Copy& copy = Greyscale ? data_->Grey : data_->Colour;
  if (!handle || !copy.Page) {
    device.SetTexture(stage, nullptr);
    return;
  }
  device.SetTexture(stage, copy.Page);
  float pw = static_cast<float>(Pow2(copy.Page->Width()));
  float ph = static_cast<float>(Pow2(copy.Page->Height()));
  TGMatrix m = TGMatrix::Identity();
  // Example: a 64 x 32 picture at (128, 0) on a 512 x 512 page gives scales 0.125 and 0.0625 and
  // offsets 0.25 and 0.
  m.m[0][0] = static_cast<float>(copy.Rect.Right - copy.Rect.Left) / pw;
  m.m[1][1] = static_cast<float>(copy.Rect.Bottom - copy.Rect.Top) / ph;
  m.m[2][0] = static_cast<float>(copy.Rect.Left) / pw;
  m.m[2][1] = static_cast<float>(copy.Rect.Top) / ph;
  device.Platform().SetTextureTransform(stage, m);
  // A picture with a page of its own wraps; one sharing a page must not reach its neighbours.
  bool own = copy.Page->Width() == Width() && copy.Page->Height() == Height();
  device.Platform().SetTextureWrap(stage, own);
}

TGManagedTexturesStorage::~TGManagedTexturesStorage() {
  ReleaseAll();
}

bool TGManagedTexturesStorage::Allocate(int32_t w, int32_t h, TGRect& rect,
                                        TGSimpleTexture*& page) {
  TGSurfaceRect* r = allocator_.Allocate(
      w, h, [this](int32_t pw, int32_t ph) -> TGObject* { return CreatePage(pw, ph); });
  if (!r) return false;
  rect = {r->X, r->Y, r->X + w, r->Y + h};
  page = static_cast<TGSimpleTexture*>(r->Surface);
  return true;
}

TGSimpleTexture* TGManagedTexturesStorage::CreatePage(int32_t w, int32_t h) {
  // Realized at once, so running out of memory shows here, and only then listed: making it
  // evicts pages to find room, and a listed page could be evicted in its own making.
  auto page = std::make_unique<TGSimpleTexture>(nullptr, w, h);
  page->GetHandle();
  pages_.push_back(page.get());
  return page.release();
}

void TGManagedTexturesStorage::Evict(int64_t bytes) {
  std::stable_sort(pages_.begin(), pages_.end(), [](TGSimpleTexture* a, TGSimpleTexture* b) {
    // Oldest stamp first; stable sorting keeps list order among equal stamps.
    return static_cast<int64_t>(a->LastUse() - b->LastUse()) < 0;
  });
  int64_t freed = 0;
  // Frees whole pages until the freed width x height x 4 reaches the request or no page is left.
  while (!pages_.empty() && freed < bytes) {
    TGSimpleTexture* page = pages_.front();
    pages_.erase(pages_.begin());
    freed += int64_t{page->Width()} * page->Height() * 4;
    allocator_.ReleaseSurface(page);
    delete page;  // its Released event tells the pictures placed on it
  }
}

void TGManagedTexturesStorage::ReleaseAll() {
  allocator_.Reset();
  // The list is emptied before any page is deleted, so Released handlers never see a half-deleted
  // list.
  std::vector<TGSimpleTexture*> pages = std::move(pages_);
  pages_.clear();
  for (TGSimpleTexture* page : pages) {
    allocator_.ReleaseSurface(page);
    delete page;
  }
}

int32_t TGDefaultPoolTextureLocker::BandRows(int32_t width) {
  // A width wider than the scratch still gets one row, and Lock then uses large_.
  return static_cast<int32_t>(std::max<int64_t>(1, kScratchPixels / std::max(width, 1)));
}

uint8_t* TGDefaultPoolTextureLocker::Lock(TGSimpleTexture* texture, const TGRect& rect,
                                          int32_t& pitch) {
  Assert(texture_ == nullptr);
  int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  Assert(w > 0 && h > 0 && rect.Left >= 0 && rect.Top >= 0 && rect.Right <= texture->Width() &&
         rect.Bottom <= texture->Height());
  size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  // A small rectangle uses the scratch, sized once and kept; a larger one gets large_ at its exact
  // size, freed on Unlock.
  if (int64_t{w} * h <= kScratchPixels) {
    if (scratch_.empty()) scratch_.resize(static_cast<size_t>(kScratchPixels) * 4);
    memory_ = scratch_.data();
  } else {
    large_.resize(bytes);
    memory_ = large_.data();
  }
  texture_ = texture;
  rect_ = rect;
  pitch_ = w * 4;
  pitch = pitch_;
  return memory_;
}

void TGDefaultPoolTextureLocker::Unlock() {
  Assert(texture_ != nullptr);
  TGSimpleTexture* texture = texture_;
  // Cleared first, so a throwing upload still leaves the locker ready for the next Lock; GiveBack
  // frees large_ on any exit.
  texture_ = nullptr;
  struct GiveBack {
    std::vector<uint8_t>& large;
    ~GiveBack() { std::vector<uint8_t>().swap(large); }
  } giveBack{large_};
  // GetHandle realizes the texture if needed and clears it before the rectangle is written.
  if (TGPlatformTexture* platform = texture->GetHandle())
    platform->Upload(rect_.Left, rect_.Top, rect_.Right - rect_.Left, rect_.Bottom - rect_.Top,
                     memory_, pitch_);
}

void TGDefaultPoolTextureLocker::Release() {
  // Swapping with an empty vector frees the capacity, which clear would keep.
  std::vector<uint8_t>().swap(scratch_);
  std::vector<uint8_t>().swap(large_);
}
