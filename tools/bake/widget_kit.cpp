// The demo's widget kit, drawn in code: buttons in their four states, check boxes checked
// and not, a panel frame, an edit field with its text cursor, and the progress bar's track
// and fill. Aegean blue and bronze on parchment; every picture carries the margin its
// shadow needs, so a widget is as large as its picture.
#include <cmath>
#include <string>
#include <vector>

#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"

namespace {

enum TState { stUp, stOver, stDown, stDisabled };
constexpr const char* kStateNames[] = {"up", "over", "down", "disabled"};

// A repeatable grain of about one percent, so large flat areas do not band.
float Grain(float x, float y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float(h & 0xFFFF) / 65535.0f - 0.5f;
}

// ---- buttons: 188 x 56, body 180 x 46

std::string Button(TState s) {
  TCanvas c(188, 56);
  float l = 4, t = 3, r = 184, b = 49, radius = 12;
  float dy = s == stDown ? 1 : 0;
  auto body = [=](float x, float y) {
    return RoundRectDistance(x, y, l, t + dy, r, b + dy, radius);
  };
  if (s != stDisabled) {
    float lift = s == stDown ? 1.0f : s == stOver ? 3.5f : 2.5f;
    c.Shadow(
        [=](float x, float y) {
          return RoundRectDistance(x, y, l + 1, t + lift, r - 1, b + lift, radius);
        },
        s == stDown ? 2.5f : 4.5f, Rgba(0x70000000));
  }
  if (s == stOver)  // a warm glow around the body
    c.Shadow(body, 4.0f, Rgba(0x50FFD27A));

  TRGBA top, bottom, rimTop, rimBottom;
  switch (s) {
    case stUp:
      top = Rgba(0xFF3468A0), bottom = Rgba(0xFF163A62);
      rimTop = Rgba(0xFFF2DA92), rimBottom = Rgba(0xFF9A7428);
      break;
    case stOver:
      top = Rgba(0xFF4584C4), bottom = Rgba(0xFF1D4B7E);
      rimTop = Rgba(0xFFFFEBB0), rimBottom = Rgba(0xFFB98E34);
      break;
    case stDown:
      top = Rgba(0xFF122F50), bottom = Rgba(0xFF2A5A8C);
      rimTop = Rgba(0xFFB8913C), rimBottom = Rgba(0xFFE6C878);
      break;
    case stDisabled:
      top = Rgba(0xFF6E7884), bottom = Rgba(0xFF4B535D);
      rimTop = Rgba(0xFFB4B0A4), rimBottom = Rgba(0xFF7E7A70);
      break;
  }
  c.Fill(body, Vertical(top, bottom, t + dy, b + dy));
  // Gloss over the upper half, fading downwards; a pressed button has none.
  if (s != stDown) {
    float gloss = s == stDisabled ? 0.10f : s == stOver ? 0.26f : 0.20f;
    c.Fill(
        [=](float x, float y) {
          return RoundRectDistance(x, y, l + 3, t + 3, r - 3, (t + b) / 2 + 1, radius - 3);
        },
        [=](float, float y) {
          return Faded(Rgba(0xFFFFFFFF), gloss * (1 - (y - t) / ((b - t) / 2)));
        });
  } else {  // an inner shadow along the top edge
    c.Fill(body, [=](float, float y) {
      return Faded(Rgba(0xFF000000), 0.35f * std::max(0.0f, 1 - (y - t - dy) / 7));
    });
  }
  c.Border(body, 2.0f, Vertical(rimTop, rimBottom, t + dy, b + dy));
  // A hair of light inside the rim.
  c.Border(
      [=](float x, float y) {
        return RoundRectDistance(x, y, l + 2, t + 2 + dy, r - 2, b - 2 + dy, radius - 2);
      },
      1.0f,
      [=](float, float y) {
        return Faded(Rgba(0xFFFFFFFF), s == stDown ? 0.08f : 0.28f * (1 - (y - t) / (b - t)));
      });
  return c.Png();
}

// ---- check boxes: 36 x 36, box 28 x 28

std::string CheckBox(TState s, bool checked) {
  TCanvas c(36, 36);
  float l = 4, t = 3, r = 32, b = 31, radius = 7;
  float dy = s == stDown ? 1 : 0;
  auto box = [=](float x, float y) {
    return RoundRectDistance(x, y, l, t + dy, r, b + dy, radius);
  };
  if (s != stDisabled)
    c.Shadow(
        [=](float x, float y) {
          return RoundRectDistance(x, y, l + 1, t + (s == stDown ? 1.5f : 2.5f), r - 1, b + 2.5f,
                                   radius);
        },
        3.0f, Rgba(0x60000000));
  if (s == stOver) c.Shadow(box, 3.0f, Rgba(0x60FFD27A));
  TRGBA top = Rgba(0xFFFFFAEC), bottom = Rgba(0xFFE6D6B2);
  TRGBA rim = Rgba(0xFF8E6A26);
  if (s == stOver) top = Rgba(0xFFFFFFF6), bottom = Rgba(0xFFF0E2C0), rim = Rgba(0xFFB8892E);
  if (s == stDown) top = Rgba(0xFFDCCBA4), bottom = Rgba(0xFFF4EAD2);
  if (s == stDisabled) top = Rgba(0xFFD6D4CE), bottom = Rgba(0xFFB9B7B0), rim = Rgba(0xFF8E8C86);
  c.Fill(box, Vertical(top, bottom, t + dy, b + dy));
  c.Fill(box, [=](float, float y) {
    return Faded(Rgba(0xFF5A4420), 0.22f * std::max(0.0f, 1 - (y - t - dy) / 6));
  });
  c.Border(box, 1.6f, [=](float, float) { return rim; });
  if (checked) {
    TRGBA ink = s == stDisabled ? Rgba(0xFF6E747A)
                : s == stOver   ? Rgba(0xFF1E5A9A)
                                : Rgba(0xFF173E6A);
    auto mark = [=](float x, float y) {
      return std::min(StrokeDistance(x, y, 10.5f, 17.5f + dy, 15.5f, 23 + dy, 4.2f),
                      StrokeDistance(x, y, 15.5f, 23 + dy, 26, 9.5f + dy, 4.2f));
    };
    // A light edge first, so the mark reads on the box.
    c.Fill([=](float x, float y) { return mark(x, y) - 1.0f; }, Faded(Rgba(0xFFFFFFFF), 0.55f));
    c.Fill(mark, ink);
  }
  return c.Png();
}

// ---- the panel: 456 x 316, body 440 x 300

std::string Panel() {
  TCanvas c(456, 316);
  float l = 8, t = 6, r = 448, b = 306, radius = 18;
  auto body = [=](float x, float y) { return RoundRectDistance(x, y, l, t, r, b, radius); };
  c.Shadow(
      [=](float x, float y) { return RoundRectDistance(x, y, l + 2, t + 4, r - 2, b + 4, radius); },
      8.0f, Rgba(0x90000000));
  c.Fill(body, [=](float x, float y) {
    TRGBA paper = Mix(Rgba(0xFFF7EDD5), Rgba(0xFFE4D0A8), (y - t) / (b - t));
    // Darker towards the edges, as old paper is.
    float u = (x - (l + r) / 2) / ((r - l) / 2), v = (y - (t + b) / 2) / ((b - t) / 2);
    float edge = std::clamp(std::hypot(u * 0.9f, v) - 0.55f, 0.0f, 1.0f);
    paper = Mix(paper, Rgba(0xFFC9AE7C), edge * 0.55f);
    float g = Grain(x, y) * 0.03f;
    paper.r += g, paper.g += g, paper.b += g;
    return paper;
  });
  c.Border(body, 3.0f, Vertical(Rgba(0xFFB08A3E), Rgba(0xFF6E4E1C), t, b));
  // An inlaid gold line inside the frame.
  c.Border([=](float x,
               float y) { return RoundRectDistance(x, y, l + 7, t + 7, r - 7, b - 7, radius - 6); },
           1.2f, Faded(Rgba(0xFFC99A3A), 0.9f));
  return c.Png();
}

// ---- the edit field: 304 x 44, body 296 x 36; the text cursor: 3 x 22

std::string Field() {
  TCanvas c(304, 44);
  float l = 4, t = 4, r = 300, b = 40, radius = 8;
  auto body = [=](float x, float y) { return RoundRectDistance(x, y, l, t, r, b, radius); };
  // Set into the paper: light below, shade above.
  c.Shadow(
      [=](float x, float y) { return RoundRectDistance(x, y, l, t + 1.5f, r, b + 1.5f, radius); },
      2.0f, Rgba(0x70FFFFFF));
  c.Fill(body, Vertical(Rgba(0xFFF3EBD6), Rgba(0xFFFFFCF4), t, b));
  c.Fill(body, [=](float, float y) {
    return Faded(Rgba(0xFF3A2A10), 0.30f * std::max(0.0f, 1 - (y - t) / 7));
  });
  c.Border(body, 1.5f, [](float, float) { return Rgba(0xFF8E6A26); });
  return c.Png();
}

std::string Caret() {
  TCanvas c(3, 22);
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 0.5f, 0, 2.5f, 22, 1); },
         Rgba(0xFF173E6A));
  return c.Png();
}

// ---- the progress bar: track and fill, 304 x 28, body 296 x 20

std::string ProgressTrack() {
  TCanvas c(304, 28);
  float l = 4, t = 4, r = 300, b = 24, radius = 10;
  auto body = [=](float x, float y) { return RoundRectDistance(x, y, l, t, r, b, radius); };
  c.Shadow(
      [=](float x, float y) { return RoundRectDistance(x, y, l, t + 1.5f, r, b + 1.5f, radius); },
      2.0f, Rgba(0x60FFFFFF));
  c.Fill(body, Vertical(Rgba(0xFF241C12), Rgba(0xFF3E3322), t, b));
  c.Fill(body, [=](float, float y) {
    return Faded(Rgba(0xFF000000), 0.45f * std::max(0.0f, 1 - (y - t) / 6));
  });
  c.Border(body, 1.2f, [](float, float) { return Rgba(0xFF8E6A26); });
  return c.Png();
}

std::string ProgressFill() {
  TCanvas c(304, 28);
  float l = 6, t = 6, r = 298, b = 22, radius = 8;
  auto body = [=](float x, float y) { return RoundRectDistance(x, y, l, t, r, b, radius); };
  c.Shadow(body, 3.0f, Rgba(0x40FFC850));
  c.Fill(body, [=](float x, float y) {
    float v = (y - t) / (b - t);
    TRGBA gold = v < 0.45f ? Mix(Rgba(0xFFFFF0B4), Rgba(0xFFF0BE48), v / 0.45f)
                           : Mix(Rgba(0xFFF0BE48), Rgba(0xFFB37A16), (v - 0.45f) / 0.55f);
    // Soft diagonal bands, so a still bar still looks worked.
    float band = 0.5f + 0.5f * std::sin((x - y) * 0.35f);
    return Mix(gold, Rgba(0xFFFFF6D0), band * 0.12f);
  });
  c.Fill(
      [=](float x, float y) {
        return RoundRectDistance(x, y, l + 2, t + 1.5f, r - 2, (t + b) / 2, radius - 2);
      },
      [=](float, float y) {
        return Faded(Rgba(0xFFFFFFFF), 0.45f * (1 - (y - t) / ((b - t) / 2)));
      });
  c.Border(body, 1.0f, [](float, float) { return Faded(Rgba(0xFF7A5210), 0.8f); });
  return c.Png();
}

}  // namespace

void PlanWidgetKit(TBaker&, std::vector<TBakeJob>& jobs) {
  const std::string kit = "gfx/ui/kit/";
  for (int s = stUp; s <= stDisabled; ++s) {
    auto state = TState(s);
    AddPictureJob(jobs, kit + "button_" + kStateNames[s] + ".png",
                  [state] { return Button(state); });
    AddPictureJob(jobs, kit + "check_off_" + kStateNames[s] + ".png",
                  [state] { return CheckBox(state, false); });
    AddPictureJob(jobs, kit + "check_on_" + kStateNames[s] + ".png",
                  [state] { return CheckBox(state, true); });
  }
  AddPictureJob(jobs, kit + "panel.png", Panel);
  AddPictureJob(jobs, kit + "field.png", Field);
  AddPictureJob(jobs, kit + "caret.png", Caret);
  AddPictureJob(jobs, kit + "progress_track.png", ProgressTrack);
  AddPictureJob(jobs, kit + "progress_fill.png", ProgressFill);
}
