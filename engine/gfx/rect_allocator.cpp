/*
 * Hands out rectangles on texture pages. Allocate either gives a picture a page of its own or
 * splits the smallest free rectangle that fits, making a new shared page first when none fits. The
 * free list stays sorted from largest to smallest area, because new pages and split remainders are
 * put in place by SinkToPlace. The used list owns the returned rectangles, and they live until
 * ReleaseSurface drops their page or Reset clears the lists.
 */
#include "engine/gfx/rect_allocator.h"

#include <algorithm>

#include "engine/core/math.h"

TGSurfaceRect* TGFastRectAllocator::Allocate(int32_t w, int32_t h,
                                             const CreateSurfaceFn& createSurface) {
  if (w <= 0 || h <= 0) return nullptr;
  if ((IsPowerOfTwo(w) && IsPowerOfTwo(h)) || w > 512 || h > 512) {
    int32_t pw = static_cast<int32_t>(NextPowerOfTwo(w)),
            ph = static_cast<int32_t>(NextPowerOfTwo(h));
    TGObject* surface = createSurface(pw, ph);
    if (!surface) return nullptr;
    surfaces_.push_back({surface, pw, ph});
    used_.push_back(std::make_unique<TGSurfaceRect>(TGSurfaceRect{surface, 0, 0, w, h}));
    return used_.back().get();
  }
  // Best fit: the list runs from the largest area to the smallest.
  for (size_t i = free_.size(); i-- > 0;)
    if (free_[i]->W >= w && free_[i]->H >= h) return Split(i, w, h);
  int32_t pw = std::max<int32_t>(256, static_cast<int32_t>(NextPowerOfTwo(w)));
  int32_t ph = std::max<int32_t>(256, static_cast<int32_t>(NextPowerOfTwo(h)));
  TGObject* surface = createSurface(pw, ph);
  if (!surface) return nullptr;
  surfaces_.push_back({surface, pw, ph});
  free_.insert(free_.begin(),
               std::make_unique<TGSurfaceRect>(TGSurfaceRect{surface, 0, 0, pw, ph}));
  SinkToPlace(0);
  // The new page is at least w x h, and neither side is above 512 here, so the repeated call finds
  // room and goes no deeper.
  return Allocate(w, h, createSurface);
}

TGSurfaceRect* TGFastRectAllocator::Split(size_t index, int32_t w, int32_t h) {
  std::unique_ptr<TGSurfaceRect> f = std::move(free_[index]);
  int32_t dw = f->W - w, dh = f->H - h;
  // Example: a 100 x 50 picture from a 256 x 256 rectangle gives dw 156 and dh 206, so vertical is
  // 256*206 = 52736 and horizontal is 256*156 = 39936. The else branch then leaves a right piece
  // of 155 x 50 at (101, 0) and a bottom piece of 256 x 205 at (0, 51).
  int64_t vertical = int64_t{std::max(dw, f->H)} * std::min(f->W, dh);
  int64_t horizontal = int64_t{std::max(f->W, dh)} * std::min(dw, f->H);
  TGSurfaceRect right{f->Surface, f->X + w + 1, f->Y, f->W - w - 1, 0};
  TGSurfaceRect bottom{f->Surface, f->X, f->Y + h + 1, 0, f->H - h - 1};
  if (vertical < horizontal) {
    right.H = f->H;
    bottom.W = w;
  } else {
    right.H = h;
    bottom.W = f->W;
  }
  f->W = w;
  f->H = h;
  used_.push_back(std::move(f));
  // Pieces 14 pixels or less on either side are dropped, so that space is lost. An exact-width fit
  // gives a right width of -1 and falls out here too.
  auto keeps = [](const TGSurfaceRect& r) { return r.W > 14 && r.H > 14; };
  if (keeps(right)) {
    // Each piece is smaller than the rectangle it came from, so every entry before index is still
    // at least as large, and sinking alone restores the order.
    free_[index] = std::make_unique<TGSurfaceRect>(right);
    SinkToPlace(index);
  } else {
    free_.erase(free_.begin() + static_cast<ptrdiff_t>(index));
  }
  if (keeps(bottom)) {
    free_.insert(free_.begin() + static_cast<ptrdiff_t>(index),
                 std::make_unique<TGSurfaceRect>(bottom));
    SinkToPlace(index);
  }
  return used_.back().get();
}

void TGFastRectAllocator::SinkToPlace(size_t index) {
  while (index + 1 < free_.size() && free_[index]->Area() < free_[index + 1]->Area()) {
    std::swap(free_[index], free_[index + 1]);
    ++index;
  }
}

void TGFastRectAllocator::ReleaseSurface(TGObject* surface) {
  auto on = [surface](const std::unique_ptr<TGSurfaceRect>& r) { return r->Surface == surface; };
  std::erase_if(free_, on);
  std::erase_if(used_, on);
  std::erase_if(surfaces_, [surface](const TGSurfaceDesc& d) { return d.Surface == surface; });
}

void TGFastRectAllocator::Reset() {
  free_.clear();
  used_.clear();
}
