// 4 x 4 single-precision matrices in the row-vector convention: a point is the row vector
// [x y z 1] multiplied on the left, the translation sits in the fourth row, and A * B applies
// A first. Transforms therefore compose as local * parent.
#pragma once

#include "engine/core/math.h"

struct TGMatrix {
  float m[4][4] = {};

  static TGMatrix Identity();
  friend bool operator==(const TGMatrix& a, const TGMatrix& b);
};

inline TGMatrix operator*(const TGMatrix& a, const TGMatrix& b) {
  TGMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

// [x y z 1] * m, divided by w when the matrix projects.
inline TGVec3 TransformPoint(const TGMatrix& m, TGVec3 p) {
  float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
  float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
  float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
  if (m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[2][3] == 0 && m.m[3][3] == 1) return {x, y, z};
  float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  if (w != 0 && w != 1) return {x / w, y / w, z / w};
  return {x, y, z};
}

TGMatrix MatrixTranslation(float x, float y, float z);
TGMatrix MatrixScaling(float x, float y, float z);
// A turn about z by `radians`, counter-clockwise in a y-up frame (clockwise on screen).
TGMatrix MatrixRotationZ(float radians);
// Right-handed orthographic projection of the box [l, r] x [b, t] x [zn, zf].
TGMatrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf);
