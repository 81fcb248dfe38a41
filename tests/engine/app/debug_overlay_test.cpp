// The debug overlay's figures and their forms, the processor meter, the overlay drawn over a
// frame with the debug font, and the typed look-ups of fonts and graphics.
#include "engine/app/debug_overlay.h"

#include <gtest/gtest.h>

#include "app_env.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/font.h"
#include "engine/resource/config.h"
#include "support/error_message.h"

namespace {

TEST(DebugOverlay, LinesAndTheirForms) {
  TGDebugFigures f;
  // 89.6 rounds to 90 on the FPS line.
  f.Fps = 89.6f;
  f.CpuPercent = 12;
  // This is 3.5 Mb, which is shown with two decimals.
  f.VideoBytes = 3 * 1048576 + 524288;
  f.HeapBytes = 500000;
  f.MouseX = 400;
  f.MouseY = -1;
  f.Polygons = 1234;
  f.DrawCalls = 56;
  f.Particles = 7;
  // The mouse line shows -1 as it is, and with SpeedIndex at 0 no speed line follows.
  EXPECT_EQ(
      DebugOverlayLines(f),
      (std::vector<std::string>{"FPS: 90", "CPU: 12%", "Video: 3.50 Mb", "Heap: 488,288 Kb",
                                "Mouse: 400,-1", "Poly: 1234", "DIP calls: 56", "Particles: 7"}));
  // A nonzero speed index appends the speed factor; index 2 is x1.25.
  f.SpeedIndex = 2;
  EXPECT_EQ(DebugOverlayLines(f).back(), "Speed: x1.25");

  // Kilobytes come first, then a comma and the leftover bytes padded to three digits: 500000 = 488
  // x 1024 + 288. The kilobytes are split once at the thousands with a space, so 3000000000, which
  // is 2929687 Kb and 512 bytes, shows as "2929 687,512".
  for (auto [bytes, text] : {std::pair<uint64_t, const char*>{0, "0,000"},
                             {1023, "0,1023"},
                             {500000, "488,288"},
                             {1023999, "999,1023"},
                             {1024000, "1 000,000"},
                             {5000000, "4 882,832"},
                             {3000000000ull, "2929 687,512"}})
    EXPECT_EQ(FormatHeapSize(bytes), text) << bytes;
}

TEST(DebugOverlay, CpuMeterAveragesTenSamples) {
  TGCpuMeter meter;
  // The first sample only sets the starting point.
  meter.Sample(0, 0, 2);
  EXPECT_EQ(meter.Percent(), 0);
  // One of two processors busy for 300 ms: 50 %, one slot of ten.
  meter.Sample(300, 3000000, 2);
  EXPECT_EQ(meter.Percent(), 5);
  meter.Sample(400, 9000000, 2);  // within 200 ms of the last sample: ignored
  EXPECT_EQ(meter.Percent(), 5);
  // From 300 to 600 ms the processor time grows by 9000000, three times the half-load amount, and
  // is capped at 100 %. Each later step adds 6000000, which is full load, so after ten slots the
  // average is 100.
  for (int i = 2; i <= 12; ++i) meter.Sample(i * 300, int64_t(i) * 6000000, 2);
  EXPECT_EQ(meter.Percent(), 100) << "capped";
  // 250 ms with no processor time puts a 0 in one slot, and nine of ten slots at 100 give 90.
  meter.Sample(12 * 300 + 250, 12 * 6000000, 2);
  EXPECT_EQ(meter.Percent(), 90);
}

// A visible window over the whole 800 x 600 screen that draws no sprites of its own, as the empty
// frame with the overlay off shows.
class CoveringWindow : public TGWindow {
 public:
  CoveringWindow() {
    SetWidth(800);
    SetHeight(600);
    Visible = true;
    // Set so the window is drawn on the first frame without waiting for an update.
    WasUpdated = true;
  }
};

// Resources with a debug font (a 10 x 10 glyph per character of the overlay) and a config.
void WriteResources(AppEnv& env) {
  ForceFolders(env.dir / "Resources/gfx");
  ForceFolders(env.dir / "Resources/fnt");
  ForceFolders(env.dir / "Resources/cfg");
  TGBitmap sheet;
  sheet.SetSize(10, 10);
  sheet.SaveToFile(env.dir / "Resources/gfx/Sheet.png");
  std::string chars;
  // '<' and '&' are left out because they would break the font's XML text.
  for (char c = ' '; c < 127; ++c)
    if (c != '<' && c != '&')
      chars += std::string(
                   "<Char X=\"0\" Y=\"0\" W=\"10\" H=\"10\" L=\"0\" T=\"0\" R=\"0\" "
                   "B=\"0\">") +
               c + "</Char>";
  SaveStringToFile(env.dir / "Resources/fnt/System.fnt",
                   "<Font Height=\"12\" SpriteURL=\"Sheet.png\">" + chars + "</Font>");
  SaveStringToFile(env.dir / "Resources/cfg/Game.cfg", "<Game/>");
}

TEST(DebugOverlay, DrawnOverTheFrameWithTheDebugFont) {
  AppEnv env;
  WriteResources(env);
  TGApp* app = env.Start();
  app->Windows.push_back(new CoveringWindow());
  // The null device records the sprite vertices each frame sends; frame() clears them before
  // drawing and returns them.
  auto& null = static_cast<TGNullPlatformDevice&>(GraphicsDevice()->Platform());
  auto frame = [&] {
    null.SpriteVertices.clear();
    bool drawn = false;
    app->Draw(drawn, 100);
    return null.SpriteVertices;
  };
  app->ShowDebugInfo = true;
  // The particle count comes from this callback and is shown on the overlay's last line.
  app->CountParticles = [] { return 42; };
  auto v = frame();
  ASSERT_FALSE(v.empty());
  // "FPS: ..." starts at (3, 2); the eighth line, "Particles: 42", at y = 2 + 7 x 12.
  EXPECT_FLOAT_EQ(v[2].x, 3 - 0.5f);
  EXPECT_FLOAT_EQ(v[2].y, 2 - 0.5f);
  EXPECT_FLOAT_EQ(v.back().y, 2 + 7 * 12 - 0.5f);
  // The overlay text is drawn in opaque white.
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);

  app->ShowDebugInfo = false;
  // Without the overlay, nothing at all is drawn as sprites.
  EXPECT_TRUE(frame().empty());
}

TEST(DebugOverlay, TypedLookUps) {
  AppEnv env;
  WriteResources(env);
  TGApp* app = env.Start();
  // Each typed look-up finds the resource by name and checks its class: a wrong class raises a
  // typecast error, and an unknown name raises a not-found error.
  EXPECT_EQ(app->GetFont("System.fnt")->Height, 12);
  // A PNG loads as a sprite.
  EXPECT_NE(dynamic_cast<TGSprite*>(app->GetGraphic("Sheet.png")), nullptr);
  EXPECT_NE(app->GetConfig("Game.cfg"), nullptr);
  EXPECT_EQ(ErrorMessage([&] { app->GetFont("Sheet.png"); }), "Invalid class typecast");
  EXPECT_EQ(ErrorMessage([&] { app->GetGraphic("Game.cfg"); }), "Invalid class typecast");
  EXPECT_EQ(ErrorMessage([&] { app->GetFont("Missing.fnt"); }),
            "Resource \"Missing.fnt\" not found");
}

}  // namespace
