/*
 * Builds the basic row-vector matrices: translation in the fourth row, scaling and a z turn in the
 * upper block, and an orthographic projection.
 */
#include "engine/gfx/matrix.h"

#include <cmath>
#include <cstring>

TGMatrix TGMatrix::Identity() {
  TGMatrix r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

bool operator==(const TGMatrix& a, const TGMatrix& b) {
  // Compares bit patterns, so 0.0 and -0.0 count as different.
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

TGMatrix MatrixTranslation(float x, float y, float z) {
  TGMatrix r = TGMatrix::Identity();
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

TGMatrix MatrixScaling(float x, float y, float z) {
  TGMatrix r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  r.m[3][3] = 1;
  return r;
}

TGMatrix MatrixRotationZ(float radians) {
  TGMatrix r = TGMatrix::Identity();
  float c = std::cos(radians), s = std::sin(radians);
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

// Maps x = l to -1 and x = r to 1, and z = -zn to 0 and z = -zf to 1; with l 0 and r 800, m[0][0]
// is 1/400 and m[3][0] is -1.
TGMatrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) {
  TGMatrix m;
  m.m[0][0] = 2 / (r - l);
  m.m[1][1] = 2 / (t - b);
  m.m[2][2] = 1 / (zn - zf);
  m.m[3][0] = (l + r) / (l - r);
  m.m[3][1] = (t + b) / (b - t);
  m.m[3][2] = zn / (zn - zf);
  m.m[3][3] = 1;
  return m;
}
