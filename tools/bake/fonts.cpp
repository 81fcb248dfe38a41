// Bitmap fonts rasterised from free fonts with FreeType: one glyph sheet (white, coverage in
// alpha) and one ".fnt" per font and size. Glyph rectangles start at the line's top, so the
// engine draws every glyph of a line at the same y; below the ink they are cut off, and the
// sheet is packed tightly with one-pixel gaps. Kerning comes from the font's own kerning
// (its "kern" table or the kerning feature of its positioning table, through HarfBuzz),
// rounded to whole pixels like every other metric, so text stays on the pixel grid.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/font.h"
#include "engine/gfx/image_codecs.h"
#include "tools/bake/bake.h"
#include "tools/bake/fonts.h"

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kGaramond = "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf";

// The fonts the game uses. System.fnt is the debug overlay's.
const TBakedFont kFonts[] = {
    {"System", kDejaVuSans, "fonts-dejavu-core", 12},
    {"Interface12", kDejaVuSans, "fonts-dejavu-core", 12},
    {"Interface14", kDejaVuSans, "fonts-dejavu-core", 14},
    {"InterfaceBold14", kDejaVuSansBold, "fonts-dejavu-core", 14},
    {"InterfaceBold18", kDejaVuSansBold, "fonts-dejavu-core", 18},
    {"Speech18", kGaramond, "fonts-ebgaramond", 18},
    {"Title28", kGaramond, "fonts-ebgaramond", 28},
    {"InterfaceOutlined14", kDejaVuSansBold, "fonts-dejavu-core", 14, 2},
};

// ASCII, Latin-1, the rest of Windows-1252, Latin Extended-A, Greek and Cyrillic: what the
// game's texts and players' names are written in. Characters a font lacks are left out.
std::vector<char16_t> CharacterSet() {
  std::vector<char16_t> set;
  auto range = [&](char16_t a, char16_t b) {
    for (char32_t c = a; c <= b; ++c) set.push_back(char16_t(c));
  };
  range(0x20, 0x7E);
  range(0xA0, 0xFF);
  for (char16_t c : u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ") set.push_back(c);
  set.pop_back();  // the literal's terminating zero
  range(0x100, 0x17F);
  range(0x391, 0x3A9);
  range(0x3B1, 0x3C9);
  range(0x400, 0x45F);
  return set;
}

// Kerning is looked for among the characters of running Latin text.
bool KerningCandidate(char16_t c) {
  return (c >= 0x20 && c < 0x7F) || (c >= 0xC0 && c <= 0xFF) || c == u'‘' || c == u'’' ||
         c == u'“' || c == u'”';
}

struct FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

struct Rendered {
  char16_t c;
  int width, height;  // of the rectangle: from the line's top to the ink's bottom
  int left, advance;  // pen to ink, pen movement
  std::vector<uint8_t> alpha;
  std::vector<uint8_t> grey;  // the brightness under the alpha; empty: white

  int x = 0, y = 0;  // on the sheet
};

// Widens the glyph by `pad` pixels on the left, the right and below, and lays a black edge
// that wide round its white ink: the ink over the edge dilated by a disc of radius `pad`.
void Outline(Rendered& g, int pad) {
  const int w = g.width + 2 * pad, h = g.height + pad;
  std::vector<float> ink(size_t(w) * size_t(h), 0.0f);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      ink[size_t(y) * size_t(w) + size_t(x + pad)] =
          float(g.alpha[size_t(y) * size_t(g.width) + size_t(x)]) / 255;
  g.alpha.assign(size_t(w) * size_t(h), 0);
  g.grey.assign(size_t(w) * size_t(h), 0);
  const float reach = float(pad) + 0.5f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float edge = 0;
      for (int dy = -pad - 1; dy <= pad + 1; ++dy)
        for (int dx = -pad - 1; dx <= pad + 1; ++dx) {
          int sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
          float cover = std::clamp(reach + 0.5f - std::hypot(float(dx), float(dy)), 0.0f, 1.0f);
          edge = std::max(edge, ink[size_t(sy) * size_t(w) + size_t(sx)] * cover);
        }
      float core = ink[size_t(y) * size_t(w) + size_t(x)];
      float alpha = core + edge * 0.85f * (1 - core);
      g.alpha[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::lround(alpha * 255));
      g.grey[size_t(y) * size_t(w) + size_t(x)] =
          uint8_t(alpha > 0 ? std::lround(core / alpha * 255) : 0);
    }
  g.width = w;
  g.height = h;
  g.left -= pad;
}

// Shelf packing, tallest first, trying sheet widths for the least area.
int Pack(std::vector<Rendered>& glyphs, int& sheetW, int& sheetH) {
  std::vector<Rendered*> order;
  for (Rendered& g : glyphs) order.push_back(&g);
  std::stable_sort(order.begin(), order.end(),
                   [](const Rendered* a, const Rendered* b) { return a->height > b->height; });
  int64_t best = -1;
  int bestW = 0;
  for (int w = 32; w <= 2048; w += 16) {
    int x = 1, y = 1, shelf = 0;
    bool fits = true;
    for (const Rendered* g : order) {
      if (g->width + 2 > w) {
        fits = false;
        break;
      }
      if (x + g->width + 1 > w) {
        y += shelf + 1;
        x = 1;
        shelf = 0;
      }
      x += g->width + 1;
      shelf = std::max(shelf, g->height);
    }
    int64_t area = int64_t(w) * (y + shelf + 1);
    if (fits && (best < 0 || area < best)) {
      best = area;
      bestW = w;
    }
  }
  int x = 1, y = 1, shelf = 0;
  for (Rendered* g : order) {
    if (x + g->width + 1 > bestW) {
      y += shelf + 1;
      x = 1;
      shelf = 0;
    }
    g->x = x;
    g->y = y;
    x += g->width + 1;
    shelf = std::max(shelf, g->height);
  }
  sheetW = bestW;
  sheetH = y + shelf + 1;
  return int(best);
}

// Kerning pairs in whole pixels from the font's shaping: the advance of the pair less the
// advances of its two characters alone, with ligatures switched off.
std::vector<TGKerningPair> KerningPairs(const std::string& file, const std::vector<char16_t>& chars,
                                        int pixels, TBaker& baker) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (!blob) throw EngineErrorFmt("Cannot read the font \"%s\"", file);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  unsigned upem = hb_face_get_upem(face);
  hb_font_set_scale(font, int(upem), int(upem));
  hb_buffer_t* buffer = hb_buffer_create();
  const hb_feature_t features[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                   {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
                                   {HB_TAG('c', 'a', 'l', 't'), 0, 0, ~0u},
                                   {HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u}};
  auto width = [&](const char16_t* text, int length) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), length, 0, length);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_shape(font, buffer, features, 4);
    unsigned n;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    int32_t w = 0;
    for (unsigned i = 0; i < n; ++i) w += pos[i].x_advance;
    return w;
  };
  std::vector<char16_t> candidates;
  std::vector<int32_t> alone;
  for (char16_t c : chars)
    if (KerningCandidate(c)) {
      candidates.push_back(c);
      alone.push_back(width(&c, 1));
    }
  std::vector<TGKerningPair> pairs;
  for (size_t a = 0; a < candidates.size(); ++a) {
    baker.Progress(double(a) / double(candidates.size()));
    for (size_t b = 0; b < candidates.size(); ++b) {
      char16_t pair[2] = {candidates[a], candidates[b]};
      int32_t kern = width(pair, 2) - alone[a] - alone[b];
      float amount = std::nearbyint(float(kern) * float(pixels) / float(upem));
      if (amount != 0) pairs.push_back({pair[0], pair[1], amount});
    }
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return pairs;
}

}  // namespace

TBakedFontFiles BakeFont(const TBakedFont& source, TBaker& baker) {
  FreeType ft;
  if (FT_Init_FreeType(&ft.library)) throw EngineError("FreeType could not be initialised");
  if (!FileExists(source.File))
    throw EngineErrorFmt(
        "Font file \"%s\" not found; install the Debian package %s (./quill "
        "setup does)",
        source.File, source.Package);
  if (FT_New_Face(ft.library, source.File, 0, &ft.face) ||
      FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(source.Pixels)))
    throw EngineErrorFmt("FreeType cannot read the font \"%s\"; reinstall the package %s",
                         source.File, source.Package);
  const FT_Size_Metrics& m = ft.face->size->metrics;
  int ascender = int((m.ascender + 63) >> 6);
  int lineHeight = int((m.height + 32) >> 6);

  std::vector<Rendered> glyphs;
  std::vector<char16_t> present;
  int baseline = ascender;
  for (char16_t c : CharacterSet()) {
    if (FT_Get_Char_Index(ft.face, c) == 0) continue;
    if (FT_Load_Char(ft.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) continue;
    FT_GlyphSlot slot = ft.face->glyph;
    baseline = std::max(baseline, slot->bitmap_top);
    present.push_back(c);
  }
  // An outline needs room above the tallest ink and below the lowest.
  const int pad = source.Outline;
  baseline += pad;
  lineHeight += 2 * pad;
  // Every rectangle reaches from the line's top, which lies `baseline` above the baseline
  // (above the font's ascender when accents reach higher).
  for (char16_t c : present) {
    FT_Load_Char(ft.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL);
    FT_GlyphSlot slot = ft.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    Rendered g;
    g.c = c;
    g.left = slot->bitmap_left;
    g.advance = int((slot->advance.x + 32) >> 6);
    int rows = int(bm.rows), cols = int(bm.width);
    int top = baseline - slot->bitmap_top;  // empty rows above the ink
    g.width = cols;
    g.height = rows > 0 ? top + rows : 0;
    g.alpha.assign(size_t(g.width) * size_t(g.height), 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        g.alpha[size_t(top + y) * size_t(cols) + size_t(x)] =
            bm.buffer[size_t(y) * size_t(std::abs(bm.pitch)) + size_t(x)];
    if (pad > 0 && rows > 0) Outline(g, pad);
    glyphs.push_back(std::move(g));
  }

  int sheetW = 0, sheetH = 0;
  Pack(glyphs, sheetW, sheetH);
  TGBitmap sheet;
  sheet.SetSize(sheetW, sheetH);
  auto* pixels = reinterpret_cast<uint32_t*>(sheet.PixelsForWriting());
  std::fill(pixels, pixels + size_t(sheetW) * size_t(sheetH), 0x00FFFFFFu);
  for (const Rendered& g : glyphs)
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        pixels[size_t(g.y + y) * size_t(sheetW) + size_t(g.x + x)] =
            uint32_t(g.alpha[size_t(y) * size_t(g.width) + size_t(x)]) << 24 |
            (g.grey.empty()
                 ? 0xFFFFFFu
                 : uint32_t(g.grey[size_t(y) * size_t(g.width) + size_t(x)]) * 0x010101u);

  TGSprite sprite;
  sprite.SetURL("Fonts\\" + std::string(source.Name) + ".png");
  TGFont font;
  font.Height = float(lineHeight);
  font.SetSprite(&sprite);
  for (const Rendered& g : glyphs) {
    TGGlyph glyph;
    glyph.Char = g.c;
    glyph.Left = float(g.x);
    glyph.Top = float(g.y);
    glyph.Right = float(g.x + g.width);
    glyph.Bottom = float(g.y + g.height);
    glyph.L = float(-g.left);
    glyph.R = float(g.width + g.left - g.advance);
    glyph.T = float(baseline);  // the baseline below the rectangle's top, for reference
    font.AddGlyph(glyph);
  }
  for (const TGKerningPair& p : KerningPairs(source.File, present, source.Pixels, baker))
    font.SetKerning(p.CharA, p.CharB, p.KernAmount);
  std::unique_ptr<TGXMLNode> xml(font.SaveToXML());
  return {xml->SaveToString(), EncodePng(sheet), sheetW, sheetH};
}

void PlanFonts(TBaker&, std::vector<TBakeJob>& jobs) {
  for (const TBakedFont& source : kFonts) {
    TBakeJob job;
    job.Name = "fnt/" + std::string(source.Name) + ".fnt";
    job.Inputs = {source.File};
    job.Settings = Format("%d px", source.Pixels);
    if (source.Outline) job.Settings += Format(", outline %d px", source.Outline);
    job.Outputs = {job.Name, "gfx/Fonts/" + std::string(source.Name) + ".png"};
    job.Run = [source](TBaker& b, const TBakeJob& j) {
      TBakedFontFiles files = BakeFont(source, b);
      b.WriteOutput(j.Outputs[1], files.Sheet);
      b.WriteOutput(j.Outputs[0], files.Font);
    };
    jobs.push_back(std::move(job));
  }
}
