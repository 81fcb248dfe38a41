#include "engine/gfx/matrix.h"

#include <cmath>
#include <cstring>

TGMatrix TGMatrix::Identity() {
  TGMatrix r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

bool operator==(const TGMatrix& a, const TGMatrix& b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

TGMatrix operator*(const TGMatrix& a, const TGMatrix& b) {
  TGMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

TGVec3 TransformPoint(const TGMatrix& m, TGVec3 p) {
  float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
  float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
  float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
  float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  if (w != 0 && w != 1) return {x / w, y / w, z / w};
  return {x, y, z};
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
