// Text layout: word splitting (ASCII by its rule, every script's letters and digits),
// wrapping and carriage returns, the four alignments and three vertical ones, measuring,
// drawing through the font, and the "Text" element of layouts.
#include "engine/gfx/text.h"

#include <gtest/gtest.h>

#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"
#include "null_device_fixture.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::u16string> Words(std::u16string_view text) {
  std::vector<std::pair<uint32_t, uint32_t>> split;
  SplitWords(text, split);
  std::vector<std::u16string> out;
  for (auto [o, n] : split) out.emplace_back(text.substr(o, n));
  return out;
}

TEST(TextWords, SplitAtWordStarts) {
  using W = std::vector<std::u16string>;
  EXPECT_EQ(Words(u"Hello, world."), (W{u"Hello, ", u"world."}));
  EXPECT_EQ(Words(u"a\rb"), (W{u"a", u"\r", u"b"}));
  EXPECT_EQ(Words(u"a\r\nb"), (W{u"a", u"\r\n", u"b"}));
  EXPECT_EQ(Words(u"(see) it's $5?"), (W{u"(", u"see) ", u"it's ", u"$5?"}));
  EXPECT_EQ(Words(u"  lead"), (W{u"  ", u"lead"}));
  // Letters beyond ASCII start and continue words, in any script; punctuation beyond ASCII
  // follows its word.
  EXPECT_EQ(Words(u"Déjà vu"), (W{u"Déjà ", u"vu"}));
  EXPECT_EQ(Words(u"Привет, мир!"), (W{u"Привет, ", u"мир!"}));
  EXPECT_EQ(Words(u"«Ça» — Ἀθῆναι"), (W{u"«", u"Ça» — ", u"Ἀθῆναι"}));
  EXPECT_EQ(Words(u"Cafe\u0301 ok"), (W{u"Cafe\u0301 ", u"ok"})) << "a combining accent";
  EXPECT_EQ(Words(u"東京タワー"), (W{u"東京タワー"}));
  EXPECT_EQ(Words(u"\u0141\u00f3d\u017a"), (W{u"\u0141\u00f3d\u017a"}));
  EXPECT_TRUE(Words(u"").empty());
}

// Every letter 10 pixels wide, the space 5 and the full stop 0; height 20.
class Texts : public NullDeviceTest {
 protected:
  Texts() {
    Device().Initialize(800, 600, false, false);
    font.Height = 20;
    for (char16_t c = u'a'; c <= u'z'; ++c) font.AddGlyph({c, 0, 0, 10, 20, 0, 0, 0, 0});
    font.AddGlyph({u' ', 0, 0, 5, 20, 0, 0, 0, 0});
    font.AddGlyph({u'.', 0, 0, 0, 20, 0, 0, 0, 0});
    text.SetFont(&font);
  }
  // x of every word, line by line.
  std::vector<std::vector<float>> Xs() {
    const TGText::Layout& l = text.GetLayout();
    std::vector<std::vector<float>> out;
    for (const TGText::Line& line : l.Lines) {
      out.emplace_back();
      for (uint32_t i = 0; i < line.Count; ++i) out.back().push_back(l.Words[line.First + i].X);
    }
    return out;
  }
  std::vector<float> Ys() {
    const TGText::Layout& l = text.GetLayout();
    std::vector<float> out;
    for (const TGText::Line& line : l.Lines) out.push_back(line.Count ? l.Words[line.First].Y : -1);
    return out;
  }
  TGFont font;
  TGText text;
};

using Lines = std::vector<std::vector<float>>;

TEST_F(Texts, WrapsAtTheBoxAndAtCarriageReturns) {
  text.SetSize({100, 100, 0});
  text.SetText(u"aaaaaa.bbbb");  // 60 and 40: 60 + 40 reaches the width, so two lines
  EXPECT_EQ(Xs(), (Lines{{0}, {0}}));
  EXPECT_EQ(Ys(), (std::vector<float>{0, 20}));
  text.SetText(u"aaaaaaaaaaaaaaa b");  // a word wider than the box stays on its line
  EXPECT_EQ(Xs(), (Lines{{0}, {0}}));
  text.SetText(u"a\rb c");  // the carriage return is a word of its own, of no width
  EXPECT_EQ(Xs(), (Lines{{0}, {0, 0, 15}}));
  text.SetLineSpacing(1.5f);
  EXPECT_EQ(Ys(), (std::vector<float>{0, 30}));
  text.SetText(u"\rb");  // a leading carriage return leaves an empty first line
  EXPECT_EQ(Xs(), (Lines{{}, {0, 0}}));

  // A box without width or height lays out 10000 wide, left and top.
  text.SetSize({0, 50, 0});
  text.SetAlign(taRight);
  text.SetText(u"aaaaaa.bbbb");
  EXPECT_EQ(Xs(), (Lines{{0, 60}}));
}

TEST_F(Texts, AlignsLinesInTheBox) {
  text.SetSize({100, 100, 0});
  text.SetText(u"aa.bb.");
  struct Case {
    TGTextAlign align;
    Lines xs;
  } cases[] = {
      {taLeft, {{0, 20}}},
      {taRight, {{60, 80}}},
      {taCenter, {{30, 50}}},
      {taJustify, {{0, 20}}},  // 40 % of the box: not spread
  };
  for (const Case& c : cases) {
    text.SetAlign(c.align);
    EXPECT_EQ(Xs(), c.xs) << int(c.align);
  }
  text.SetText(u"aaa.bbb.ccc.");  // 30, 30, 30: 90 %, two gaps of 5
  EXPECT_EQ(Xs(), (Lines{{0, 35, 70}}));
  text.SetText(u"aaa.bbb.?.ccc.");  // "?." has no width: it keeps the running position
  EXPECT_EQ(Xs(), (Lines{{0, 35, 70, 70}}));

  text.SetAlign(taLeft);
  text.SetText(u"a\rb\rc");
  for (auto [v, ys] : {std::pair{tvaTop, std::vector<float>{0, 20, 40}},
                       std::pair{tvaMiddle, std::vector<float>{20, 40, 60}},
                       std::pair{tvaBottom, std::vector<float>{40, 60, 80}}}) {
    text.SetVAlign(v);
    EXPECT_EQ(Ys(), ys) << int(v);
  }
}

TEST_F(Texts, MeasuresAndDrawsWordByWord) {
  float w = 0, h = 0;
  TGText empty;
  empty.Measure(200, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  text.SetSize({300, 100, 0});
  text.SetText(u"aaaa bbbb cccc");  // 45, 45, 40
  text.Measure(100, w, h);
  EXPECT_EQ(w, 91);  // the widest line: 45 + 45, plus one
  EXPECT_EQ(h, 40);
  EXPECT_EQ(text.Size().x, 300) << "the box is restored";
  EXPECT_EQ(Xs(), (Lines{{0, 45, 90}}));

  // Rendering: one batch, every word at its whole-pixel place plus the offsets.
  TGBitmap sheet;
  sheet.SetSize(10, 20);
  TGSprite sprite;
  sprite.SetBitmap(sheet);
  font.SetSprite(&sprite);
  text.SetText(u"ab cd");
  text.SetAlign(taCenter);  // 25 + 20 in 300: starts at 127.5
  text.XOffset = 3;
  Null().Calls.clear();
  text.Draw(0, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(CountCalls("DrawPrimitive TriangleList 0 10"), 1);
  ASSERT_EQ(Null().SpriteVertices.size(), 6u * 5);
  EXPECT_FLOAT_EQ(Null().SpriteVertices[2].x, 127 + 3 - 0.5f);
  EXPECT_FLOAT_EQ(Null().SpriteVertices[6 * 3 + 2].x, 127 + 25 + 3 - 0.5f);
}

// The layout measures every word as TextWidth measures it alone, to the bit: with
// fractional advances (so the order of the additions shows), kerning inside words and
// across their ends, characters without a glyph (one of which starts a pair), characters
// beyond 256 and carriage returns. Lines hold the words in order and every line's words
// share one y.
TEST_F(Texts, LaysWordsOutAsTextWidthMeasuresThem) {
  TGFont f;
  f.Height = 10;
  const std::u16string glyphs = u"abcdefgABCD ,.\réЖж中";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    float w = 1.0f / float(3 + i) + float(i % 4);
    f.AddGlyph({glyphs[i], 0, 0, w, 10, 0.1f * float(i % 3), 0, 0.07f * float(i % 2), 0});
  }
  f.SetKerning(u'A', u'b', -0.3f);
  f.SetKerning(u'b', u' ', 0.45f);  // inside a word: the space follows it
  f.SetKerning(u' ', u'C', -0.2f);  // across a word end: dropped
  f.SetKerning(u'x', u'a', 5);      // x has no glyph: never added
  f.SetKerning(u'Ж', u'ж', 0.7f);
  f.SetKerning(u'.', u'\r', 3);  // before a carriage return: dropped
  text.SetFont(&f);
  for (std::u16string_view s :
       {u"Ab Cab, Ab. dAbAb", u"Abxa gx a\rAb b.\r\rC", u"Жжé Ab中中 xax, D", u"x", u" ,. Ab",
        u"Ab b Ab b Ab b Ab b Ab b Ab b Ab b Ab b Ab b"}) {
    for (TGTextAlign a : {taLeft, taJustify}) {
      text.SetText(s);
      text.SetAlign(a);
      text.SetSize({20, 100, 0});
      std::vector<std::pair<uint32_t, uint32_t>> split;
      SplitWords(s, split);
      const TGText::Layout& l = text.GetLayout();
      ASSERT_EQ(l.Words.size(), split.size()) << Utf16ToUtf8(s);
      for (size_t i = 0; i < split.size(); ++i) {
        const TGText::Word& w = l.Words[i];
        EXPECT_EQ(w.Offset, split[i].first);
        EXPECT_EQ(w.Length, split[i].second);
        EXPECT_EQ(w.Width, f.TextWidth(s.substr(w.Offset, w.Length)))
            << Utf16ToUtf8(s) << " word " << i;
      }
      uint32_t next = 0;
      for (const TGText::Line& line : l.Lines) {
        EXPECT_EQ(line.First, next);
        next += line.Count;
        for (uint32_t i = 1; i < line.Count; ++i)
          EXPECT_EQ(l.Words[line.First + i].Y, l.Words[line.First].Y);
      }
      EXPECT_EQ(next, l.Words.size());
    }
  }
}

TEST(TextElement, LoadsAndSavesTheLayoutForm) {
  RegisterSpriteResourceClasses();
  RegisterFontResourceClasses();
  TempDir dir;
  ForceFolders(dir / "fnt");
  SaveStringToFile(dir / "fnt/F.fnt", R"(<Font Height="12"/>)");
  TGResourceLibrary library;
  library.NoCaching = library.NoPreloading = true;
  library.Mount(new TGNativeFileSystem(nullptr, dir.Path()), nullptr, 0);

  TGXMLNode node;
  node.LoadFromString(
      R"(<Text FontURL="F.fnt" Align="Justify" VAlign="Bottom" LineSpacing="1.25" X="0.4" Y="-3">One&amp;lf;Two&amp;cr;&amp;amp;lf;</Text>)");
  TGText text;
  text.LoadFromXML(&library, node);
  EXPECT_EQ(text.Text(), u"One\nTwo\r&lf;");
  EXPECT_EQ(text.Font(), library.Get("F.fnt"));
  EXPECT_EQ(text.Align(), taJustify);
  EXPECT_EQ(text.VAlign(), tvaBottom);
  EXPECT_EQ(text.LineSpacing(), 1.25f);
  EXPECT_EQ(text.YOffset, -3);

  std::unique_ptr<TGXMLNode> saved(text.SaveToXML());
  EXPECT_EQ(saved->Text, "One&lf;Two&cr;&amp;lf;");
  std::vector<std::string> names;
  for (int i = 0; i < saved->AttributeCount(); ++i) names.push_back(saved->AttributeAt(i).Name);
  // X rounds to 0, so only Y is written.
  EXPECT_EQ(names, (std::vector<std::string>{"FontURL", "Align", "VAlign", "LineSpacing", "Y"}));

  for (const char* bad : {R"(<Text Align="left"/>)", R"(<Text VAlign="Centre"/>)"}) {
    node.LoadFromString(bad);
    EXPECT_EQ(ErrorMessage([&] { text.LoadFromXML(&library, node); }), "") << bad;
  }
}

}  // namespace
