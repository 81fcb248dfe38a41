// The font step: bitmap fonts rasterised from the system's free fonts.
#pragma once

#include <string>
#include <vector>

#include "tools/bake/bake.h"

struct TBakedFont {
  const char* Name;     // fnt\<Name>.fnt and gfx\Fonts\<Name>.png
  const char* File;     // the font file
  const char* Package;  // the Debian package that installs it, for the error message
  int Pixels;           // the size asked of FreeType
  int Outline = 0;      // a dark edge this many pixels wide round every glyph, for text
                        // over the scene; the text's colour tints only the glyph itself
};

struct TBakedFontFiles {
  std::string Font;   // the ".fnt" document
  std::string Sheet;  // the PNG
  int SheetWidth = 0, SheetHeight = 0;
};

TBakedFontFiles BakeFont(const TBakedFont& source, TBaker& baker);
void PlanFonts(TBaker& baker, std::vector<TBakeJob>& jobs);
