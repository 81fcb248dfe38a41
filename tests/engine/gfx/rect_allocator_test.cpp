#include "engine/gfx/rect_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/object.h"

namespace {

struct Pages {
  std::vector<std::unique_ptr<TGObject>> made;
  std::vector<std::pair<int, int>> sizes;
  bool refuse = false;
  TGFastRectAllocator::CreateSurfaceFn Fn() {
    return [this](int32_t w, int32_t h) -> TGObject* {
      if (refuse) return nullptr;
      made.push_back(std::make_unique<TGObject>());
      sizes.emplace_back(w, h);
      return made.back().get();
    };
  }
};

struct R {
  int x, y, w, h;
  friend bool operator==(const R&, const R&) = default;
};

std::vector<R> Free(const TGFastRectAllocator& a) {
  std::vector<R> out;
  for (const auto& r : a.FreeList()) out.push_back({r->X, r->Y, r->W, r->H});
  return out;
}

}  // namespace

TEST(RectAllocator, DedicatedSurfacesForPowersOfTwoAndLargePictures) {
  Pages pages;
  TGFastRectAllocator a;
  struct Case {
    int w, h, pw, ph;
  } cases[] = {{64, 64, 64, 64}, {600, 20, 1024, 32}, {20, 513, 32, 1024}, {128, 2, 128, 2}};
  for (const Case& c : cases) {
    TGSurfaceRect* r = a.Allocate(c.w, c.h, pages.Fn());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pages.sizes.back(), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h;
    EXPECT_EQ(R({r->X, r->Y, r->W, r->H}), R({0, 0, c.w, c.h}));
  }
  EXPECT_TRUE(a.FreeList().empty());  // the rest of a dedicated surface is never handed out
}

TEST(RectAllocator, SplitsTheBestFitWithAOnePixelGap) {
  Pages pages;
  TGFastRectAllocator a;
  TGSurfaceRect* first = a.Allocate(100, 60, pages.Fn());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pages.sizes, (std::vector<std::pair<int, int>>{{256, 256}}));
  EXPECT_EQ(R({first->X, first->Y, first->W, first->H}), R({0, 0, 100, 60}));
  // 50176 is not below 39936: a horizontal cut, largest piece first.
  EXPECT_EQ(Free(a), (std::vector<R>{{0, 61, 256, 195}, {101, 0, 155, 60}}));

  // The smallest piece that fits is taken: 150 x 50 goes right of the first picture.
  TGSurfaceRect* second = a.Allocate(150, 50, pages.Fn());
  EXPECT_EQ(R({second->X, second->Y, second->W, second->H}), R({101, 0, 150, 50}));
  // Its leftovers (4 x 60 and 150 x 9) are too thin to keep.
  EXPECT_EQ(Free(a), (std::vector<R>{{0, 61, 256, 195}}));

  // A piece of exactly 15 x 15 stays; 14 would be dropped.
  TGSurfaceRect* third = a.Allocate(240, 179, pages.Fn());
  EXPECT_EQ(R({third->X, third->Y, third->W, third->H}), R({0, 61, 240, 179}));
  EXPECT_EQ(Free(a), (std::vector<R>{{0, 241, 240, 15}, {241, 61, 15, 195}}));
  EXPECT_EQ(pages.made.size(), 1u);
}

TEST(RectAllocator, NewPagesWhenNothingFitsAndReleasePerPage) {
  Pages pages;
  TGFastRectAllocator a;
  a.Allocate(200, 200, pages.Fn());
  TGSurfaceRect* wide = a.Allocate(300, 100, pages.Fn());
  EXPECT_EQ(pages.sizes.back(), std::make_pair(512, 256));
  TGObject* widePage = wide->Surface;
  EXPECT_EQ(a.Surfaces().size(), 2u);
  // The free list stays in order of decreasing area.
  for (size_t i = 1; i < a.FreeList().size(); ++i)
    EXPECT_GE(a.FreeList()[i - 1]->Area(), a.FreeList()[i]->Area());
  a.ReleaseSurface(widePage);
  EXPECT_EQ(a.Surfaces().size(), 1u);
  for (const auto& r : a.FreeList()) EXPECT_NE(r->Surface, widePage);
  for (const auto& r : a.UsedList()) EXPECT_NE(r->Surface, widePage);
  pages.refuse = true;
  EXPECT_EQ(a.Allocate(300, 300, pages.Fn()), nullptr);
  a.Reset();
  EXPECT_TRUE(a.FreeList().empty());
  EXPECT_TRUE(a.UsedList().empty());
  EXPECT_EQ(a.Surfaces().size(), 1u);
}
