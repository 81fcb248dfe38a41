// Small value types and the numeric, geometric and colour helpers shared by the engine.
// Screen space has x to the right and y downwards, in pixels of the 800 x 600 frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct TGVec2 {
  float x = 0, y = 0;
  friend bool operator==(const TGVec2&, const TGVec2&) = default;
};

struct TGVec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const TGVec3&, const TGVec3&) = default;
};

struct TGPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const TGPoint&, const TGPoint&) = default;
};

// Integer rectangle; Right and Bottom are exclusive.
struct TGRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TGRect&, const TGRect&) = default;
};

struct TGRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TGRectF&, const TGRectF&) = default;
};

// 32-bit ARGB, alpha in the top byte; opaque white is 0xFFFFFFFF.
using TGColor = uint32_t;

inline TGVec2 operator+(TGVec2 a, TGVec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline TGVec2 operator-(TGVec2 a, TGVec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline TGVec2 operator*(TGVec2 a, float k) {
  return {a.x * k, a.y * k};
}
inline TGVec3 operator+(TGVec3 a, TGVec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TGVec3 operator-(TGVec3 a, TGVec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TGVec3 operator*(TGVec3 a, float k) {
  return {a.x * k, a.y * k, a.z * k};
}

float Dot(TGVec3 a, TGVec3 b);
TGVec3 Cross(TGVec3 a, TGVec3 b);
float Length(TGVec3 v);
float Length(TGVec2 v);
// The unit vector; the zero vector when the length is below 0.001.
TGVec3 Normalize(TGVec3 v);
TGVec2 Normalize(TGVec2 v);
// The angle between two vectors in degrees (0 when either is shorter than 0.001).
float AngleBetween(TGVec3 a, TGVec3 b);

// The three components as shortest decimal text separated by single blanks.
std::string Vec3ToText(TGVec3 v);
// Succeeds only for three numbers separated by single blanks, the second blank at least two
// characters after the first.
bool ParseVec3(std::string_view text, TGVec3& v);

// Smallest power of two >= n (1 for n <= 1).
uint32_t NextPowerOfTwo(int64_t n);
bool IsPowerOfTwo(int64_t n);
int32_t ClampByte(int64_t n);
float Clamp(float x, float lo, float hi);
// atan2(y, x), except that |x| < 0.001 gives +-pi/2 by the sign of y.
float Angle(float y, float x);
// Rotates p about centre by `degrees` (clockwise on screen, where y points down).
TGVec2 RotatePoint(TGVec2 p, TGVec2 centre, float degrees);
// Non-zero winding rule.
bool PointInPolygon(std::span<const TGVec2> points, TGVec2 p);
// Left, Top, Right, Bottom by index 0..3; any other index fails with "Wrong component number".
float RectComponent(const TGRectF& r, int i);
// The matching setter; other indexes are ignored.
void SetRectComponent(TGRectF& r, int i, float value);

// Colours.
TGColor ColorARGB(int a, int r, int g, int b);           // each clamped to 0..255
TGColor ColorARGBf(float a, float r, float g, float b);  // each x 255, rounded, clamped
TGColor WhiteAlpha(int alpha);
TGColor WhiteAlphaF(float alpha);
TGColor ColorRGB(uint32_t rgb, int alpha);    // 24-bit RGB plus alpha
TGColor ColorAdd(TGColor a, TGColor b);       // channel-wise, saturating
TGColor ModulateColor(TGColor a, TGColor b);  // channel-wise product / 255
inline int ColorAlpha(TGColor c) {
  return static_cast<int>(c >> 24);
}
