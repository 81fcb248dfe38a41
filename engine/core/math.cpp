/*
 * Implements the vector arithmetic, text conversion, geometry and colour packing declared for the
 * engine. Vector helpers treat lengths under 0.001 as zero and return a zero vector or angle
 * instead of dividing by them. Colour helpers clamp each channel through ClampByte and pack alpha,
 * red, green and blue into bits 24, 16, 8 and 0.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/error.h"
#include "engine/core/text.h"

float Dot(TGVec3 a, TGVec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

TGVec3 Cross(TGVec3 a, TGVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(TGVec3 v) {
  return std::sqrt(Dot(v, v));
}
float Length(TGVec2 v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

TGVec3 Normalize(TGVec3 v) {
  float len = Length(v);
  // Example: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
  return len < 0.001f ? TGVec3{} : v * (1.0f / len);
}

TGVec2 Normalize(TGVec2 v) {
  float len = Length(v);
  return len < 0.001f ? TGVec2{} : v * (1.0f / len);
}

float AngleBetween(TGVec3 a, TGVec3 b) {
  float la = Length(a), lb = Length(b);
  if (la < 0.001f || lb < 0.001f) return 0;
  // Clamped because rounding can push the cosine of parallel vectors just past 1, where acos has
  // no real result.
  float c = std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f);
  return std::acos(c) * 180.0f / std::numbers::pi_v<float>;
}

std::string Vec3ToText(TGVec3 v) {
  return SingleToText(v.x) + " " + SingleToText(v.y) + " " + SingleToText(v.z);
}

bool ParseVec3(std::string_view text, TGVec3& v) {
  size_t b1 = text.find(' ');
  if (b1 == std::string_view::npos) return false;
  size_t b2 = text.find(' ', b1 + 1);
  // b2 < b1 + 2 rejects an empty middle field such as "1  2"; an empty first or last field is left
  // to TryParseFloat to refuse.
  if (b2 == std::string_view::npos || b2 < b1 + 2) return false;
  TGVec3 r;
  if (!TryParseFloat(text.substr(0, b1), r.x) ||
      !TryParseFloat(text.substr(b1 + 1, b2 - b1 - 1), r.y) ||
      !TryParseFloat(text.substr(b2 + 1), r.z))
    return false;
  // v is written only after all three parse, so a failure leaves it unchanged.
  v = r;
  return true;
}

uint32_t NextPowerOfTwo(int64_t n) {
  uint64_t p = 1;
  while (static_cast<int64_t>(p) < n && p < (1ull << 31)) p <<= 1;
  return static_cast<uint32_t>(p);
}

bool IsPowerOfTwo(int64_t n) {
  // A power of two has a single set bit, which n & (n - 1) clears: 64 & 63 = 0, but 96 & 95 = 64.
  return n > 0 && (n & (n - 1)) == 0;
}

int32_t ClampByte(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, 255));
}

float Clamp(float x, float lo, float hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

float Angle(float y, float x) {
  // A near-vertical direction returns plus or minus pi/2 by the sign of y; y = 0 there gives
  // -pi/2.
  if (std::fabs(x) < 0.001f) return y > 0 ? 1.5707963f : -1.5707963f;
  return std::atan2(y, x);
}

TGVec2 RotatePoint(TGVec2 p, TGVec2 centre, float degrees) {
  float a = degrees * std::numbers::pi_v<float> / 180.0f;
  float c = std::cos(a), s = std::sin(a);
  float dx = p.x - centre.x, dy = p.y - centre.y;
  // With y pointing down a positive angle turns clockwise on screen: (1, 0) about the origin by 90
  // gives about (0, 1).
  return {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
}

bool PointInPolygon(std::span<const TGVec2> points, TGVec2 p) {
  int winding = 0;
  size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    TGVec2 a = points[i], b = points[(i + 1) % n];
    // side is the cross product of edge a->b with a->p; its sign tells which side of the edge p
    // lies on.
    float side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    // An upward crossing with p on the positive side adds one, a downward crossing with p on the
    // negative side subtracts one; the half-open a.y <= p.y test counts a shared vertex only once.
    if (a.y <= p.y) {
      if (b.y > p.y && side > 0) ++winding;
    } else if (b.y <= p.y && side < 0) {
      --winding;
    }
  }
  // An empty polygon leaves winding at 0, so no point is inside it.
  return winding != 0;
}

float RectComponent(const TGRectF& r, int i) {
  switch (i) {
    case 0:
      return r.Left;
    case 1:
      return r.Top;
    case 2:
      return r.Right;
    case 3:
      return r.Bottom;
    default:
      throw EngineError("Wrong component number");
  }
}

void SetRectComponent(TGRectF& r, int i, float value) {
  switch (i) {
    case 0:
      r.Left = value;
      break;
    case 1:
      r.Top = value;
      break;
    case 2:
      r.Right = value;
      break;
    case 3:
      r.Bottom = value;
      break;
    default:
      // Out-of-range indexes change nothing, whereas RectComponent throws for them.
      break;
  }
}

namespace {
uint32_t Channel(float f) {
  // Example: 0.5 x 255 = 127.5 rounds to 128; 1.2 gives 306 and clamps to 255.
  return static_cast<uint32_t>(ClampByte(static_cast<int64_t>(std::nearbyint(f * 255.0f))));
}
}  // namespace

TGColor ColorARGB(int a, int r, int g, int b) {
  // Example: ColorARGB(255, 300, -5, 16) clamps to 255, 255, 0, 16 and packs as 0xFFFF0010.
  return static_cast<uint32_t>(ClampByte(a)) << 24 | static_cast<uint32_t>(ClampByte(r)) << 16 |
         static_cast<uint32_t>(ClampByte(g)) << 8 | static_cast<uint32_t>(ClampByte(b));
}

TGColor ColorARGBf(float a, float r, float g, float b) {
  return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

TGColor WhiteAlpha(int alpha) {
  return static_cast<uint32_t>(ClampByte(alpha)) << 24 | 0xFFFFFF;
}

TGColor WhiteAlphaF(float alpha) {
  return Channel(alpha) << 24 | 0xFFFFFF;
}

TGColor ColorRGB(uint32_t rgb, int alpha) {
  return static_cast<uint32_t>(ClampByte(alpha)) << 24 | (rgb & 0xFFFFFF);
}

TGColor ColorAdd(TGColor a, TGColor b) {
  TGColor out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
    // Each byte pair is summed in 32 bits and capped, so 0xC0 + 0x80 gives 0xFF rather than
    // carrying into the next channel.
    out |= std::min<uint32_t>(s, 255) << shift;
  }
  return out;
}

TGColor ModulateColor(TGColor a, TGColor b) {
  TGColor out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
  return out;
}
