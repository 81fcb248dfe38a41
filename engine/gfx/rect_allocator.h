// Packs pictures into shared texture pages: a best-fit allocator over free rectangles kept in
// order of decreasing area, with a one-pixel gap right of and below every picture so that
// neighbours never bleed into each other under filtering. Space comes back a whole page at a
// time (ReleaseSurface); single rectangles are never returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TGObject;

struct TGSurfaceRect {
  TGObject* Surface = nullptr;  // the page it lies on
  int32_t X = 0, Y = 0, W = 0, H = 0;
  int64_t Area() const { return static_cast<int64_t>(W) * H; }
};

struct TGSurfaceDesc {
  TGObject* Surface = nullptr;
  int32_t Width = 0, Height = 0;
};

class TGFastRectAllocator {
 public:
  // Makes a page of the given size, or none when it cannot.
  using CreateSurfaceFn = std::function<TGObject*(int32_t width, int32_t height)>;

  // A rectangle of W x H on some page, or none when no page can be made. Pictures with both
  // sides powers of two, or a side above 512, get a page of their own; the rest share pages
  // of at least 256 x 256.
  TGSurfaceRect* Allocate(int32_t w, int32_t h, const CreateSurfaceFn& createSurface);
  // Forgets every rectangle and description on the page.
  void ReleaseSurface(TGObject* surface);
  // Empties the free and used lists; the page descriptions stay.
  void Reset();

  const std::vector<std::unique_ptr<TGSurfaceRect>>& FreeList() const { return free_; }
  const std::vector<std::unique_ptr<TGSurfaceRect>>& UsedList() const { return used_; }
  const std::vector<TGSurfaceDesc>& Surfaces() const { return surfaces_; }

 private:
  TGSurfaceRect* Split(size_t index, int32_t w, int32_t h);
  // Moves the entry at `index` towards the end while it is smaller than the next one.
  void SinkToPlace(size_t index);

  std::vector<std::unique_ptr<TGSurfaceRect>> free_;
  std::vector<std::unique_ptr<TGSurfaceRect>> used_;
  std::vector<TGSurfaceDesc> surfaces_;
};
