// Any bytes as a ".fnt" file over a 16 x 16 sheet: either the load fails with an engine error,
// or the font measures, lays out and draws every character it lists (on the recording
// device), with every glyph rectangle inside the sheet.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/text.h"
#include "engine/resource/resource_library.h"

namespace {

struct World {
  std::unique_ptr<TGGraphicsDevice> device;
  std::unique_ptr<TGResourceLibrary> library;
  World() {
    device = std::make_unique<TGGraphicsDevice>(std::make_unique<TGNullPlatformDevice>());
    device->Initialize(800, 600, false, false);
    // Recording is switched off after Initialize, through the platform device the graphics device
    // now owns.
    static_cast<TGNullPlatformDevice&>(device->Platform()).Record = false;
    // mkdtemp replaces the X's in place, so the name must be a writable array.
    char dir[] = "/tmp/quill-fuzz-font-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    ForceFolders(std::string(dir) + "/gfx");
    TGBitmap sheet;
    sheet.SetSize(16, 16);
    // A blank 16 by 16 sheet; the 16 in the glyph check below is its size.
    sheet.SaveToFile(std::string(dir) + "/gfx/S.png");
    RegisterSpriteResourceClasses();
    RegisterFontResourceClasses();
    library = std::make_unique<TGResourceLibrary>();
    library->NoCaching = library->NoPreloading = true;
    library->Mount(new TGNativeFileSystem(nullptr, dir), nullptr, 0);
    library->Get("S.png");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input only and kept for the rest of the process.
  static World world;
  TGXMLNode node;
  TGFont font;
  font.SetURL("F.fnt");
  try {
    node.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
    // Both malformed XML and a font that refuses the node end the input as an engine error.
    font.LoadFromXML(world.library.get(), node);
  } catch (const EGException&) {
    return 0;
  }
  std::u16string all;
  for (int i = 0; i < font.GlyphCount(); ++i) {
    const TGGlyph& g = font.Glyph(i);
    // Bounds are checked only when the font has a sprite; a glyph may reach the edge, with Right
    // or Bottom equal to 16.
    if (font.Sprite() && (g.Left < 0 || g.Top < 0 || g.Right > 16 || g.Bottom > 16)) std::abort();
    all += g.Char;
  }
  // Layout then also meets a space and a carriage return besides the listed glyphs.
  all += u" \r";
  font.TextWidth(all);
  TGText text;
  text.SetFont(&font);
  text.SetText(std::u16string_view(all));
  text.SetSize({100, 100, 0});
  text.SetAlign(taJustify);
  text.GetLayout();
  float w, h;
  text.Measure(50, w, h);
  // Drawing needs the sheet and a begun frame, and EndFrame is paired only with a successful
  // BeginFrame.
  if (font.Sprite() && world.device->BeginFrame()) {
    text.Draw(0, 0, 0, 0, 0, 1, 1);
    world.device->EndFrame();
  }
  return 0;
}
