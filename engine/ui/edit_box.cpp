/*
 * Keeps the box's text as 8-bit Windows-1252 bytes and builds from it, on demand, a cached list of
 * wrapped lines that every caret and paint operation reads. SetText and SetFont mark the cache
 * stale, and Lines() rebuilds it at the next read, so a caret move made right after an edit sees
 * the new layout. The caret is a line and a column in that list, and CaretIndex turns it into a
 * byte offset. The key handlers move the caret through CaretLeft, CaretRight, CaretUp and
 * CaretDown, while Update clamps it each frame and advances the blink phase that Paint reads.
 */
#include "engine/ui/edit_box.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/text.h"
#include "engine/gfx/font.h"
#include "engine/platform/keys.h"
#include "engine/ui/layout_xml.h"
#include "engine/ui/window.h"

namespace {

// The line-break byte. It closes a wrapped line, stays stored at that line's end, and counts in
// LineLength and CaretIndex.
constexpr char kCR = 13;
// The cursor is on for a quarter second and off for the next: round(BlinkTime x 4) odd.
constexpr float kBlinkPeriod = 0.5f;

// Windows-1252 bytes as the font's characters.
char16_t Wide(char c) {
  // Built once, on first use. Each byte is converted on its own, and a byte the conversion turns
  // into nothing keeps its own value.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::u16string w = Utf8ToUtf16(Cp1252ToUtf8(std::string(1, char(b))));
      t[b] = w.empty() ? char16_t(b) : w[0];
    }
    return t;
  }();
  return table[static_cast<unsigned char>(c)];
}

// Gives one 16-bit character per byte, so positions in the result match positions in the text and
// a prefix of a line can be measured.
std::u16string Widen(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = Wide(text[i]);
  return out;
}

}  // namespace

// AllowMouse lets WidgetAt return the box. Paint shows the cursor only while the window's focus is
// on the box.
TGEditBox::TGEditBox(TGObject* owner) : TGWidget(owner) {
  AllowFocus = true;
  AllowMouse = true;
}

void TGEditBox::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGEditBox>(target);
  TGWidget::AssignTo(t);
  // Assigning to itself stops after the base copy.
  if (t == this) return;
  t->SetTextCursor(textCursor_);
  t->SetFont(font_);
  t->SetText(text_);
}

void TGEditBox::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  SetTextCursor(LayoutResource<TGGraphic>(library, node, "TextCursorURL"));
  SetFont(LayoutResource<TGFont>(library, node, "FontURL"));
  // Files are UTF-8; the box holds Windows-1252, and what it cannot hold becomes "?".
  std::string text;
  // The whole text is tried first. Only when it holds a character outside Windows-1252 is it
  // converted one UTF-16 unit at a time, and each unit that fails becomes a single question mark.
  if (!Utf8ToCp1252(node.Text, text)) {
    text.clear();
    std::u16string wide = Utf8ToUtf16(node.Text);
    for (char16_t c : wide) {
      std::string one;
      text += Utf8ToCp1252(Utf16ToUtf8(std::u16string(1, c)), one) ? one : "?";
    }
  }
  SetText(text);
}

TGXMLNode* TGEditBox::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  node->SetText("TextCursorURL", LayoutURL(textCursor_));
  node->SetText("FontURL", LayoutURL(font_));
  node->Text = Cp1252ToUtf8(text_);
  return node;
}

void TGEditBox::SetText(std::string_view text) {
  text_ = text;
  linesValid_ = false;
}

void TGEditBox::SetFont(TGFont* font) {
  SetReference(font_, font);
  linesValid_ = false;
}

float TGEditBox::TextWidth(std::string_view text) const {
  return font_ ? font_->TextWidth(Widen(text)) : 0;
}

// ---- layout

const std::vector<std::string>& TGEditBox::Lines() {
  if (linesValid_) return lines_;
  lines_.clear();
  linesValid_ = true;
  TGFont* font = font_;
  if (!font) return lines_;
  std::string line;
  // The line's width, kept as the font measures it (pen advances and the kerning after each
  // character with a glyph), without measuring the whole line again per character.
  float width = 0;
  int lastGlyph = -1;
  char16_t last = 0;
  // Each byte is checked before it is added. A 13, or a byte whose advance would push the running
  // width past Width(), closes the current line first. Example: with Width 30 and advances of 10,
  // the text abcd gives abc and d. The 13 is appended to the line it closes and adds no width.
  for (char ch : text_) {
    char16_t c = Wide(ch);
    int glyph = font->FindGlyph(c);
    float alone = glyph >= 0 ? font->GlyphAdvance(glyph) : 0;
    if (ch == kCR || alone + width > Width()) {
      if (ch == kCR) line += kCR;
      lines_.push_back(std::move(line));
      line.clear();
      width = 0;
      lastGlyph = -1;
    }
    if (ch == kCR) continue;
    // Kerning is added only after a character that has a glyph on the same line, so the first
    // character of a new line carries none.
    if (lastGlyph >= 0) width += font->Kerning(last, c);
    width += alone;
    line += ch;
    last = c;
    lastGlyph = glyph;
  }
  // A text ending in 13 gets one empty last line, so the caret can sit after the final break.
  // Example: ab followed by 13 lays out as a line three bytes long and then an empty line.
  if (!line.empty())
    lines_.push_back(std::move(line));
  else if (!text_.empty() && text_.back() == kCR)
    lines_.emplace_back();
  return lines_;
}

int32_t TGEditBox::LineLength(int32_t index) {
  const std::vector<std::string>& lines = Lines();
  // An index out of range reads as an empty line, so callers may pass CaretLine - 1 or a caret
  // line that has not yet been clamped.
  return index >= 0 && index < int32_t(lines.size()) ? int32_t(lines[index].size()) : 0;
}

int32_t TGEditBox::CaretIndex() {
  const std::vector<std::string>& lines = Lines();
  int64_t index = std::max(CaretColumn, 0);
  for (int32_t i = 0; i < CaretLine && i < int32_t(lines.size()); ++i) index += lines[i].size();
  return static_cast<int32_t>(std::min<int64_t>(index, int64_t(text_.size())));
}

int32_t TGEditBox::VisibleLineCount() const {
  TGFont* font = font_;
  if (!font || font->Height <= 0) return 0;
  // Whole lines only: a line the height rounds up to would be typed into unseen.
  return static_cast<int32_t>(std::floor(Height() / font->Height + 1e-4f));
}

char TGEditBox::CharAt(int64_t index) const {
  return index >= 0 && index < int64_t(text_.size()) ? text_[size_t(index)] : 0;
}

void TGEditBox::Remove(int64_t index) {
  // An index before or past the text is ignored, so Backspace at the start (index -1) and Delete
  // at the end change nothing.
  if (index < 0 || index >= int64_t(text_.size())) return;
  std::string text = text_;
  text.erase(size_t(index), 1);
  SetText(text);
}

// ---- the caret

void TGEditBox::OffLineBreak() {
  // Example: with the line ab+13, column 3 puts the caret after the 13, so it steps back to column
  // 2, in front of the break.
  if (CaretColumn > 0 && CharAt(int64_t(CaretIndex()) - 1) == kCR) --CaretColumn;
}

void TGEditBox::CaretLeft() {
  // At the start of the text the column is only set to 0. Otherwise a column above 0 steps back
  // one, and column 0 goes to the end of the line above.
  if (CaretIndex() == 0) {
    CaretColumn = 0;
    return;
  }
  if (CaretColumn > 0) {
    --CaretColumn;
  } else {
    CaretUp();
    CaretColumn = LineLength(CaretLine);
  }
  OffLineBreak();
}

void TGEditBox::CaretRight() {
  if (CaretIndex() >= int32_t(text_.size())) return;
  if (CaretColumn >= LineLength(CaretLine)) {
    CaretDown();
    CaretColumn = 0;
  } else {
    ++CaretColumn;
  }
  int32_t index = CaretIndex();
  if (index > 0 && CharAt(index - 1) == kCR) {
    CaretDown();
    CaretColumn = 0;
  }
}

void TGEditBox::CaretUp() {
  CaretLine = std::max(CaretLine - 1, 0);
  CaretColumn = std::min(CaretColumn, LineLength(CaretLine));
  OffLineBreak();
}

void TGEditBox::CaretDown() {
  int32_t count = LineCount();
  // A caret already past the last line stays where it is. Otherwise it is held to the last line,
  // and its column to that line's length.
  if (CaretLine >= count) return;
  CaretLine = std::min(CaretLine + 1, count - 1);
  CaretColumn = std::min(CaretColumn, LineLength(CaretLine));
  OffLineBreak();
}

// ---- keys

void TGEditBox::KeyDown(uint8_t key) {
  if (!IsEnabledChain()) return;
  switch (key) {
    case VK_BACK:
      if (CaretColumn > 0 || CaretLine < 1) {
        // The caret moves left after the removal, so the move is measured against the new layout.
        Remove(int64_t(CaretIndex()) - 1);
        CaretLeft();
      } else {
        int32_t previous = LineLength(CaretLine - 1);
        Remove(int64_t(CaretIndex()) - 1);
        --CaretLine;
        CaretColumn = std::max(previous - 1, 0);
      }
      break;
    case VK_END:
      if (LineCount() < 1) break;
      // A step moves one character on, or to the start of the next line: twice the text's
      // length bounds the walk whatever the caret was left at.
      for (size_t i = 0; i < 2 * text_.size() + 2; ++i) {
        int32_t index = CaretIndex();
        // The walk stops at the line's end or in front of a 13, so End leaves the caret before a
        // line break.
        if (CaretColumn >= LineLength(CaretLine) || (index > 0 && CharAt(index) == kCR)) break;
        CaretRight();
      }
      break;
    case VK_HOME:
      while (CaretColumn > 0) CaretLeft();  // every step lowers the column
      break;
    case VK_LEFT:
      CaretLeft();
      break;
    case VK_UP:
      CaretUp();
      break;
    case VK_RIGHT:
      CaretRight();
      break;
    case VK_DOWN:
      CaretDown();
      break;
    case VK_DELETE:
      Remove(CaretIndex());
      break;
    default:
      break;
  }
}

void TGEditBox::KeyPress(uint8_t ch) {
  if (!IsEnabledChain()) return;
  TGFont* font = font_;
  if (!font) return;
  // Only 13 and the printable 7-bit range are typed, and a printable byte also needs a glyph in
  // the font.
  if (ch != kCR && (ch < 32 || ch > 127)) return;
  if (ch != kCR && !font->HasChar(Wide(char(ch)))) return;
  if (int64_t(text_.size()) >= MaxLength) return;
  std::string old = text_;
  std::string text = text_;
  text.insert(size_t(CaretIndex()), 1, char(ch));
  SetText(text);
  // The insertion is undone when the new layout needs more lines than the box shows.
  if (LineCount() > VisibleLineCount()) {
    SetText(old);
    return;
  }
  CaretRight();
  // After a 13, CaretRight has already reached the next line's start. A character that wrapped
  // onto a new line leaves the caret at column 0 in front of it, so a second step moves past it.
  // Example: on a full line abc with the caret at column 3, typing d gives lines abc and d with
  // the caret at column 1.
  if (ch == kCR)
    CaretColumn = 0;
  else if (CaretColumn == 0)
    CaretRight();
}

// ---- frames

void TGEditBox::Update(float deltaTime) {
  TGWidget::Update(deltaTime);
  // Only the phase matters; a sum that grew for days would stop changing at all.
  BlinkTime = std::fmod(BlinkTime + deltaTime, kBlinkPeriod);
  // After an edit or a font change the caret may point past a line or past the last line, so it is
  // held inside the current layout here.
  int32_t count = LineCount();
  if (count > 0) {
    CaretLine = std::clamp(CaretLine, 0, count - 1);
    CaretColumn = std::clamp(CaretColumn, 0, LineLength(CaretLine));
  } else {
    CaretLine = CaretColumn = 0;
  }
}

void TGEditBox::Paint() {
  TGFont* font = font_;
  if (!font) return;
  float lineHeight = font->Height;
  TGGraphic* cursor = textCursor_;
  auto* window = dynamic_cast<TGWindow*>(GetRoot());
  // Example: a BlinkTime of 0.2 gives round(0.8) = 1, so the cursor shows; 0.4 gives 2, so it
  // hides.
  bool showCursor = cursor && IsEnabledChain() && window && window->Focused() == this &&
                    static_cast<int64_t>(std::nearbyint(BlinkTime * 4)) % 2 == 1;
  const std::vector<std::string>& lines = Lines();
  bool cursorDrawn = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    float y = float(i) * lineHeight;
    // Drawing stops at the first line whose bottom passes the box, so lines below the height are
    // laid out but never shown.
    if (y + lineHeight > Height()) break;
    font->DrawTextWhite(Widen(lines[i]), 0, y, 0, 0);
    if (showCursor && int32_t(i) == CaretLine) {
      // The cursor's x is the font width of the line's bytes before the caret column.
      std::string_view before(lines[i]);
      before =
          before.substr(0, size_t(std::clamp<int32_t>(CaretColumn, 0, int32_t(before.size()))));
      cursor->Draw(TextWidth(before), y, 0, 0, 0, 1, 1);
      cursorDrawn = true;
    }
  }
  // An empty box, or a caret at the start of a line not drawn: the cursor still shows.
  if (showCursor && !cursorDrawn && CaretColumn == 0)
    cursor->Draw(0, float(CaretLine) * lineHeight, 0, 0, 0, 1, 1);
}
