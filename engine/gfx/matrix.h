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

TGMatrix operator*(const TGMatrix& a, const TGMatrix& b);
TGVec3 TransformPoint(const TGMatrix& m, TGVec3 p);

TGMatrix MatrixTranslation(float x, float y, float z);
TGMatrix MatrixScaling(float x, float y, float z);
// A turn about z by `radians`, counter-clockwise in a y-up frame (clockwise on screen).
TGMatrix MatrixRotationZ(float radians);
// Right-handed orthographic projection of the box [l, r] x [b, t] x [zn, zf].
TGMatrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf);
