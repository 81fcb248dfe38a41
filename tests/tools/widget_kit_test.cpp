// The widget kit's pictures: the sizes layouts rely on, clear margins for the shadows, and
// states that look different from each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/gfx/bitmap.h"
#include "support/temp_dir.h"
#include "tools/bake/bake.h"

void PlanWidgetKit(TBaker& baker, std::vector<TBakeJob>& jobs);

namespace {

class WidgetKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    ForceFolders(*dir / "content");
    TBakeOptions o;
    o.ContentDir = *dir / "content";
    o.OutDir = *dir / "out";
    o.Quiet = true;
    TBaker baker(o);
    baker.Bake({{"widgetkit", 1, PlanWidgetKit}});
  }
  static void TearDownTestSuite() { delete dir; }
  static std::unique_ptr<TGBitmap> Load(const std::string& name) {
    auto b = std::make_unique<TGBitmap>();
    b->LoadFromFile(*dir / ("out/gfx/ui/kit/" + name));
    return b;
  }
  static TempDir* dir;
};
TempDir* WidgetKit::dir = nullptr;

uint32_t Alpha(uint32_t p) {
  return p >> 24;
}

}  // namespace

TEST_F(WidgetKit, SizesAndMargins) {
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"button_up.png", 188, 56},      {"button_disabled.png", 188, 56},
               {"check_on_over.png", 36, 36},   {"panel.png", 456, 316},
               {"field.png", 304, 44},          {"caret.png", 3, 22},
               {"progress_track.png", 304, 28}, {"progress_fill.png", 304, 28}};
  for (const Case& c : cases) {
    auto b = Load(c.name);
    EXPECT_EQ(b->Width(), c.w) << c.name;
    EXPECT_EQ(b->Height(), c.h) << c.name;
    EXPECT_EQ(Alpha(b->GetPixel(c.w / 2, c.h / 2)), 255u) << c.name;
    if (c.w > 10) {
      EXPECT_EQ(Alpha(b->GetPixel(0, 0)), 0u) << c.name;  // a rounded corner
    }
  }
}

TEST_F(WidgetKit, StatesDiffer) {
  // The body's middle row: every button state shows its own colour there.
  std::vector<uint32_t> middles;
  for (const char* s : {"up", "over", "down", "disabled"})
    middles.push_back(Load(std::string("button_") + s + ".png")->GetPixel(94, 30));
  for (size_t i = 0; i < middles.size(); ++i)
    for (size_t j = i + 1; j < middles.size(); ++j) EXPECT_NE(middles[i], middles[j]) << i << j;
  // Only a checked box carries the mark: dark ink where the unchecked one is light.
  auto luminance = [](uint32_t p) { return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255); };
  EXPECT_LT(luminance(Load("check_on_up.png")->GetPixel(15, 22)), 300u);
  EXPECT_GT(luminance(Load("check_off_up.png")->GetPixel(15, 22)), 600u);
}
