// Bitmap fonts: loading and saving the ".fnt" form, first-match look-ups, kerning edits,
// drawing with bearings and kerning in one batch, and font files that must fail cleanly.
#include "engine/gfx/font.h"

#include <gtest/gtest.h>

#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"
#include "null_device_fixture.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

namespace {

// A 40 x 10 sheet; "A" is 8 wide with bearings 1 and 2, "B" 6 wide without.
constexpr const char* kFont = R"(<Font Height="10" SpriteURL="Sheet.png" Color="-1">
  <Char X="0" Y="0" W="8" H="10" L="1" T="0" R="2" B="0">A</Char>
  <Char X="8" Y="0" W="6" H="10" L="0" T="0" R="0" B="0">B</Char>
  <Char X="14" Y="0" W="3" H="10" L="0" T="0" R="0" B="0"></Char>
  <Char X="20" Y="0" W="9" H="10" L="0" T="0" R="0" B="0">A</Char>
  <Pair CharA="A" CharB="B" KernAmount="-1"/>
  <Pair CharA="A" CharB="x" KernAmount="3"/>
  <Pair CharA="x" CharB="B" KernAmount="2"/>
  <Pair CharA="A" CharB="B" KernAmount="-5"/>
</Font>)";

class Fonts : public NullDeviceTest {
 protected:
  Fonts() {
    Device().Initialize(800, 600, false, false);
    RegisterSpriteResourceClasses();
    RegisterFontResourceClasses();
    TGBitmap sheet;
    sheet.SetSize(40, 10);
    ForceFolders(dir / "gfx");
    ForceFolders(dir / "fnt");
    sheet.SaveToFile(dir / "gfx/Sheet.png");
    SaveStringToFile(dir / "fnt/A.fnt", kFont);
  }
  // The font at `url`, or the message its load failed with.
  TGFont* Load(const std::string& url, std::string* error = nullptr) {
    if (!library) {
      library = std::make_unique<TGResourceLibrary>();
      library->NoCaching = library->NoPreloading = true;
      library->Mount(new TGNativeFileSystem(nullptr, dir.Path()), nullptr, 0);
      library->OnLoadError = [this](const std::string&, const std::string& m) { loadError = m; };
    }
    loadError.clear();
    TGFont* font = library->Get<TGFont>(url);
    if (error) *error = loadError;
    return font;
  }
  TempDir dir;
  std::unique_ptr<TGResourceLibrary> library;
  std::string loadError;
};

TEST_F(Fonts, LoadsSavesAndLooksUpTheFirstMatch) {
  TGFont* font = Load("A.fnt");
  EXPECT_EQ(font->Height, 10);
  ASSERT_EQ(font->GlyphCount(), 4);
  EXPECT_EQ(font->Glyph(2).Char, u' ') << "empty content is the space";
  // A character listed twice: the first record, as a linear search finds it.
  EXPECT_EQ(font->FindGlyph(u'A'), 0);
  EXPECT_EQ(font->FindGlyph(u'z'), -1);
  EXPECT_EQ(font->Kerning(u'A', u'B'), -1);
  EXPECT_EQ(font->Kerning(u'B', u'A'), 0);
  EXPECT_EQ(font->Glyph(0).Advance(), 5);

  // Saved in the fixed order: attributes, every Char, then every Pair; and read back alike.
  std::unique_ptr<TGXMLNode> saved(font->SaveToXML());
  EXPECT_EQ(saved->AttributeAt(0).Name, "Height");
  EXPECT_EQ(saved->AttributeAt(1).Name, "SpriteURL");
  EXPECT_EQ(saved->AttributeAt(2).Text, "-1");
  EXPECT_EQ(saved->ChildCollection(0)->Name, "Char");
  EXPECT_EQ(saved->ChildCollection(1)->Name, "Pair");
  SaveStringToFile(dir / "fnt/Copy.fnt", saved->SaveToString());
  TGFont* copy = Load("Copy.fnt");
  ASSERT_EQ(copy->GlyphCount(), 4);
  EXPECT_EQ(copy->Glyph(3).Right, 29);
  EXPECT_EQ(copy->Glyph(2).Char, u' ');
  EXPECT_EQ(copy->PairCount(), 4);
  EXPECT_EQ(copy->Kerning(u'A', u'B'), -1);

  // Editing kerning; a clone copies pairs, glyphs and the sheet.
  font->SetKerning(u'B', u'A', 0.5f);
  EXPECT_EQ(font->Kerning(u'B', u'A'), 0.5f);
  font->SetKerning(u'B', u'A', 2);
  EXPECT_EQ(font->Kerning(u'B', u'A'), 2);
  EXPECT_EQ(font->PairCount(), 5);
  font->SetKerning(u'A', u'B', 0.0005f);  // removes the first (A, B) pair: the second shows
  EXPECT_EQ(font->Kerning(u'A', u'B'), -5);
  std::unique_ptr<TGFont> clone(static_cast<TGFont*>(font->Clone(nullptr)));
  EXPECT_EQ(clone->PairCount(), 4);
  EXPECT_EQ(clone->Sprite(), font->Sprite());
  EXPECT_EQ(clone->TextWidth(u"AB"), font->TextWidth(u"AB"));
}

TEST_F(Fonts, DrawsAtBearingsWithKerningInOneBatch) {
  TGFont* font = Load("A.fnt");
  // "x" has no glyph: it draws and measures nothing, but the pair (x, B) moves the pen
  // while drawing, and (A, x) counts in both.
  EXPECT_EQ(font->TextWidth(u"AxB"), 5 + 3 + 6);
  Null().Calls.clear();
  Null().SpriteVertices.clear();
  font->DrawText(u"AxB", 0xFF00FF00, 100, 50, 0, 0);
  EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 4"), 1) << "one batch for the text";
  const auto& v = Null().SpriteVertices;
  ASSERT_EQ(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[2].x, 99 - 0.5f);  // A at the pen less its left bearing
  EXPECT_FLOAT_EQ(v[8].x, 99 + 8 - 2 + 3 + 2 - 0.5f);
  EXPECT_FLOAT_EQ(v[2].y, 50 - 0.5f);
  EXPECT_EQ(v[0].color, 0xFF00FF00u);

  // Alignment moves by whole pixels of the width and of the height; the font's own colour
  // modulates the caller's.
  Null().SpriteVertices.clear();
  font->Color = 0x80FFFFFF;
  font->DrawText(u"B", 0xFFFFFFFF, 100, 50, 0.5f, 0.5f);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[2].x, 100 - 3 - 0.5f);
  EXPECT_FLOAT_EQ(v[2].y, 50 - 5 - 0.5f);
  EXPECT_EQ(v[0].color >> 24, 0x80u);

  TGFont bare;
  bare.AddGlyph({u'A', 0, 0, 8, 10, 0, 0, 0, 0});
  EXPECT_EQ(bare.TextWidth(u"AA"), 16) << "measuring needs no sheet";
  EXPECT_EQ(ErrorMessage([&] { bare.DrawText(u"A", 0xFFFFFFFF, 0, 0, 0, 0); }), "");
}

TEST_F(Fonts, BadFontFilesFailWithTheFileNamed) {
  SaveStringToFile(dir / "gfx/Broken.png", "not a picture");
  struct Case {
    const char* xml;
    std::string message;
  } cases[] = {
      {R"(<Font Height="10" SpriteURL="Missing.png"/>)",
       "The glyph sheet \"Missing.png\" of \"Bad.fnt\" is missing or not a picture"},
      {R"(<Font Height="10" SpriteURL="Broken.png"/>)",
       "The glyph sheet \"Broken.png\" of \"Bad.fnt\" is missing or not a picture"},
      {R"(<Font Height="10" SpriteURL="Sheet.png"><Char X="35" Y="0" W="8" H="10" L="0" T="0" R="0" B="0">Q</Char></Font>)",
       "The glyph of the character 'Q' in \"Bad.fnt\" lies outside its sheet (35,0 8x10 on a "
       "40x10 picture)"},
      {R"(<Font Height="10" SpriteURL="Sheet.png"><Char X="0" Y="-1" W="8" H="10" L="0" T="0" R="0" B="0">Q</Char></Font>)",
       "The glyph of the character 'Q' in \"Bad.fnt\" lies outside its sheet (0,-1 8x10 on a "
       "40x10 picture)"},
      {R"(<Font Height="10" SpriteURL="Sheet.png"><Char X="wide" Y="0" W="8" H="10" L="0" T="0" R="0" B="0">Q</Char></Font>)",
       "Attribute \"X\" of the character 'Q' in \"Bad.fnt\" is not a number: \"wide\""},
      {R"(<Font Height="ten"/>)",
       "Attribute \"Height\" of the font in \"Bad.fnt\" is not a number: \"ten\""},
      {R"(<Font/>)", "Attribute \"Height\" not found"},
      {R"(<Font Height="10"><Pair CharA="A" CharB="B" KernAmount="1e99"/></Font>)",
       "Attribute \"KernAmount\" of a kerning pair in \"Bad.fnt\" is not a number: \"1e99\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "Bad" + std::to_string(n++);
    SaveStringToFile(dir / ("fnt/" + name + ".fnt"), c.xml);
    std::string error;
    TGFont* font = Load(name + ".fnt", &error);
    std::string expected = c.message;
    size_t at = expected.find("Bad.fnt");
    if (at != std::string::npos) expected.replace(at, 7, name + ".fnt");
    EXPECT_EQ(error, expected) << c.xml;
    EXPECT_EQ(font->GlyphCount(), 0) << "a failed font is left empty";
  }
}

}  // namespace
