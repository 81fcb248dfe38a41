// Bitmap fonts (".fnt"): a glyph sheet picture and, per character, the rectangle of its
// glyph on the sheet with its side bearings, plus kerning pairs.
//
// A glyph is drawn at the pen minus its left bearing L, and the pen then moves by the
// rectangle's width minus both bearings. Every glyph of a font comes from the one sheet, so
// a whole text is one sprite batch.
//
// A font file is not trusted: a missing or unreadable sheet, a glyph rectangle outside it,
// or an attribute that is not a number fails the load with a message naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gfx/sprite.h"

struct TGGlyph {
  char16_t Char = 0;
  float Left = 0, Top = 0, Right = 0, Bottom = 0;  // the rectangle on the sheet
  float L = 0, T = 0, R = 0, B = 0;                // bearings; T and B are only kept
  // How far the pen moves: (Right - Left) - (L + R).
  float Advance() const { return (Right - Left) - (L + R); }
};

struct TGKerningPair {
  char16_t CharA = 0, CharB = 0;
  float KernAmount = 0;
};

class TGFont : public TGResource {
 public:
  explicit TGFont(TGObject* owner = nullptr);
  ~TGFont() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGFont(owner); }
  // Height, sheet reference, colour, pairs and glyphs; glyph sprites are made anew.
  void AssignTo(TGObject* target) const override;

  std::string GetDirectory() const override { return "fnt"; }
  std::vector<std::string> GetExtensions() const override { return {".fnt"}; }
  int IconIndex() const override { return 5; }
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  float Height = 0;
  TGColor Color = 0xFFFFFFFF;
  TGSprite* Sprite() const { return sprite_.get(); }
  // The sheet; glyph rectangles are not checked against it here.
  void SetSprite(TGSprite* sheet);

  // The first glyph record with that character, or -1; one table look-up.
  int FindGlyph(char16_t c) const {
    if (c < 256) return low_[c];
    const Page* page = pages_[c >> 8].get();
    return page ? (*page)[c & 0xFF] : -1;
  }
  bool HasChar(char16_t c) const { return FindGlyph(c) >= 0; }
  int GlyphCount() const { return static_cast<int>(glyphs_.size()); }
  const TGGlyph& Glyph(int index) const { return glyphs_.at(size_t(index)); }
  void AddGlyph(const TGGlyph& glyph);
  // The glyph's own clone of the sheet, made on first use; the assertion error without a
  // sheet.
  TGSprite* GlyphSprite(int index);

  // How far the pen moves past glyph `index`.
  float GlyphAdvance(int index) const { return advances_[size_t(index)]; }
  // The same for a character below 256 straight from the character (0 when it has no
  // glyph), so measuring Latin text does not wait for the glyph look-up first.
  float LowAdvance(char16_t c) const { return lowAdvances_[c]; }

  // Whether some kerning pair starts with the character; the second for characters below
  // 256, in one read.
  bool StartsPair(char16_t a) const { return kernFirst_[a >> 6] >> (a & 63) & 1; }
  bool LowStartsPair(char16_t a) const { return lowStartsPair_[a]; }
  // The amount of the first pair that matches both characters, else 0. Most characters
  // start no pair, which one bit tells.
  float Kerning(char16_t a, char16_t b) const { return StartsPair(a) ? PairKerning(a, b) : 0; }
  // |amount| <= 0.001 removes the pair; otherwise the pair is updated or appended.
  void SetKerning(char16_t a, char16_t b, float amount);
  int PairCount() const { return static_cast<int>(pairs_.size()); }
  const TGKerningPair& Pair(int index) const { return pairs_.at(size_t(index)); }

  float TextWidth(std::u16string_view text) const;
  // Draws the text with its top-left corner at (x, y) less the alignment's fractions of its
  // width and of the line height, in one sprite batch.
  void DrawText(std::u16string_view text, TGColor color, float x, float y, float alignX,
                float alignY);
  void DrawTextWhite(std::u16string_view text, float x, float y, float alignX, float alignY) {
    DrawText(text, 0xFFFFFFFF, x, y, alignX, alignY);
  }

 private:
  using Page = std::array<int32_t, 256>;
  void Clear();
  void IndexGlyph(int index);
  void RebuildKerning();
  // Kerning look-up: open addressing over (a << 16 | b), the first pair of each key.
  struct Slot {
    uint32_t key = 0;
    float amount = 0;
    bool used = false;
  };
  const Slot* FindSlot(uint32_t key) const;
  float PairKerning(char16_t a, char16_t b) const;

  TGRef<TGSprite> sprite_;
  std::vector<TGGlyph> glyphs_;
  std::vector<float> advances_;          // Advance() of each glyph, for measuring
  std::vector<TGSprite*> glyphSprites_;  // owned by the font (owner tree); none until used
  std::vector<TGKerningPair> pairs_;
  std::array<std::unique_ptr<Page>, 256> pages_;  // characters from 256 on
  Page low_;                                      // characters below 256
  std::array<float, 256> lowAdvances_{};
  std::vector<Slot> kerning_;
  // Characters that start at least one pair, so most look-ups end at one bit test.
  std::array<uint64_t, 1024> kernFirst_{};
  std::array<bool, 256> lowStartsPair_{};
};

// Registers ".fnt".
void RegisterFontResourceClasses();
