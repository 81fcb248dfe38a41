// The text entry widget: a multi-line box of 8-bit (Windows-1252) text drawn with a bitmap
// font, wrapped by character at the box's width, with a blinking text cursor moved by the
// arrow, Home and End keys, Backspace and Delete. Line breaks are the single character 13.
//
// The caret (CaretLine, CaretColumn) may lie outside the text between a change and the next
// Update, which clamps it; every operation reads it bounded to the text meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/widget.h"

class TGFont;

class TGEditBox : public TGWidget {
 public:
  explicit TGEditBox(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGEditBox(owner); }
  // The widget's copy, then the text cursor, font and text.
  void AssignTo(TGObject* target) const override;
  // The widget's attributes, "TextCursorURL" and "FontURL", and the element's text.
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  // The lines that fit, and the text cursor on the caret's line while the box has the
  // window's focus (a quarter second on, a quarter off).
  void Paint() override;
  // Blinks, and clamps the caret to the text.
  void Update(float deltaTime) override;
  // The editing keys; no OnKeyDown.
  void KeyDown(uint8_t key) override;
  // Inserts 13 and 32..127 when the font has the character, the text is shorter than
  // MaxLength and the lines still fit the box; no OnKeyPress.
  void KeyPress(uint8_t ch) override;

  const std::string& Text() const { return text_; }
  void SetText(std::string_view text);
  TGFont* Font() const { return font_; }
  void SetFont(TGFont* font);
  TGGraphic* TextCursor() const { return textCursor_; }
  void SetTextCursor(TGGraphic* cursor) { SetReference(textCursor_, cursor); }

  int32_t CaretColumn = 0;
  int32_t CaretLine = 0;
  // Seconds the cursor has blinked (kept within one period).
  float BlinkTime = 0;
  int32_t MaxLength = 2147483647;

  // The layout: wrapped at the width by character; a line keeps its closing 13.
  const std::vector<std::string>& Lines();
  int32_t LineCount() { return static_cast<int32_t>(Lines().size()); }
  // The length of a line with its closing 13; 0 for none.
  int32_t LineLength(int32_t index);
  // Characters of the text before the caret, within the text.
  int32_t CaretIndex();
  // The lines the box shows: as many whole lines as its height holds.
  int32_t VisibleLineCount() const;

  void CaretLeft();
  void CaretRight();
  void CaretUp();
  void CaretDown();

 private:
  // Keeps the caret off a line break: at the column after a 13, one back.
  void OffLineBreak();
  // The character at a 0-based index of the text, 0 outside it.
  char CharAt(int64_t index) const;
  void Remove(int64_t index);
  // The font's width of an 8-bit text.
  float TextWidth(std::string_view text) const;

  std::string text_;
  std::vector<std::string> lines_;
  bool linesValid_ = false;
  TGRef<TGFont> font_;
  TGRef<TGGraphic> textCursor_;
};
