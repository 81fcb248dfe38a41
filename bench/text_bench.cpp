// Text on the processor: laying out 10,000 characters of prose in a 600-pixel box against a
// loop that only sums the glyph advances of the same text, and drawing a 2,000-glyph page on
// the recording device against the same number of sprites through the batch alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/core/random.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/text.h"

namespace {

// A 14-pixel font shaped like the baked one: ASCII glyphs 4 to 12 pixels wide on a
// 256 x 128 sheet, and the kerning pairs of capitals with the letters after them.
struct Scene {
  std::unique_ptr<TGGraphicsDevice> device;
  std::unique_ptr<TGSprite> sheet;
  std::unique_ptr<TGFont> font;
  std::u16string prose;
  Scene() {
    device = std::make_unique<TGGraphicsDevice>(std::make_unique<TGNullPlatformDevice>());
    device->Initialize(800, 600, false, false);
    static_cast<TGNullPlatformDevice&>(device->Platform()).Record = false;
    TGBitmap b;
    b.SetSize(256, 128);
    sheet = std::make_unique<TGSprite>();
    sheet->SetBitmap(b);
    font = std::make_unique<TGFont>();
    font->Height = 16;
    font->SetSprite(sheet.get());
    RandSeed = 7;
    for (char16_t c = 32; c < 127; ++c) {
      float w = float(4 + Random(9)), x = float((c - 32) % 16 * 16), y = float((c - 32) / 16 * 18);
      font->AddGlyph({c, x, y, x + w, y + 16, -1, 0, 1, 0});
    }
    for (char16_t a = u'A'; a <= u'Z'; ++a)
      for (char16_t b = u'a'; b <= u'z'; b += 3) font->SetKerning(a, b, -1);
    static const char* words[] = {"the",    "lighthouse", "keeper", "climbed", "stairs,",
                                  "fog",    "harbour",    "Brass",  "key",     "Map.",
                                  "of",     "and",        "a",      "Captain", "compass",
                                  "slowly", "Quillmere",  "door",   "below",   "counted"};
    while (prose.size() < 10000) {
      std::string w = words[Random(20)];
      prose += Utf8ToUtf16(w + " ");
    }
    prose.resize(10000);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_AdvanceSumLoop(benchmark::State& state) {
  Scene& s = TheScene();
  float advance[128] = {};
  for (int i = 0; i < s.font->GlyphCount(); ++i)
    advance[s.font->Glyph(i).Char] = s.font->Glyph(i).Advance();
  for (auto _ : state) {
    float w = 0;
    for (char16_t c : s.prose) w += c < 128 ? advance[c] : 0;
    benchmark::DoNotOptimize(w);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(s.prose.size()));
}

void BM_LayoutProse(benchmark::State& state) {
  Scene& s = TheScene();
  TGText text;
  text.SetFont(s.font.get());
  text.SetText(std::u16string_view(s.prose));
  text.SetAlign(taJustify);
  text.SetSize({600, 4000, 0});
  text.GetLayout();  // the layout's arrays grow once
  for (auto _ : state) {
    text.SetWidth(600);  // clears the cached layout
    benchmark::DoNotOptimize(text.GetLayout().Words.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(s.prose.size()));
}

constexpr int kGlyphs = 2000;

void BM_SpriteBatchAlone(benchmark::State& state) {
  Scene& s = TheScene();
  TGSprite* glyph = s.font->GlyphSprite(s.font->FindGlyph(u'a'));
  for (auto _ : state) {
    TGBatchScope batch;
    for (int i = 0; i < kGlyphs; ++i)
      glyph->Draw(float(i % 80 * 9), float(i / 80 * 16), 0, 0, 0, 1, 1);
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

void BM_DrawTextPage(benchmark::State& state) {
  Scene& s = TheScene();
  TGText text;
  text.SetFont(s.font.get());
  // 2,000 characters of which none is a space, so every character is a drawn glyph.
  std::u16string page;
  for (char16_t c : s.prose)
    if (page.size() < kGlyphs) page += c == u' ' ? u'_' : c;
  text.SetText(std::u16string_view(page));
  text.SetSize({780, 580, 0});
  text.GetLayout();
  for (auto _ : state) text.Draw(0, 0, 0, 0, 0, 1, 1);
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

}  // namespace

BENCHMARK(BM_AdvanceSumLoop);
BENCHMARK(BM_LayoutProse);
BENCHMARK(BM_SpriteBatchAlone);
BENCHMARK(BM_DrawTextPage);
BENCHMARK_MAIN();
