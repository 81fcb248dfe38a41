// A string laid out in a box and drawn with a bitmap font: word wrapping, carriage returns
// as line breaks, Left/Right/Center/Justify and Top/Middle/Bottom alignment, line spacing.
//
// Words start at letters and digits (any script), at a few punctuation marks that begin
// words, and at carriage returns; a word carries the spaces and punctuation that follow it.
// The layout is cached until the text, font, alignment, spacing or box changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/font.h"

enum TGTextAlign : uint8_t { taLeft, taRight, taCenter, taJustify };
enum TGTextVAlign : uint8_t { tvaTop, tvaMiddle, tvaBottom };

// True for the characters that start a word: ASCII letters, digits and ! $ ' < > ? [ ],
// and every letter and digit beyond ASCII.
bool IsWordStartChar(char16_t c);

// Splits at word starts: (offset, length) pairs into `text`.
void SplitWords(std::u16string_view text, std::vector<std::pair<uint32_t, uint32_t>>& words);

class TGText : public TGGraphic {
 public:
  struct Word {
    uint32_t Offset = 0, Length = 0;  // in Text()
    float X = 0, Y = 0, Width = 0;
  };
  struct Line {
    uint32_t First = 0, Count = 0;  // in Words()
  };
  struct Layout {
    std::vector<Word> Words;
    std::vector<Line> Lines;
  };

  explicit TGText(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGText(owner); }
  // Graphic fields, font, string, alignments, line spacing and offsets.
  void AssignTo(TGObject* target) const override;
  // The "Text" element: the string as content with "&lf;", "&cr;", "&amp;" escapes, and
  // the attributes FontURL, Align, VAlign, LineSpacing, X, Y.
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  const std::u16string& Text() const { return text_; }
  void SetText(std::u16string_view text);
  void SetText(std::string_view utf8) { SetText(Utf8ToUtf16(utf8)); }
  TGFont* Font() const { return font_.get(); }
  void SetFont(TGFont* font);
  TGTextAlign Align() const { return align_; }
  void SetAlign(TGTextAlign align);
  TGTextVAlign VAlign() const { return valign_; }
  void SetVAlign(TGTextVAlign valign);
  float LineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float spacing);
  void SetSize(TGVec3 value) override;

  float XOffset = 0, YOffset = 0;
  TGColor Color = 0xFFFFFFFF;

  // Built when missing.
  const Layout& GetLayout();
  // The size the text takes when laid out `maxWidth` wide; 100 x 100 without a font or
  // text.
  void Measure(float maxWidth, float& width, float& height);
  // Every word with the font, in one sprite batch; colour, blending and place come from the
  // caller's DrawEx.
  void Render() override;

 private:
  void Changed() { layoutValid_ = false; }
  void BuildLayout();

  std::u16string text_;
  TGRef<TGFont> font_;
  TGTextAlign align_ = taLeft;
  TGTextVAlign valign_ = tvaTop;
  float lineSpacing_ = 1.0f;
  Layout layout_;
  bool layoutValid_ = false;
};
