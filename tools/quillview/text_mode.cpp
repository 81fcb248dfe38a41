// Without --box the string is drawn with the font's DrawText at (0, 0); with it, a TGText
// lays it out in a box of that size at (0, 0). White on black, point-filtered, so a shot
// shows the glyphs' pixels exactly as the sheet holds them.
#include "tools/quillview/text_mode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/text.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "tools/quillview/viewer.h"

namespace {

// The defaults (left, top, spacing 1) are what Parse compares against to reject box options given
// without --box.
struct Options {
  std::string root, font, text, shot;
  bool hasText = false, box = false;
  float width = 0, height = 0, spacing = 1;
  TGTextAlign align = taLeft;
  TGTextVAlign valign = tvaTop;
};

Options Parse(int argc, char** argv) {
  Options o;
  // Returns the argument after position i and moves i past it, failing with the option's name when
  // it is the last argument.
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) ViewerFail(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root") {
      o.root = value(i);
    } else if (a == "--shot") {
      o.shot = value(i);
    } else if (a == "--text") {
      o.text = value(i);
      o.hasText = true;
    } else if (a == "--box") {
      std::string v = value(i);
      size_t comma = v.find(',');
      // Requires two numbers around one comma, as in "300,200", with neither below zero.
      if (comma == std::string::npos || !TryParseFloat(v.substr(0, comma), o.width) ||
          !TryParseFloat(v.substr(comma + 1), o.height) || o.width < 0 || o.height < 0)
        ViewerFail("--box needs WIDTH,HEIGHT in pixels, such as 300,200");
      o.box = true;
    } else if (a == "--align") {
      std::string v = value(i);
      const char* names[] = {"Left", "Right", "Center", "Justify"};
      int k = 0;
      while (k < 4 && v != names[k]) ++k;
      if (k == 4) ViewerFail("--align takes Left, Right, Center or Justify, not '" + v + "'");
      o.align = TGTextAlign(k);
    } else if (a == "--valign") {
      std::string v = value(i);
      const char* names[] = {"Top", "Middle", "Bottom"};
      int k = 0;
      while (k < 3 && v != names[k]) ++k;
      if (k == 3) ViewerFail("--valign takes Top, Middle or Bottom, not '" + v + "'");
      // The index becomes the TGTextVAlign value, so the order of the names must follow that enum.
      o.valign = TGTextVAlign(k);
    } else if (a == "--spacing") {
      std::string v = value(i);
      if (!TryParseFloat(v, o.spacing)) ViewerFail("--spacing needs a number such as 1.2");
    } else if (a.rfind("--", 0) == 0 || !o.font.empty()) {
      ViewerFail(
          "usage: quillview [--root R] FONT.fnt --text \"STRING\" [--box W,H [--align A] "
          "[--valign V] [--spacing S]] [--shot OUT.png]");
    } else {
      o.font = a;
    }
  }
  if (o.font.empty()) ViewerFail("name the font to draw the text with (FONT.fnt)");
  // Alignment and spacing only apply to the boxed layout, so changing them without --box is an
  // error rather than being ignored.
  if (!o.box && (o.align != taLeft || o.valign != tvaTop || o.spacing != 1))
    ViewerFail("--align, --valign and --spacing lay a text out in a box; give --box W,H too");
  return o;
}

// The font file's resource root: --root, or the folder above the "fnt" folder holding it.
void FindRoot(Options& o, std::string& url) {
  // With --root the font argument is used unchanged as the URL.
  if (!o.root.empty()) {
    url = o.font;
    return;
  }
  std::string path = AbsolutePath(o.font);
  if (!FileExists(path)) ViewerFail("font file \"" + o.font + "\" not found");
  std::string folder = PathOf(path);
  // PathOf keeps the trailing separator, which is dropped so the folder's own name can be read.
  // For /res/fnt/big.fnt the folder is "/res/fnt", the root becomes "/res/" and the URL "big.fnt".
  if (!folder.empty()) folder.pop_back();
  if (!SameText(ExtractFileName(folder), "fnt"))
    ViewerFail("cannot tell the resource root of \"" + o.font +
         "\" (it is not in a \"fnt\" folder); pass --root FOLDER_OR_ARCHIVE");
  o.root = PathOf(folder);
  url = ExtractFileName(path);
}

void DrawFrame(TGGraphicsDevice& device, TGFont& font, TGText* text, const std::u16string& s) {
  // Draws nothing while BeginFrame fails.
  if (!device.BeginFrame()) return;
  device.Clear();
  {
    // The guard restores the blending and stage-0 texture state at the end of the block, before
    // EndFrame.
    TGStateGuard guard(smBlending | smStage0);
    device.SetBlending(blAlpha);
    device.SetTextureFilter(0, tfPoint);
    if (text)
      text->Draw(0, 0, 0, 0, 0, 1, 1);
    else
      font.DrawTextWhite(s, 0, 0, 0, 0);
  }
  device.EndFrame();
}

}  // namespace

// Any "--text" argument anywhere selects text mode. main tests for sound mode first, so an
// argument ending in a sound extension takes precedence.
bool IsTextMode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--text") == 0) return true;
  return false;
}

int RunTextMode(int argc, char** argv) {
  Options o = Parse(argc, argv);
  std::string url;
  FindRoot(o, url);
  try {
    TGViewerWindow view("quillview", !o.shot.empty());
    TGSDLWindow& window = view.Window;
    TGGraphicsDevice* device = view.Device.get();

    RegisterSpriteResourceClasses();
    RegisterFontResourceClasses();
    auto library = std::make_unique<TGResourceLibrary>(nullptr);
    library->NoCaching = library->NoPreloading = true;
    if (!MountResourceRoot(*library, o.root)) ViewerFail("no folder or archive at " + o.root);
    std::string loadError;
    library->OnLoadError = [&](const std::string&, const std::string& m) { loadError = m; };
    TGFont* font = nullptr;
    try {
      font = library->Get<TGFont>(url);
    } catch (const std::exception& e) {
      ViewerFail(o.font + ": " + ExceptionMessage(e));
    }
    if (!loadError.empty()) ViewerFail(o.font + ": " + loadError);

    // The string is converted once, and every frame redraws the same UTF-16 text.
    std::u16string s = Utf8ToUtf16(o.text);
    std::unique_ptr<TGText> text;
    // The boxed layout is configured once here and then only drawn; DrawFrame falls back to the
    // font's own drawing when no box is set.
    if (o.box) {
      text = std::make_unique<TGText>();
      text->SetFont(font);
      text->SetSize({o.width, o.height, 0});
      text->SetAlign(o.align);
      text->SetVAlign(o.valign);
      text->SetLineSpacing(o.spacing);
      text->SetText(std::u16string_view(s));
    }
    if (!o.shot.empty()) {
      DrawFrame(*device, *font, text.get(), s);
      TGBitmap shot;
      device->Platform().ReadBackBuffer(shot);
      // Unlike the other modes, a failed save here reaches the outer handler, whose message does
      // not name the output file.
      shot.SaveToFile(o.shot);
      return 0;
    }
    window.SetTitle("quillview - " + o.font);
    window.Show();
    // Redraws every 15 ms until a quit or close event or an Escape key-down arrives; every pending
    // event is drained each turn.
    for (bool quit = false; !quit;) {
      TGPlatformEvent e;
      while (window.Poll(e))
        if (e.Kind == TGEventKind::Quit || e.Kind == TGEventKind::CloseQuery ||
            (e.Kind == TGEventKind::KeyDown && e.Key == VK_ESCAPE))
          quit = true;
      DrawFrame(*device, *font, text.get(), s);
      device->Present();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  } catch (const std::exception& e) {
    ViewerFail(ExceptionMessage(e));
  }
  return 0;
}
