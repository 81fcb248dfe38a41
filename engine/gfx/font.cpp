/*
 * Loads, saves and draws bitmap fonts. Glyph records go into glyphs_ in file order, with an
 * index-aligned advances_ list and a glyphSprites_ list filled on first use; IndexGlyph maps each
 * character to its first record through one 256-entry table for low characters and 256-entry
 * pages, made on demand, for the rest. Kerning pairs live in pairs_, and every change to them must
 * be followed by RebuildKerning, which refills the open-addressed slot table and the
 * first-character bit sets that Kerning reads. DrawText queues each glyph's sheet clone into one
 * batch, moving the world matrix by the pen.
 */
#include "engine/gfx/font.h"

#include <cmath>

#include "engine/core/text.h"
#include "engine/gfx/graphics_device.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"

namespace {

uint32_t PairKey(char16_t a, char16_t b) {
  // The first character goes to the high 16 bits, so ('A','V') and ('V','A') give different keys.
  return uint32_t(a) << 16 | b;
}

size_t HashKey(uint32_t key, size_t mask) {
  // Multiplies by a fixed odd 64-bit constant and keeps the bits from 32 up before masking; mask
  // must be a power-of-two table size minus one.
  return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The first UTF-16 unit of an attribute or element text, or `empty` for none.
char16_t FirstChar(std::string_view utf8, char16_t empty) {
  std::u16string wide = Utf8ToUtf16(utf8);
  // Only the first unit is kept, so a longer text keeps its first character and a surrogate pair
  // keeps only its high half.
  return wide.empty() ? empty : wide[0];
}

std::string CharText(char16_t c) {
  return Utf16ToUtf8(std::u16string_view(&c, 1));
}

// A required real attribute; a text that is no number names the file and the place.
float Number(const TGXMLNode& node, std::string_view name, const std::string& url,
             std::string_view what) {
  const std::string& text = node.GetText(name);  // the XML node's error when missing
  float value;
  if (!TryParseFloat(text, value))
    throw EngineErrorFmt("Attribute \"%s\" of %s in \"%s\" is not a number: \"%s\"", name, what,
                         url, text);
  return value;
}

}  // namespace

TGFont::TGFont(TGObject* owner) : TGResource(owner) {
  // Every low slot starts at -1, meaning no glyph; pages_ start empty and lowAdvances_ at zero
  // from their initializers.
  low_.fill(-1);
}

TGFont::~TGFont() = default;

void TGFont::Clear() {
  Height = 0;
  Color = 0xFFFFFFFF;
  // When the sheet is already null, SetSprite returns early, so the loop below frees any clones
  // itself; the nulls SetSprite leaves delete as no-ops.
  SetSprite(nullptr);
  glyphs_.clear();
  advances_.clear();
  for (TGSprite* s : glyphSprites_) delete s;
  glyphSprites_.clear();
  pairs_.clear();
  for (auto& p : pages_) p.reset();
  low_.fill(-1);
  lowAdvances_.fill(0);
  // With pairs_ empty this leaves 16 unused slots and clears both first-character sets, so Kerning
  // returns 0.
  RebuildKerning();
}

void TGFont::SetSprite(TGSprite* sheet) {
  if (sheet == sprite_.get()) return;
  // Skipped when unchanged, so existing clones survive setting the same sheet again.
  SetReference(sprite_, sheet);
  // Glyph sprites are clones of the old sheet.
  for (TGSprite*& s : glyphSprites_) {
    delete s;
    s = nullptr;
  }
}

void TGFont::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGFont>(target);
  // Assigning to itself would otherwise Clear the source before copying.
  if (t == this) return;
  t->Clear();
  t->Height = Height;
  t->Color = Color;
  t->SetSprite(sprite_.get());
  // Through AddGlyph, so the target rebuilds its advances, empty sprite slots and character index.
  for (const TGGlyph& g : glyphs_) t->AddGlyph(g);
  t->pairs_ = pairs_;
  // pairs_ is copied directly, so the target's slot table must be rebuilt.
  t->RebuildKerning();
}

void TGFont::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  // A load that throws part way leaves only what was read before the error.
  Clear();
  const std::string& url = URL();
  Height = Number(node, "Height", url, "the font");
  // A missing Color is -1, which casts to 0xFFFFFFFF, the value that tints nothing.
  Color = static_cast<TGColor>(node.GetInt("Color", -1));
  if (node.HasAttribute("SpriteURL")) {
    const std::string& sheetURL = node.GetText("SpriteURL");
    TGSprite* sheet = nullptr;
    if (library) {
      int index = library->IndexOf(sheetURL);
      // Get is only called for a URL the library lists; a resource that is not a sprite casts to
      // null.
      if (index >= 0) sheet = dynamic_cast<TGSprite*>(library->Get(sheetURL));
    }
    if (!sheet || sheet->Texture().Bitmap().IsEmpty())
      throw EngineErrorFmt("The glyph sheet \"%s\" of \"%s\" is missing or not a picture", sheetURL,
                           url);
    SetSprite(sheet);
  }
  for (const TGXMLNode* p : node.Children("Pair")) {
    TGKerningPair pair;
    // An empty CharA or CharB becomes character 0.
    pair.CharA = FirstChar(p->GetText("CharA"), 0);
    pair.CharB = FirstChar(p->GetText("CharB"), 0);
    pair.KernAmount = Number(*p, "KernAmount", url, "a kerning pair");
    pairs_.push_back(pair);
  }
  RebuildKerning();
  // Null when the file names no sheet; glyph rectangles are then not checked.
  const TGRectF* sheet = sprite_ ? &sprite_->Rect() : nullptr;
  for (const TGXMLNode* c : node.Children("Char")) {
    TGGlyph g;
    // An empty element text means the space character.
    g.Char = FirstChar(c->Text, u' ');
    std::string what = "the character '" + CharText(g.Char) + "'";
    float x = Number(*c, "X", url, what), y = Number(*c, "Y", url, what);
    float w = Number(*c, "W", url, what), h = Number(*c, "H", url, what);
    g.L = Number(*c, "L", url, what);
    g.T = Number(*c, "T", url, what);
    g.R = Number(*c, "R", url, what);
    g.B = Number(*c, "B", url, what);
    g.Left = x;
    g.Top = y;
    // Example: X=10 and W=8 give Left 10 and Right 18; SaveToXML writes W back as Right - Left.
    g.Right = x + w;
    g.Bottom = y + h;
    // A rectangle outside the sheet would draw texels of no glyph or read past the picture.
    if (sheet && !(x >= sheet->Left && y >= sheet->Top && w >= 0 && h >= 0 &&
                   g.Right <= sheet->Right && g.Bottom <= sheet->Bottom))
      throw EngineErrorFmt(
          "The glyph of %s in \"%s\" lies outside its sheet (%s,%s %sx%s on a %sx%s picture)", what,
          url, SingleToText(x), SingleToText(y), SingleToText(w), SingleToText(h),
          SingleToText(sheet->Right - sheet->Left), SingleToText(sheet->Bottom - sheet->Top));
    // A repeated character is still appended, but FindGlyph keeps pointing at its first record.
    AddGlyph(g);
  }
}

TGXMLNode* TGFont::SaveToXML() const {
  auto* node = new TGXMLNode("Font");
  node->SetFloat("Height", Height);
  node->SetText("SpriteURL", sprite_ ? sprite_->URL() : std::string());
  // Written as signed, so white is saved as -1, matching the load default.
  node->SetInt("Color", static_cast<int32_t>(Color));
  for (const TGGlyph& g : glyphs_) {
    auto* c = node->AddChild(new TGXMLNode("Char"));
    c->Text = CharText(g.Char);
    c->SetFloat("X", g.Left);
    c->SetFloat("Y", g.Top);
    c->SetFloat("W", g.Right - g.Left);
    c->SetFloat("H", g.Bottom - g.Top);
    c->SetFloat("L", g.L);
    c->SetFloat("T", g.T);
    c->SetFloat("R", g.R);
    c->SetFloat("B", g.B);
  }
  for (const TGKerningPair& p : pairs_) {
    auto* k = node->AddChild(new TGXMLNode("Pair"));
    k->SetText("CharA", CharText(p.CharA));
    k->SetText("CharB", CharText(p.CharB));
    k->SetFloat("KernAmount", p.KernAmount);
  }
  return node;
}

void TGFont::AddGlyph(const TGGlyph& glyph) {
  glyphs_.push_back(glyph);
  advances_.push_back(glyph.Advance());
  glyphSprites_.push_back(nullptr);
  IndexGlyph(static_cast<int>(glyphs_.size() - 1));
}

void TGFont::IndexGlyph(int index) {
  char16_t c = glyphs_[size_t(index)].Char;
  // The first record of a character wins, as a linear search would find it.
  if (c < 256) {
    if (low_[c] < 0) {
      low_[c] = index;
      // lowAdvances_ follows the same first record, so LowAdvance(c) equals
      // GlyphAdvance(FindGlyph(c)).
      lowAdvances_[c] = advances_[size_t(index)];
    }
    return;
  }
  // Example: character 0x0416 goes to page 4, slot 0x16.
  std::unique_ptr<Page>& page = pages_[c >> 8];
  if (!page) {
    page = std::make_unique<Page>();
    page->fill(-1);
  }
  if ((*page)[c & 0xFF] < 0) (*page)[c & 0xFF] = index;
}

TGSprite* TGFont::GlyphSprite(int index) {
  TGSprite*& s = glyphSprites_.at(size_t(index));
  if (!s) {
    Assert(sprite_.get() != nullptr);
    // The clone has the font as owner and is freed by Clear or SetSprite; the cast relies on a
    // sprite cloning to a sprite.
    s = static_cast<TGSprite*>(sprite_->Clone(this));
    const TGGlyph& g = glyphs_[size_t(index)];
    s->SetRect(g.Left, g.Top, g.Right, g.Bottom);
  }
  return s;
}

void TGFont::RebuildKerning() {
  // The size is the smallest power of two from 16 up that is at least twice the pair count, so at
  // most half the slots are used and every probe meets an unused one. Example: 20 pairs need 40,
  // giving 64.
  size_t size = 16;
  while (size < pairs_.size() * 2) size *= 2;
  kerning_.assign(size, Slot{});
  kernFirst_.fill(0);
  lowStartsPair_.fill(false);
  for (const TGKerningPair& p : pairs_) {
    uint32_t key = PairKey(p.CharA, p.CharB);
    for (size_t i = HashKey(key, size - 1);; i = (i + 1) & (size - 1)) {
      Slot& s = kerning_[i];
      if (s.used && s.key == key) break;  // a later pair of the same characters is hidden
      if (!s.used) {
        s = {key, p.KernAmount, true};
        break;
      }
    }
    // Sets bit CharA & 63 of word CharA >> 6; 1024 words of 64 bits cover every UTF-16 unit.
    kernFirst_[p.CharA >> 6] |= uint64_t(1) << (p.CharA & 63);
    if (p.CharA < 256) lowStartsPair_[p.CharA] = true;
  }
}

const TGFont::Slot* TGFont::FindSlot(uint32_t key) const {
  size_t mask = kerning_.size() - 1;
  for (size_t i = HashKey(key, mask);; i = (i + 1) & mask) {
    const Slot& s = kerning_[i];
    // An unused slot ends the search; RebuildKerning keeps at least half the slots unused, so the
    // loop always ends.
    if (!s.used) return nullptr;
    if (s.key == key) return &s;
  }
}

float TGFont::PairKerning(char16_t a, char16_t b) const {
  const Slot* s = FindSlot(PairKey(a, b));
  return s ? s->amount : 0;
}

void TGFont::SetKerning(char16_t a, char16_t b, float amount) {
  auto it = std::find_if(pairs_.begin(), pairs_.end(),
                         [&](const TGKerningPair& p) { return p.CharA == a && p.CharB == b; });
  // Erasing only the first match lets a later pair with the same characters take effect after the
  // rebuild.
  if (std::fabs(amount) <= 0.001f) {
    if (it != pairs_.end()) pairs_.erase(it);
  } else if (it != pairs_.end()) {
    it->KernAmount = amount;
  } else {
    pairs_.push_back({a, b, amount});
  }
  RebuildKerning();
}

float TGFont::TextWidth(std::u16string_view text) const {
  float width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int g = FindGlyph(text[i]);
    // Characters without a glyph add neither width nor kerning.
    if (g < 0) continue;
    width += advances_[size_t(g)];
    if (i + 1 < text.size()) width += Kerning(text[i], text[i + 1]);
  }
  return width;
}

void TGFont::DrawText(std::u16string_view text, TGColor color, float x, float y, float alignX,
                      float alignY) {
  if (Color != 0xFFFFFFFF) color = ModulateColor(color, Color);
  TGBatchScope batch;
  // Example: alignX 0.5 on a text 101 wide moves x left by trunc(50.5) = 50, keeping whole pixels.
  if (alignX != 0) x -= std::trunc(TextWidth(text) * alignX);
  if (alignY != 0) y -= std::trunc(Height * alignY);
  TGGraphicsDevice& device = *GraphicsDevice();
  // What each glyph's DrawEx (blending and filter kept, no pivot, turn or scale) would do,
  // without a matrix product per glyph: the world moved by the pen.
  const TGMatrix& world = device.GetWorld();
  TGColor drawColor = color == 0xFFFFFFFF ? device.Color() : ModulateColor(device.Color(), color);
  TGBlending blending = device.Blending();
  TGMatrix at = world;
  for (size_t i = 0; i < text.size(); ++i) {
    int g = FindGlyph(text[i]);
    if (g >= 0) {
      const TGGlyph& glyph = glyphs_[size_t(g)];
      x -= glyph.L;
      for (int j = 0; j < 4; ++j)
        at.m[3][j] = x * world.m[0][j] + y * world.m[1][j] + world.m[3][j];
      GlyphSprite(g)->DrawQueued(at, drawColor, blending);
      // Together with subtracting L above, the pen moves by the glyph's Advance().
      x += (glyph.Right - glyph.Left) - glyph.R;
    }
    // Unlike TextWidth, kerning here is added after every character, with or without a glyph.
    if (i + 1 < text.size()) x += Kerning(text[i], text[i + 1]);
  }
}

void RegisterFontResourceClasses() {
  RegisterResourceClass(
      {"TGFont", "fnt", {".fnt"}, [](TGObject* o) -> TGResource* { return new TGFont(o); }, false});
}
