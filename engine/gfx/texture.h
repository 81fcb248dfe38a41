// Textures. A simple texture is one platform texture of a given size (an atlas page, a
// render target). A managed texture keeps its picture in memory and places a copy of it, on
// demand, into a shared atlas page; pages are evicted least recently used when the budget
// runs out and all of them go when the device is reset, after which each picture is placed
// and uploaded again the next time it is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/platform_device.h"
#include "engine/gfx/rect_allocator.h"

// Fired by a simple texture as it is freed.
inline constexpr TGNotificationTag ntReleased{"Released"};

class TGTexture : public TGClonableObject {
 public:
  using TGClonableObject::TGClonableObject;
  // The platform texture to bind, made on demand; none for an empty texture.
  virtual TGPlatformTexture* GetHandle() = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual void SetHeight(int32_t height) = 0;
  // Sets the texture on a stage with the coordinate matrix that maps 0..1 onto the picture.
  virtual void Bind(int stage) = 0;
  virtual bool IsEmpty() const { return true; }
  virtual void MakeEmpty() {}
  // Whether both would bind the same platform texture.
  virtual bool SameTexture(TGTexture* other) = 0;
  virtual void ReadBitmap(TGBitmap& bitmap) = 0;
  virtual void SetBitmap(const TGBitmap& bitmap) = 0;
};

class TGSimpleTexture : public TGTexture {
 public:
  explicit TGSimpleTexture(TGObject* owner = nullptr, int32_t width = 0, int32_t height = 0);
  ~TGSimpleTexture() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGSimpleTexture(owner); }

  TGPlatformTexture* GetHandle() override;
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  // Each fails while locked and releases the platform texture.
  void SetWidth(int32_t width) override;
  void SetHeight(int32_t height) override;
  void SetRenderTarget(bool on);
  bool RenderTarget() const { return renderTarget_; }
  void Bind(int stage) override;
  bool IsEmpty() const override { return width_ * static_cast<int64_t>(height_) == 0; }
  void MakeEmpty() override;
  bool SameTexture(TGTexture* other) override;
  void ReadBitmap(TGBitmap& bitmap) override;
  void SetBitmap(const TGBitmap& bitmap) override;

  // Makes the platform texture (power-of-two sides), evicting pages when the budget or the
  // video memory runs out. "Texture size too large"; "Out of video memory".
  virtual void Realize();
  // Pixels to write for a rectangle; the previous content is not fetched.
  // "Can't lock empty texture", "Can't lock render target", "Texture is already locked".
  uint8_t* Lock(const TGRect& rect, int32_t& pitch);
  uint8_t* LockAll(int32_t& pitch) { return Lock({0, 0, width_, height_}, pitch); }
  void Unlock();
  // Drops the platform texture (it is made again on next use).
  void Release();

  bool Realized() const { return platform_ != nullptr; }
  // The use counter's value at the last request for the handle. Compare stamps by their
  // difference, which stays right when the counter wraps.
  uint64_t LastUse() const { return lastUse_; }
  int64_t Charge() const { return charge_; }

 private:
  void Resizing();
  void BeforeReset(TGObject*);
  bool CreateWithAttempt(int attempt);

  std::unique_ptr<TGPlatformTexture> platform_;
  bool renderTarget_ = false;
  int32_t width_, height_;
  bool locked_ = false;
  uint64_t lastUse_ = 0;
  int64_t charge_ = 0;
};

// A picture shared by every managed texture that copies it, with its places in the atlas.
class TGManagedTextureData : public TGObject {
 public:
  TGManagedTextureData();
  int RefCount = 1;
  struct Copy {
    TGSimpleTexture* Page = nullptr;
    TGRect Rect;
    bool Dirty = false;
  };
  Copy Colour, Grey;
  TGBitmap* Bitmap;
  // Every pixel of the picture has full alpha; found out when a copy is uploaded.
  bool Opaque = false;

  // The page holding the copy, placing and uploading it first when needed.
  TGPlatformTexture* GetHandle(bool grey);

 private:
  void Upload(Copy& copy, bool grey);
  void PageReleased(TGObject* page);
};

class TGManagedTexture : public TGTexture {
 public:
  explicit TGManagedTexture(TGObject* owner = nullptr);
  ~TGManagedTexture() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGManagedTexture(owner); }
  // The target shares this texture's picture.
  void AssignTo(TGObject* target) const override;

  TGPlatformTexture* GetHandle() override { return data_->GetHandle(Greyscale); }
  int32_t Width() const override { return data_->Bitmap->Width(); }
  int32_t Height() const override { return data_->Bitmap->Height(); }
  // A managed texture takes its size from its picture: the assertion error.
  void SetWidth(int32_t) override;
  void SetHeight(int32_t) override;
  void Bind(int stage) override;
  bool IsEmpty() const override { return data_->Bitmap->IsEmpty(); }
  void MakeEmpty() override;
  bool SameTexture(TGTexture* other) override;
  // Copies the picture (no video memory is read).
  void ReadBitmap(TGBitmap& bitmap) override;
  // Stops sharing: new data from a copy of the bitmap.
  void SetBitmap(const TGBitmap& bitmap) override;
  const TGBitmap& Bitmap() const { return *data_->Bitmap; }
  TGManagedTextureData* Data() const { return data_; }

  // When set, binding uses the greyscale copy.
  bool Greyscale = false;

 private:
  void ReleaseData();
  TGManagedTextureData* data_;
};

// The atlas pages and the allocator that packs pictures into them.
class TGManagedTexturesStorage {
 public:
  ~TGManagedTexturesStorage();
  // A w x h place on some page; the page is made when nothing fits.
  bool Allocate(int32_t w, int32_t h, TGRect& rect, TGSimpleTexture*& page);
  // A page of w x h, realized, then listed: making it may evict other pages, never itself.
  TGSimpleTexture* CreatePage(int32_t w, int32_t h);
  // Frees the least recently used pages until `bytes` are freed or none is left.
  void Evict(int64_t bytes);
  // Forgets every place and frees every page (device reset).
  void ReleaseAll();
  const std::vector<TGSimpleTexture*>& Pages() const { return pages_; }
  TGFastRectAllocator& Allocator() { return allocator_; }

 private:
  TGFastRectAllocator allocator_;
  std::vector<TGSimpleTexture*> pages_;
};

// Writes into textures through a scratch image of 2048 x 1024 pixels. The engine's own uploads
// go in bands that fit it (BandRows), so a large picture needs no host memory of its size; a
// lock of a larger rectangle gets memory of its own, given back at Unlock.
class TGDefaultPoolTextureLocker {
 public:
  static constexpr int64_t kScratchPixels = int64_t{2048} * 1024;
  // Memory for the rectangle's pixels, rows `pitch` bytes apart; the texture's content is
  // not fetched. Unlock copies it into the texture.
  uint8_t* Lock(TGSimpleTexture* texture, const TGRect& rect, int32_t& pitch);
  void Unlock();
  void Release();
  bool Locked() const { return texture_ != nullptr; }
  size_t ScratchBytes() const { return scratch_.size(); }
  // How many rows of `width` pixels one lock of the scratch image holds (at least one).
  static int32_t BandRows(int32_t width);

 private:
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> large_;  // a lock beyond the scratch image, until Unlock
  uint8_t* memory_ = nullptr;
  int32_t pitch_ = 0;
  TGSimpleTexture* texture_ = nullptr;
  TGRect rect_;
};

// The device's texture storage and locker, made with the device.
TGManagedTexturesStorage& TextureStorage();
// Where the use counter stands; a test moves it near the end of a range.
void SetTextureUseCounter(uint64_t value);
TGDefaultPoolTextureLocker& TextureLocker();
