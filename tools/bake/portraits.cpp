// The portraits for the game screen's avatar frame, drawn in code: the companions Quenna and
// Corwel, each looking ahead, blinking, happy and angry, and Greave looking ahead. 104 x 104,
// cut to the round frame.
// The blinking animations that show them are written by hand next to them in content/.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/bake/bake.h"
#include "tools/bake/canvas.h"
#include "tools/bake/paint.h"

namespace {

// Selects which eyes, brows, blush strength and mouth Portrait draws.
enum TMood { mdNormal, mdBlink, mdHappy, mdAngry };

// The colours are 0xAARRGGBB values passed to Rgba. Bearded draws a beard, a moustache and short
// front hair in place of long back hair with a top knot.
struct TLook {
  uint32_t Skin, Hair, Eyes, Tunic, Backdrop;
  bool Bearded;
};

constexpr TLook kQuenna{0xFFE6B48C, 0xFF3A2216, 0xFF3A7A4A, 0xFFA8483A, 0xFF6A9AC0, false};
constexpr TLook kCorwel{0xFFD09A74, 0xFF5A4030, 0xFF5A3A20, 0xFF44587A, 0xFF8AA070, true};
// Greave: grey-haired and bearded, in a dark red cloak.
constexpr TLook kGreave{0xFFC89070, 0xFF9A968E, 0xFF4A5A6A, 0xFF6A2A2A, 0xFFB09868, true};

// A stroke along an elliptic arc from angle a0 to a1 (radians, 0 to the right, clockwise
// as y grows downwards).
float ArcDistance(float x, float y, float cx, float cy, float rx, float ry, float a0, float a1,
                  float width) {
  // Approximates the arc with 12 straight strokes and keeps the nearest one: an arc from 0.2 pi to
  // 0.8 pi is cut into steps of 0.05 pi.
  float d = 1e9f;
  const int steps = 12;
  float px = cx + rx * std::cos(a0), py = cy + ry * std::sin(a0);
  for (int i = 1; i <= steps; ++i) {
    float a = a0 + (a1 - a0) * float(i) / steps;
    float qx = cx + rx * std::cos(a), qy = cy + ry * std::sin(a);
    d = std::min(d, StrokeDistance(x, y, px, py, qx, qy, width));
    px = qx, py = qy;
  }
  return d;
}

float EllipseDistance(float x, float y, float cx, float cy, float rx, float ry) {
  float u = (x - cx) / rx, v = (y - cy) / ry;
  // Negative inside and zero on the outline. Scaling by the smaller radius makes it exact for
  // circles and an approximation for flatter ellipses, giving -min(rx, ry) at the centre.
  return (std::sqrt(u * u + v * v) - 1) * std::min(rx, ry);
}

std::string Portrait(const TLook& look, TMood mood) {
  TCanvas c(104, 104);
  TRGBA skin = Rgba(look.Skin), hair = Rgba(look.Hair);
  constexpr float pi = 3.14159265f;
  // The backdrop darkens with distance from (40, 30) and reaches the 0.45 shade 80 pixels out.
  c.Fill(Everywhere, [&](float x, float y) {
    return Mix(Rgba(look.Backdrop), Shade(Rgba(look.Backdrop), 0.45f),
               std::hypot(x - 40, y - 30) / 80);
  });
  // Hair behind the head (and Quenna's knot), shoulders, neck.
  if (!look.Bearded) {
    // Layers are painted back to front: this hair and the shoulders go first, so the face and neck
    // cover all but their edges.
    c.Fill([](float x, float y) { return EllipseDistance(x, y, 52, 46, 31, 35); }, hair);
    c.Fill([](float x, float y) { return CircleDistance(x, y, 52, 13, 11); }, Shade(hair, 1.1f));
  }
  // The ellipse's centre lies below the 104-pixel canvas, so only its upper curve shows, as
  // shoulders.
  c.Fill([](float x, float y) { return EllipseDistance(x, y, 52, 114, 46, 32); },
         [&](float x, float y) {
           return Shade(Rgba(look.Tunic), 0.75f + 0.35f * (1 - std::hypot(x - 44, y - 90) / 50));
         });
  c.Fill([](float x, float y) { return RoundRectDistance(x, y, 44, 62, 60, 88, 4); },
         Shade(skin, 0.82f));
  c.Fill([](float x, float y) { return EllipseDistance(x, y, 52, 84, 14, 6); },
         Shade(Rgba(look.Tunic), 0.6f));
  // Ears and face, shaded towards the edges, warm on the cheeks.
  for (float ex : {31.0f, 73.0f})
    c.Fill([=](float x, float y) { return EllipseDistance(x, y, ex, 50, 4, 6.5f); },
           Shade(skin, 0.9f));
  auto face = [](float x, float y) { return EllipseDistance(x, y, 52, 48, 21, 26); };
  c.Fill(face, [&](float x, float y) {
    // Brightness falls off from (50, 44), up and left of the face centre at (52, 48), so the face
    // looks lit from the upper left. The blush is two spots 12 pixels either side of the centre at
    // y = 58, and it is stronger when happy.
    float edge = std::hypot((x - 50) / 21, (y - 44) / 26);
    TRGBA s = Shade(skin, 1.08f - 0.25f * edge * edge);
    float blush = std::max(0.0f, 1 - std::hypot(std::fabs(x - 52) - 12, y - 58) / 7);
    return Mix(s, Rgba(0xFFE0806A), blush * (mood == mdHappy ? 0.45f : 0.25f));
  });
  // Corwel's beard around the jaw, with the mouth left clear.
  if (look.Bearded) {
    c.Fill(
        [](float x, float y) {
          float jaw = EllipseDistance(x, y, 52, 52, 22, 28);
          // The max of the distances intersects the shapes: inside the jaw, below y = 54, and
          // outside a small ellipse round the mouth, which is why that distance is negated.
          return std::max({jaw, 54 - y, -EllipseDistance(x, y, 52, 65, 8, 4)});
        },
        [&](float x, float y) { return Shade(hair, 0.85f + 0.3f * Fbm(x / 2, y / 3, 2, 5)); });
    c.Fill(
        [](float x, float y) { return ArcDistance(x, y, 52, 62, 9, 3, pi * 1.05f, pi * 1.95f, 3); },
        hair);  // the moustache
  }
  // Hair over the forehead.
  if (look.Bearded) {
    c.Fill(
        [](float x, float y) {
          // The cap ellipse is cut by a hairline at y = 34 in the middle that rises 0.15 pixel for
          // each pixel towards the sides.
          return std::max(EllipseDistance(x, y, 52, 36, 24, 17),
                          y - 34 + 0.15f * std::fabs(x - 52));
        },
        hair);
  } else {
    c.Fill(
        [](float x, float y) {
          float cap = EllipseDistance(x, y, 52, 38, 25, 19);
          // a fringe swept to one side: the lower edge rises from left to right
          float edge = y - (40 - 0.28f * (x - 30) + 3 * std::sin((x - 30) * 0.35f));
          return std::max(cap, edge);
        },
        [&](float x, float y) {
          return Shade(hair, 0.9f + 0.3f * std::fabs(std::sin(x * 0.6f + y * 0.15f)));
        });
  }
  // Eyes, brows, nose and mouth by the mood.
  for (int side = -1; side <= 1; side += 2) {
    // The eyes sit 9 pixels either side of the centre line, at x = 43 and x = 61.
    float ex = 52 + 9.0f * float(side), ey = 48;
    if (mood == mdBlink) {
      c.Fill(
          [=](float x, float y) {
            // Angles between 0 and pi lie below the centre because y grows downwards, so the
            // closed lid sags. The happy arc from 1.1 pi to 1.9 pi lies above the centre and makes
            // an upturned crescent.
            return ArcDistance(x, y, ex, ey - 1, 4.5f, 2, 0.15f * pi, 0.85f * pi, 1.4f);
          },
          Shade(hair, 0.8f));
    } else if (mood == mdHappy) {
      c.Fill(
          [=](float x, float y) {
            return ArcDistance(x, y, ex, ey + 1.5f, 4.2f, 3.2f, 1.1f * pi, 1.9f * pi, 1.5f);
          },
          Shade(hair, 0.8f));
    } else {
      c.Fill([=](float x, float y) { return EllipseDistance(x, y, ex, ey, 4.4f, 2.9f); },
             Rgba(0xFFFBF6EE));
      c.Fill([=](float x, float y) { return CircleDistance(x, y, ex + 0.4f, ey, 2.4f); },
             Rgba(look.Eyes));
      c.Fill([=](float x, float y) { return CircleDistance(x, y, ex + 0.4f, ey, 1.1f); },
             Rgba(0xFF101010));
      c.Fill([=](float x, float y) { return CircleDistance(x, y, ex + 1.2f, ey - 0.9f, 0.7f); },
             Rgba(0xFFFFFFFF));
      c.Border([=](float x, float y) { return EllipseDistance(x, y, ex, ey, 4.4f, 2.9f); }, 0.8f,
               Shade(hair, 0.7f));
    }
    // Brows: level, raised when happy, drawn down to the nose when angry.
    float inner = mood == mdAngry ? 4.5f : mood == mdHappy ? -1.5f : 0.0f;
    float outer = mood == mdHappy ? -1.0f : 0.0f;
    c.Fill(
        [=](float x, float y) {
          return StrokeDistance(x, y, 52 + 3.5f * float(side), ey - 6.5f + inner,
                                52 + 13.5f * float(side), ey - 7.5f + outer, 1.8f);
        },
        Shade(hair, 0.9f));
  }
  // The nose is a faint line running down and slightly left, then a short base at y = 58.5.
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 52, 51, 50, 58, 1.1f); },
         Faded(Shade(skin, 0.6f), 0.6f));
  c.Fill([](float x, float y) { return StrokeDistance(x, y, 49.5f, 58.5f, 54, 58.5f, 1.1f); },
         Faded(Shade(skin, 0.55f), 0.7f));
  TRGBA lips = Rgba(0xFFB0504A);
  switch (mood) {
    case mdNormal:
    case mdBlink:
      // The lower half of an ellipse makes a gentle smile. The angry arc from 1.2 to 1.8 pi is an
      // upper half and makes a frown.
      c.Fill(
          [&](float x, float y) {
            return ArcDistance(x, y, 52, 61, 6.5f, 3, 0.2f * pi, 0.8f * pi, 1.6f);
          },
          lips);
      break;
    case mdHappy:
      // The open laughing mouth is the ellipse's lower half below y = 63. The next fill lays a
      // band of teeth from y = 63 to y = 65.5 inside a slightly smaller ellipse, and the border
      // outlines the dark opening.
      c.Fill([](float x, float y) { return std::max(EllipseDistance(x, y, 52, 63, 8, 6), 63 - y); },
             Rgba(0xFF6A1E1E));
      c.Fill(
          [](float x, float y) {
            return std::max(EllipseDistance(x, y, 52, 63, 7.2f, 5.2f), std::max(63 - y, y - 65.5f));
          },
          Rgba(0xFFFFFAF0));
      c.Border(
          [](float x, float y) { return std::max(EllipseDistance(x, y, 52, 63, 8, 6), 63 - y); }, 1,
          lips);
      break;
    case mdAngry:
      c.Fill([&](float x,
                 float y) { return ArcDistance(x, y, 52, 67, 6, 3, 1.2f * pi, 1.8f * pi, 1.6f); },
             lips);
      break;
  }
  // Cut to the round frame.
  c.Filter([](float x, float y, TRGBA p) {
    // Alpha runs from 1 at 49.5 pixels from the centre to 0 at 50.5, a one-pixel soft edge, so a
    // pixel 50 out keeps half.
    p.a *= std::clamp(50.5f - std::hypot(x - 52, y - 52), 0.0f, 1.0f);
    return p;
  });
  return c.Png();
}

}  // namespace

void PlanPortraits(TBaker&, std::vector<TBakeJob>& jobs) {
  // Quenna's and Corwel's normal and blinking faces go into per-character folders and their moods
  // into separate files. Greave gets only the normal face.
  const std::string dir = "gfx/UI/GameWindow/";
  AddPictureJob(jobs, dir + "AvatarAnimations/Normal.png",
                [] { return Portrait(kQuenna, mdNormal); });
  AddPictureJob(jobs, dir + "AvatarAnimations/Blink.png",
                [] { return Portrait(kQuenna, mdBlink); });
  AddPictureJob(jobs, dir + "AvatarHappy.png", [] { return Portrait(kQuenna, mdHappy); });
  AddPictureJob(jobs, dir + "AvatarAngry.png", [] { return Portrait(kQuenna, mdAngry); });
  AddPictureJob(jobs, dir + "Corwel/Normal.png", [] { return Portrait(kCorwel, mdNormal); });
  AddPictureJob(jobs, dir + "Corwel/Blink.png", [] { return Portrait(kCorwel, mdBlink); });
  AddPictureJob(jobs, dir + "AvatarCorwelHappy.png", [] { return Portrait(kCorwel, mdHappy); });
  AddPictureJob(jobs, dir + "AvatarCorwelAngry.png", [] { return Portrait(kCorwel, mdAngry); });
  AddPictureJob(jobs, dir + "AvatarGreave.png", [] { return Portrait(kGreave, mdNormal); });
}
