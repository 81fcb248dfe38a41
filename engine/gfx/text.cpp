#include "engine/gfx/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/text.h"
#include "engine/resource/resource_library.h"

namespace {

// Letters, digits and the combining marks that sit on them, beyond ASCII: Latin-1, the
// Latin extensions, Greek, Cyrillic, Armenian, Hebrew, Arabic, Devanagari, Thai, Georgian,
// the Far-East scripts and surrogates (characters beyond the first 65536 are mostly
// letters). Punctuation and symbols stay outside, so they follow the word before them.
constexpr std::pair<char16_t, char16_t> kWordRanges[] = {
    {0x00AA, 0x00AA}, {0x00B2, 0x00B3}, {0x00B5, 0x00B5}, {0x00B9, 0x00BA}, {0x00C0, 0x00D6},
    {0x00D8, 0x00F6}, {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x0300, 0x0374},
    {0x0376, 0x037D}, {0x037F, 0x037F}, {0x0386, 0x0386}, {0x0388, 0x03F5}, {0x03F7, 0x0481},
    {0x0483, 0x052F}, {0x0531, 0x0556}, {0x0560, 0x0588}, {0x0591, 0x05BD}, {0x05BF, 0x05C7},
    {0x05D0, 0x05F2}, {0x0610, 0x061A}, {0x0620, 0x0669}, {0x066E, 0x06D3}, {0x06D5, 0x06DC},
    {0x06DF, 0x06E8}, {0x06EA, 0x06FC}, {0x0900, 0x0963}, {0x0966, 0x096F}, {0x0971, 0x097F},
    {0x0E01, 0x0E3A}, {0x0E40, 0x0E4E}, {0x0E50, 0x0E59}, {0x10A0, 0x10FF}, {0x1100, 0x11FF},
    {0x1E00, 0x1FBC}, {0x1FC2, 0x1FCC}, {0x1FD0, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FFC},
    {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},
    {0xD800, 0xDFFF}, {0xF900, 0xFAFF}, {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

// The ASCII word starts: letters, digits and ! $ ' < > ? [ ].
constexpr bool AsciiWordStart(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '$' || c == '\'' || c == '<' || c == '>' || c == '?' || c == '[' || c == ']';
}

constexpr bool InWordRanges(char16_t c) {
  for (auto [first, last] : kWordRanges)
    if (c >= first && c <= last) return true;
  return false;
}

// Word starts below 256, looked up without a search.
constexpr std::array<bool, 256> kLowWordStart = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[size_t(c)] = c < 128 ? AsciiWordStart(c) : InWordRanges(char16_t(c));
  return t;
}();

const char* AlignName(TGTextAlign a) {
  static const char* kNames[] = {"Left", "Right", "Center", "Justify"};
  return kNames[a];
}

const char* VAlignName(TGTextVAlign a) {
  static const char* kNames[] = {"Top", "Middle", "Bottom"};
  return kNames[a];
}

}  // namespace

bool IsWordStartChar(char16_t c) {
  if (c < 256) return kLowWordStart[c];
  auto it = std::upper_bound(std::begin(kWordRanges), std::end(kWordRanges), c,
                             [](char16_t v, const auto& r) { return v < r.first; });
  return it != std::begin(kWordRanges) && c <= std::prev(it)->second;
}

void SplitWords(std::u16string_view text, std::vector<std::pair<uint32_t, uint32_t>>& words) {
  words.clear();
  if (text.empty()) return;
  uint32_t start = 0;
  bool previousStarts = IsWordStartChar(text[0]);
  for (uint32_t i = 1; i < text.size(); ++i) {
    char16_t c = text[i];
    bool starts = c < 256 ? kLowWordStart[c] : IsWordStartChar(c);
    if (c == 13 || (starts && !previousStarts)) {
      words.emplace_back(start, i - start);
      start = i;
    }
    previousStarts = starts;
  }
  words.emplace_back(start, uint32_t(text.size()) - start);
}

namespace {

// The character tests of the word loop below. For text whose characters all lie below 256
// (most of the game's) they are plain table reads.
template <bool kLow>
struct TCharTests {
  const TGFont& font;
  bool Starts(char16_t c) const { return kLow || c < 256 ? kLowWordStart[c] : IsWordStartChar(c); }
  float Advance(char16_t c) const {
    if (kLow || c < 256) return font.LowAdvance(c);
    int g = font.FindGlyph(c);
    return g >= 0 ? font.GlyphAdvance(g) : 0.0f;
  }
  // Whether a kerning may follow: the character has a glyph and starts a pair.
  bool Kerns(char16_t c) const {
    return (kLow || c < 256 ? font.LowStartsPair(c) : font.StartsPair(c)) && font.FindGlyph(c) >= 0;
  }
};

// Calls `word` (first character, end, width) for every word of `text` in order, its width
// as TextWidth measures the word alone: the kerning after a word's last character is
// dropped when the next word begins.
//
// The width is one chain of float additions with nothing else on it: a character without a
// glyph adds 0 and a pair without kerning adds nothing, which leaves a sum that starts at
// +0 as it is, bit for bit.
template <bool kLow, typename OnWord>
void ForEachWord(const TGFont& font, std::u16string_view text, OnWord&& word) {
  const TCharTests<kLow> tests{font};
  const char16_t* p = text.data();
  const uint32_t n = uint32_t(text.size());
  uint32_t i = 0;
  bool starts = tests.Starts(p[0]);
  while (i < n) {
    const uint32_t start = i;
    float width = 0;
    for (;;) {
      const char16_t c = p[i];
      width += tests.Advance(c);
      if (++i == n) break;
      const char16_t next = p[i];
      const bool nextStarts = tests.Starts(next);
      const bool boundary = (next == 13) | (nextStarts & !starts);
      starts = nextStarts;
      if (boundary) break;
      if (tests.Kerns(c)) [[unlikely]] {
        float kerning = font.Kerning(c, next);
        if (kerning != 0) width += kerning;
      }
    }
    word(start, i, width);
  }
}

// Whether every character lies below 256: eight bytes at a time.
bool AllBelow256(std::u16string_view text) {
  const char16_t* p = text.data();
  const size_t n = text.size();
  uint64_t a = 0, b = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, p + i + 4, 8);
    a |= x;
    b |= y;
  }
  for (; i < n; ++i) a |= p[i];
  // The high byte of every 16-bit character, in either byte order.
  return ((a | b) & 0xFF00FF00FF00FF00u) == 0;
}

// Places the words on lines as they come: a word wraps when it would reach the box's
// width, and a carriage return breaks. A line is aligned as soon as it is complete, while
// its words are still at hand; the pen at its end is the sum of its widths, added in the
// order the alignment adds them.
struct TLinePlacer {
  std::vector<TGText::Word>& words;
  std::vector<TGText::Line>& lines;
  std::u16string_view text;
  float boxW;
  TGTextAlign align;
  float h;
  float pen = 0;
  int spread = -1;  // words of some width on the line, less one: the gaps Justify spreads

  void operator()(uint32_t start, uint32_t end, float width) {
    if ((pen + width >= boxW && !words.empty()) || text[start] == 13) [[unlikely]]
      BreakLine();
    // Fields stored one by one: a whole Word built aside and copied in would be read back
    // before its parts have left the store buffer.
    TGText::Word& w = words.emplace_back();
    w.Offset = start;
    w.Length = end - start;
    w.Width = width;
    w.X = pen;
    pen += width;
    spread += width > 0;
  }

  [[gnu::noinline]] void BreakLine() {
    FinishLine();
    lines.push_back({uint32_t(words.size()), 0});
    pen = 0;
    spread = -1;
  }

  void FinishLine() {
    TGText::Line& line = lines.back();
    line.Count = uint32_t(words.size()) - line.First;
    TGText::Word* lineWords = words.data() + line.First;
    const float sum = pen;
    const float y = float(lines.size() - 1) * h;
    if (align == taJustify && spread >= 1 && sum >= 0.7f * boxW && sum < boxW + 1) {
      float gap = std::max(0.0f, (boxW - sum) / float(spread));
      float x = std::min(0.0f, (boxW - sum) / 2);
      for (uint32_t i = 0; i < line.Count; ++i) {
        lineWords[i].X = x;
        lineWords[i].Y = y;
        if (lineWords[i].Width > 0) x += lineWords[i].Width + gap;
      }
    } else if (align == taRight || align == taCenter) {
      float shift = align == taRight ? boxW - sum : (boxW - sum) / 2;
      for (uint32_t i = 0; i < line.Count; ++i) {
        lineWords[i].X += shift;
        lineWords[i].Y = y;
      }
    } else {
      for (uint32_t i = 0; i < line.Count; ++i) lineWords[i].Y = y;
    }
  }
};

}  // namespace

TGText::TGText(TGObject* owner) : TGGraphic(owner) {}

void TGText::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGText>(target);
  TGGraphic::AssignTo(t);
  if (t == this) return;
  t->SetFont(font_.get());
  t->SetText(std::u16string_view(text_));
  t->SetAlign(align_);
  t->SetVAlign(valign_);
  t->SetLineSpacing(lineSpacing_);
  t->XOffset = XOffset;
  t->YOffset = YOffset;
}

void TGText::SetText(std::u16string_view text) {
  if (text == text_) return;
  text_ = text;
  Changed();
}

void TGText::SetFont(TGFont* font) {
  SetReference(font_, font);
  Changed();
}

void TGText::SetAlign(TGTextAlign align) {
  align_ = align;
  Changed();
}

void TGText::SetVAlign(TGTextVAlign valign) {
  valign_ = valign;
  Changed();
}

void TGText::SetLineSpacing(float spacing) {
  lineSpacing_ = spacing;
  Changed();
}

void TGText::SetSize(TGVec3 value) {
  TGGraphic::SetSize(value);
  Changed();
}

void TGText::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  SetText(std::string_view(UnescapeLineBreaks(node.Text)));
  TGResource* font = library ? library->ResourceByAttribute(node, "FontURL") : nullptr;
  if (font && !dynamic_cast<TGFont*>(font)) RaiseInvalidCast(TGSourceLocation::current());
  SetFont(static_cast<TGFont*>(font));
  SetLineSpacing(node.GetFloat("LineSpacing", lineSpacing_));
  XOffset = node.GetFloat("X", 0);
  YOffset = node.GetFloat("Y", 0);
  std::string align = node.GetText("Align", "Left");
  int a = 0;
  while (a < 4 && align != AlignName(TGTextAlign(a))) ++a;
  Assert(a < 4);
  std::string valign = node.GetText("VAlign", "Top");
  int v = 0;
  while (v < 3 && valign != VAlignName(TGTextVAlign(v))) ++v;
  Assert(v < 3);
  SetAlign(TGTextAlign(a));
  SetVAlign(TGTextVAlign(v));
}

TGXMLNode* TGText::SaveToXML() const {
  auto* node = new TGXMLNode("Text");
  node->SetText("FontURL", font_ ? font_->URL() : std::string());
  node->Text = EscapeLineBreaks(Utf16ToUtf8(text_));
  node->SetText("Align", AlignName(align_));
  node->SetText("VAlign", VAlignName(valign_));
  node->SetFloat("LineSpacing", lineSpacing_);
  if (std::nearbyint(XOffset) != 0) node->SetFloat("X", XOffset);
  if (std::nearbyint(YOffset) != 0) node->SetFloat("Y", YOffset);
  return node;
}

const TGText::Layout& TGText::GetLayout() {
  if (!layoutValid_) BuildLayout();
  return layout_;
}

void TGText::BuildLayout() {
  layoutValid_ = true;
  layout_.Words.clear();
  layout_.Lines.clear();
  TGFont* font = font_.get();
  if (!font || text_.empty()) return;
  float boxW = 10000, boxH = 10000;
  TGTextAlign align = taLeft;
  TGTextVAlign valign = tvaTop;
  if (Size().x >= 1 && Size().y >= 1) {
    boxW = Size().x;
    boxH = Size().y;
    align = align_;
    valign = valign_;
  }
  if (boxW < 1) return;

  // Words are measured and placed on lines in one pass.
  std::u16string_view text(text_);
  std::vector<Word>& words = layout_.Words;
  std::vector<Line>& lines = layout_.Lines;
  const float h = font->Height * lineSpacing_;
  TLinePlacer placer{words, lines, text, boxW, align, h};
  lines.push_back({0, 0});
  if (AllBelow256(text))
    ForEachWord<true>(*font, text, placer);
  else
    ForEachWord<false>(*font, text, placer);
  placer.FinishLine();

  // Vertical alignment other than Top needs the number of lines.
  if (valign != tvaTop) {
    const float lineCount = float(lines.size());
    for (size_t l = 0; l < lines.size(); ++l) {
      float y = valign == tvaMiddle ? (boxH - lineCount * h) / 2 + float(l) * h
                                    : boxH - (lineCount - float(l)) * h;
      for (uint32_t i = 0; i < lines[l].Count; ++i) words[lines[l].First + i].Y = y;
    }
  }
}

void TGText::Measure(float maxWidth, float& width, float& height) {
  if (!font_ || text_.empty()) {
    width = height = 100;
    return;
  }
  TGVec3 saved = Size();
  SetWidth(maxWidth);
  const Layout& layout = GetLayout();
  width = 0;
  for (const Line& line : layout.Lines) {
    if (line.Count == 0) continue;
    const Word& first = layout.Words[line.First];
    const Word& last = layout.Words[line.First + line.Count - 1];
    width = std::max(width, last.X + last.Width - first.X + 1);
  }
  height = float(layout.Lines.size()) * font_->Height * lineSpacing_;
  SetSize(saved);
}

void TGText::Render() {
  TGFont* font = font_.get();
  if (!font) return;
  const Layout& layout = GetLayout();
  TGBatchScope batch;
  std::u16string_view text(text_);
  for (const Word& w : layout.Words)
    font->DrawText(text.substr(w.Offset, w.Length), Color, std::trunc(w.X) + XOffset,
                   std::trunc(w.Y) + YOffset, 0, 0);
}
