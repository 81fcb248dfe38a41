// The game screen's interface, drawn in the widget kit's style (Aegean blue and bronze): the panel
// along the bottom of the screen with the companion's portrait frame, the page of the list and the
// page of tools with its ten wells, the page tabs, the scanner with its idle sweep, its broken
// face and what plays on it while broken, the hint button and the menu button in their states,
// and the tool tooltip's plaque. The sizes here are the ones GameScreen.win places.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"
#include "tools/bake/paint.h"

namespace {

enum TState { stUp, stOver, stDown, stDisabled };

// The panel: 800 x 170. A bronze-rimmed blue band whose top rises into an arch over the
// middle, with the portrait frame at the left and the scanner's housing at the right. The
// parts of the screen the scene shows through stay transparent, so the interface's opaque
// pixels are exactly where a click belongs to it.
constexpr float kBandTop = 36;  // the band's top edge within the picture

float PanelShape(float x, float y) {
  float band = RoundRectDistance(x, y, 2, kBandTop, 798, 176, 14);
  float arch = RoundRectDistance(x, y, 132, 10, 584, 176, 22);  // behind the pages
  float portrait = CircleDistance(x, y, 66, 86, 62);
  float housing = RoundRectDistance(x, y, 594, 16, 790, 176, 20);
  return std::min({band, arch, portrait, housing});
}

std::string Panel() {
  TCanvas c(800, 170);
  c.Shadow([](float x, float y) { return PanelShape(x, y + 3); }, 6, Rgba(0x90000000));
  c.Fill(PanelShape, [](float x, float y) {
    TRGBA blue = Mix(Rgba(0xFF2C5C90), Rgba(0xFF102A48), Smooth(0, 170, y));
    float n = Fbm(x / 40, y / 14, 4, 3);
    blue = Shade(blue, 0.88f + 0.2f * n);
    // a meander band along the top of the blue
    return blue;
  });
  // Greek key along the band, in gold, between the portrait and the pages and after them.
  auto meander = [](float x, float y, float top) {
    float u = std::fmod(x, 16.0f), v = y - top;
    if (v < 0 || v > 10) return 1.0f;
    bool on = (v < 2 || v > 8) || (u < 2) || (u > 6 && u < 8 && v > 4) ||
              (u >= 2 && u < 8 && v > 4 && v < 6);
    return on ? -1.0f : 1.0f;
  };
  for (auto [l, r] : {std::pair{132.0f, 584.0f}}) {
    c.Fill(
        [=](float x, float y) {
          return meander(x, y, 152) < 0 && x > l + 16 && x < r - 16 ? -1.0f : 1.0f;
        },
        Faded(Rgba(0xFFD8B060), 0.55f), {int(l), 150, int(r), 164});
  }
  c.Border(PanelShape, 3, Vertical(Rgba(0xFFF0D088), Rgba(0xFF8A6420), 0, 170));
  c.Border([](float x, float y) { return PanelShape(x, y) + 6; }, 1.2f,
           Faded(Rgba(0xFFE0B860), 0.7f));
  // Wells for the pages, the portrait and the scanner.
  // The pages' well is deep blue, so the list's white, grey and blue entries read on it.
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 146, 24, 570, 148, 12); },
         [](float x, float y) {
           TRGBA deep = Mix(Rgba(0xFF0C1C30), Rgba(0xFF1A3352), (y - 24) / 124);
           return Shade(deep, 0.92f + 0.12f * Fbm(x / 24, y / 10, 3, 19));
         });
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 146, 24, 570, 148, 12); },
         [](float, float y) {
           return Faded(Rgba(0xFF000000), 0.5f * std::max(0.0f, 1 - (y - 24) / 10));
         });
  c.Border([](float x, float y) { return RoundRectDistance(x, y, 146, 24, 570, 148, 12); }, 2,
           Rgba(0xFF8E6A26));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 66, 86, 52); },
         [](float x, float y) {
           return Mix(Rgba(0xFF34506A), Rgba(0xFF18283A), std::hypot(x - 56, y - 70) / 70);
         });
  c.Border([](float x, float y) { return CircleDistance(x, y, 66, 86, 55); }, 5,
           [](float x, float y) {
             return Mix(Rgba(0xFFF2DA92), Rgba(0xFF8A6420), (y - 30 + (x - 66) * 0.3f) / 112);
           });
  return c.Png();
}

// The page of the list: three columns of four gold rules.
std::string ItemsPage() {
  TCanvas c(420, 120);
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 4; ++row) {
      float l = 10 + col * 136.0f, y = 28 + row * 26.0f;
      c.Fill([=](float x, float py) { return StrokeDistance(x, py, l + 4, y, l + 124, y, 1); },
             Faded(Rgba(0xFFC89A48), 0.4f));
    }
  return c.Png();
}

// The page of tools: ten wells sunk into the page, five to a row.
std::string ToolsPage() {
  TCanvas c(420, 120);
  for (int i = 0; i < 10; ++i) {
    float l = 18 + (i % 5) * 80.0f, t = 4 + (i / 5) * 58.0f;
    auto well = [=](float x, float y) { return RoundRectDistance(x, y, l, t, l + 64, t + 52, 9); };
    c.Shadow([=](float x,
                 float y) { return RoundRectDistance(x, y, l, t + 1.5f, l + 64, t + 53.5f, 9); },
             2, Rgba(0x50A8C8E8));
    c.Fill(well, Vertical(Rgba(0xFF10243C), Rgba(0xFF22405E), t, t + 52));
    c.Fill(well, [=](float, float y) {
      return Faded(Rgba(0xFF000000), 0.5f * std::max(0.0f, 1 - (y - t) / 9));
    });
    c.Border(well, 1.5f, Rgba(0xFF9A7A3A));
  }
  return c.Png();
}

// The page tabs: 96 x 30, with an emblem (a list, a satchel); 02 is the raised, active tab.
std::string Tab(bool active, bool tools) {
  TCanvas c(96, 30);
  auto body = [](float x, float y) { return RoundRectDistance(x, y, 3, 3, 93, 40, 10); };
  if (active) c.Shadow(body, 3, Rgba(0x60FFD27A));
  c.Fill(body, active ? Vertical(Rgba(0xFF4A88C8), Rgba(0xFF1E4A7A), 3, 30)
                      : Vertical(Rgba(0xFF284A70), Rgba(0xFF142C48), 3, 30));
  c.Border(body, 2,
           active ? Vertical(Rgba(0xFFFFEBB0), Rgba(0xFFB98E34), 3, 30)
                  : Vertical(Rgba(0xFFB8913C), Rgba(0xFF7A5A20), 3, 30));
  TRGBA ink = active ? Rgba(0xFFFFF2C8) : Rgba(0xFFB8A478);
  if (tools) {  // a satchel
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 38, 12, 58, 26, 3); }, ink);
    c.Border([](float x, float y) { return CircleDistance(x, y, 48, 12, 6); }, 1.8f, ink);
    c.Fill([](float x, float y) { return RoundRectDistance(x, y, 38, 12, 58, 17, 2); },
           Shade(ink, 0.7f));
  } else {  // lines of a list
    for (int i = 0; i < 3; ++i) {
      float y = 12 + i * 5.5f;
      c.Fill([=](float x, float py) { return CircleDistance(x, py, 39, y, 1.6f); }, ink);
      c.Fill([=](float x, float py) { return StrokeDistance(x, py, 44, y, 60, y, 2); }, ink);
    }
  }
  return c.Png();
}

// The hint button: 72 x 72, a bronze disc around a blue lens with an eye of light.
std::string HintButton(TState s) {
  TCanvas c(72, 72);
  float dy = s == stDown ? 1 : 0;
  auto disc = [=](float x, float y) { return CircleDistance(x, y, 36, 35 + dy, 31); };
  if (s != stDisabled)
    c.Shadow([=](float x, float y) { return disc(x, y - 2.5f); }, 4, Rgba(0x80000000));
  if (s == stOver) c.Shadow(disc, 5, Rgba(0x70FFD27A));
  bool off = s == stDisabled;
  c.Fill(disc, Vertical(off ? Rgba(0xFFA8A498) : Rgba(0xFFF2D890),
                        off ? Rgba(0xFF6A665E) : Rgba(0xFF8A6420), 4, 66));
  auto lens = [=](float x, float y) { return CircleDistance(x, y, 36, 35 + dy, 24); };
  c.Fill(lens, [=](float x, float y) {
    float d = std::hypot(x - 32, y - 29 - dy) / 30;
    TRGBA glass = off           ? Mix(Rgba(0xFF7A848E), Rgba(0xFF3E444A), d)
                  : s == stOver ? Mix(Rgba(0xFF7AC0F0), Rgba(0xFF1A4A80), d)
                                : Mix(Rgba(0xFF5AA0D8), Rgba(0xFF123A68), d);
    return glass;
  });
  // the eye: a lens-shaped outline with a bright pupil
  TRGBA light = off ? Rgba(0xFFC8C8C0) : Rgba(0xFFFFF2C0);
  c.Border(
      [=](float x, float y) {
        return std::max(CircleDistance(x, y, 36, 47 + dy, 19),
                        CircleDistance(x, y, 36, 23 + dy, 19));
      },
      2.2f, light);
  c.Fill([=](float x, float y) { return CircleDistance(x, y, 36, 35 + dy, 5.5f); }, light);
  if (s != stDown)
    c.Fill([=](float x, float y) { return CircleDistance(x, y, 30, 27, 9); },
           [](float x, float y) {
             return Faded(Rgba(0xFFFFFFFF), 0.25f * (1 - std::hypot(x - 30, y - 27) / 9));
           });
  c.Border(lens, 1.5f, Rgba(0xFF5A4010));
  return c.Png();
}

// The scanner: a 76 x 76 dark screen in a bronze bezel; the idle sweep, and the broken
// face (cracked, dark red) that replaces it while it is under repair.
// The bezel and the screen inside it, the screen shaded from `centre` out to `edge`.
void ScannerBox(TCanvas& c, TRGBA bezelTop, TRGBA bezelBottom, TRGBA centre, TRGBA edge) {
  auto bezel = [](float x, float y) { return RoundRectDistance(x, y, 2, 2, 74, 74, 12); };
  c.Fill(bezel, Vertical(bezelTop, bezelBottom, 2, 74));
  auto screen = [](float x, float y) { return RoundRectDistance(x, y, 8, 8, 68, 68, 8); };
  c.Fill(screen,
         [=](float x, float y) { return Mix(centre, edge, std::hypot(x - 38, y - 38) / 40); });
  c.Border(screen, 1.5f, Rgba(0xFF4A3210));
}

std::string ScannerFrame() {
  TCanvas c(76, 76);
  ScannerBox(c, Rgba(0xFFF0D088), Rgba(0xFF8A6420), Rgba(0xFF16324A), Rgba(0xFF0A1420));
  return c.Png();
}

std::string ScannerIdle() {
  TCanvas c(60, 60);
  for (float r : {8.0f, 16.0f, 24.0f})
    c.Border([=](float x, float y) { return CircleDistance(x, y, 30, 30, r); }, 1,
             Faded(Rgba(0xFF6AD0C0), 0.45f));
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 4, 30, 56, 30, 1); },
         Faded(Rgba(0xFF6AD0C0), 0.3f));
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 30, 4, 30, 56, 1); },
         Faded(Rgba(0xFF6AD0C0), 0.3f));
  // the sweep: a wedge fading behind its leading edge
  c.Fill([](float x, float y) { return CircleDistance(x, y, 30, 30, 26); },
         [](float x, float y) {
           float a = std::atan2(y - 30, x - 30);  // -pi..pi, 0 to the right
           float behind = std::fmod(-0.9f - a + 6.2832f * 2, 6.2832f);
           return Faded(Rgba(0xFF8AF0D8), 0.55f * std::max(0.0f, 1 - behind / 1.6f));
         });
  return c.Png();
}

std::string ScannerBroken() {
  TCanvas c(76, 76);
  ScannerBox(c, Rgba(0xFFC0A070), Rgba(0xFF6A4A1A), Rgba(0xFF5A1A1A), Rgba(0xFF200808));
  for (auto [ax, ay, bx, by] : {std::array<float, 4>{38, 36, 14, 18},
                                {38, 36, 62, 22},
                                {38, 36, 30, 64},
                                {38, 36, 60, 56},
                                {24, 26, 12, 40}})
    c.Fill([=](float x, float y) { return StrokeDistance(x, y, ax, ay, bx, by, 1.3f); },
           Faded(Rgba(0xFFFFB0A0), 0.7f));
  return c.Png();
}

// The menu button: 64 x 28, a small blue plaque with three bronze bars.
std::string MenuButton(TState s) {
  TCanvas c(64, 28);
  float dy = s == stDown ? 1 : 0;
  auto body = [=](float x, float y) { return RoundRectDistance(x, y, 3, 2 + dy, 61, 25 + dy, 8); };
  if (s == stOver) c.Shadow(body, 3, Rgba(0x70FFD27A));
  c.Fill(body, s == stOver ? Vertical(Rgba(0xFF4584C4), Rgba(0xFF1D4B7E), 2, 25)
                           : Vertical(Rgba(0xFF3468A0), Rgba(0xFF163A62), 2, 25));
  c.Border(body, 1.8f, Vertical(Rgba(0xFFF2DA92), Rgba(0xFF9A7428), 2, 25));
  for (int i = 0; i < 3; ++i) {
    float y = 9 + i * 5.0f + dy;
    c.Fill([=](float x, float py) { return StrokeDistance(x, py, 24, y, 40, y, 2.2f); },
           Rgba(0xFFF2DA92));
  }
  return c.Png();
}

// The tooltip over a tool slot: 180 x 40, a blue plaque with a bronze rim and a small
// point at the middle of its lower edge, where the tooltip is anchored to the slot.
std::string ToolHintPlaque() {
  TCanvas c(180, 40);
  auto plaque = [](float x, float y) {
    float body = RoundRectDistance(x, y, 3, 2, 177, 31, 9);
    float point = PolygonDistance(x, y, {{82, 29}, {98, 29}, {90, 38}});
    return std::min(body, point);
  };
  c.Shadow([&](float x, float y) { return plaque(x, y - 1.5f); }, 3, Rgba(0x80000000));
  c.Fill(plaque, Vertical(Rgba(0xF0305E92), Rgba(0xF0122C4C), 2, 38));
  c.Border(plaque, 1.6f, Vertical(Rgba(0xFFF2DA92), Rgba(0xFF9A7428), 2, 38));
  return c.Png();
}

// What the broken scanner shows (60 x 60, inside the bezel): the warning sign of the first
// rapid clicking, snow on the dead screen, and the bright line that draws across it as it
// comes back on.
std::string RadarWarning() {
  TCanvas c(60, 60);
  auto sign = [](float x, float y) {
    return PolygonDistance(x, y, {{30, 8}, {53, 49}, {7, 49}}) - 2;
  };
  c.Shadow(sign, 5, Rgba(0xA0FF5030));
  c.Fill(sign, Vertical(Rgba(0xFFFFC05A), Rgba(0xFFE0402A), 8, 50));
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 28, 20, 32, 38, 2); },
         Rgba(0xFF3A0A04));
  c.Fill([](float x, float y) { return CircleDistance(x, y, 30, 43.5f, 2.6f); }, Rgba(0xFF3A0A04));
  return c.Png();
}

std::string RadarSnow(uint32_t seed) {
  TCanvas c(60, 60);
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 0, 0, 60, 60, 8); },
         [=](float x, float y) {
           float grain = Hash2(int(x / 2), int(y / 2), seed);
           float band = 0.6f + 0.4f * std::sin(y * 0.9f + float(seed));
           return Faded(Mix(Rgba(0xFF3A2020), Rgba(0xFFFFD8D0), grain), grain * band * 0.55f);
         });
  return c.Png();
}

std::string RadarLine() {
  TCanvas c(60, 8);
  c.Fill(Everywhere, [](float x, float y) {
    float across = std::exp(-std::pow((y - 4) / 1.6f, 2));
    float along = std::sin(3.14159265f * x / 60);
    return Faded(Mix(Rgba(0xFFFFFFFF), Rgba(0xFF8AF0D8), 1 - across), across * along);
  });
  return c.Png();
}

}  // namespace

void PlanGamePanel(TBaker&, std::vector<TBakeJob>& jobs) {
  const std::string dir = "gfx/UI/GameWindow/";
  AddPictureJob(jobs, dir + "Interface.png", Panel);
  AddPictureJob(jobs, dir + "BackPackItems.png", ItemsPage);
  AddPictureJob(jobs, dir + "BackPackTools.png", ToolsPage);
  AddPictureJob(jobs, dir + "BtnItems01.png", [] { return Tab(false, false); });
  AddPictureJob(jobs, dir + "BtnItems02.png", [] { return Tab(true, false); });
  AddPictureJob(jobs, dir + "BtnTools01.png", [] { return Tab(false, true); });
  AddPictureJob(jobs, dir + "BtnTools02.png", [] { return Tab(true, true); });
  AddPictureJob(jobs, dir + "Scanner.png", ScannerFrame);
  AddPictureJob(jobs, dir + "ScannerActive.png", ScannerIdle);
  AddPictureJob(jobs, dir + "ScannerBroken.png", ScannerBroken);
  AddPictureJob(jobs, dir + "RadarWarning.png", RadarWarning);
  AddPictureJob(jobs, dir + "RadarSnow1.png", [] { return RadarSnow(3); });
  AddPictureJob(jobs, dir + "RadarSnow2.png", [] { return RadarSnow(8); });
  AddPictureJob(jobs, dir + "RadarLine.png", RadarLine);
  AddPictureJob(jobs, dir + "ToolHint.png", ToolHintPlaque);
  const char* states[] = {"Up", "Over", "Down", "Disabled"};
  for (int s = stUp; s <= stDisabled; ++s) {
    auto state = TState(s);
    AddPictureJob(jobs, dir + "Hint" + states[s] + ".png", [state] { return HintButton(state); });
    AddPictureJob(jobs, dir + "Menu" + states[s] + ".png", [state] { return MenuButton(state); });
  }
}
