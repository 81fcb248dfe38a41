/*
 * Checks the seeded generator and the math helpers against fixed results. Each Random call first
 * advances the shared RandSeed as seed * 134775813 + 1 and then takes the high 32 bits of seed *
 * range, so every expected draw can be worked out by hand. The math cases cover integer helpers,
 * angles, rotation, polygons, rectangle components, vector text and packed ARGB colours.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/error.h"
#include "engine/core/math.h"
#include "engine/core/random.h"

TEST(Random, FirstDrawsForKnownSeeds) {
  RandSeed = 0;
  EXPECT_EQ(Random(100), 0);  // seed 1: 1*100 >> 32
  EXPECT_EQ(RandSeed, 1u);
  EXPECT_EQ(Random(100), 3);  // seed 134775814
  EXPECT_EQ(RandSeed, 134775814u);
  RandSeed = 12345;
  uint32_t expected = 12345u * 134775813u + 1u;
  // RandomReal advances the seed the same way and divides it by 2^32, so the result lies in [0,
  // 1).
  EXPECT_DOUBLE_EQ(RandomReal(), expected / 4294967296.0);
  RandSeed = 0xFFFFFFFF;
  // seed := -134775813 + 1; the high word of seed * 1000.
  uint32_t s = 0xFFFFFFFFu * 134775813u + 1u;
  EXPECT_EQ(Random(1000), static_cast<int32_t>((uint64_t{s} * 1000) >> 32));
  RandSeed = 7;
  float r = RandomRange(10, 20);
  EXPECT_GE(r, 10);
  EXPECT_LT(r, 20);
}

TEST(Math, IntegerHelpers) {
  struct Case {
    int64_t n;
    uint32_t next;
    bool power;
  } cases[] = {{-5, 1, false}, {0, 1, false},  {1, 1, true},    {2, 2, true},
               {3, 4, false},  {64, 64, true}, {65, 128, false}};
  for (const Case& c : cases) {
    // Zero and negative inputs round up to 1, and neither counts as a power of two; 65 goes up to
    // 128.
    EXPECT_EQ(NextPowerOfTwo(c.n), c.next) << c.n;
    EXPECT_EQ(IsPowerOfTwo(c.n), c.power) << c.n;
  }
  EXPECT_EQ(ClampByte(-3), 0);
  EXPECT_EQ(ClampByte(300), 255);
  EXPECT_EQ(Clamp(5, 0, 1), 1);
}

TEST(Math, AngleRotationAndPolygon) {
  // A second argument of 0.0005 gives exactly π/2, the same as zero would, where a plain atan2 of
  // the two arguments would give about 1.5703.
  EXPECT_FLOAT_EQ(Angle(1, 0.0005f), 1.5707963f);
  EXPECT_FLOAT_EQ(Angle(-1, 0), -1.5707963f);
  EXPECT_FLOAT_EQ(Angle(1, 1), std::atan2(1.0f, 1.0f));
  TGVec2 r = RotatePoint({10, 0}, {0, 0}, 90);  // clockwise on screen: right turns to down
  EXPECT_NEAR(r.x, 0, 1e-5);
  EXPECT_NEAR(r.y, 10, 1e-5);
  TGVec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(PointInPolygon(square, {5, 5}));
  EXPECT_FALSE(PointInPolygon(square, {15, 5}));
  // A self-overlapping star: its centre is wound twice and is inside by the winding rule.
  TGVec2 star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  EXPECT_TRUE(PointInPolygon(star, {50, 50}));
}

TEST(Math, RectComponentAndVec3Text) {
  TGRectF r{1, 2, 3, 4};
  EXPECT_EQ(RectComponent(r, 3), 4);
  try {
    RectComponent(r, 4);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Wrong component number");
  }
  SetRectComponent(r, 7, 9);  // ignored
  SetRectComponent(r, 0, 9);
  EXPECT_EQ(r, (TGRectF{9, 2, 3, 4}));
  EXPECT_EQ(Vec3ToText({1.5f, -2, 0.1f}), "1.5 -2 0.1");
  TGVec3 v;
  // A comma is taken as the decimal point, and exactly three numbers split by single spaces are
  // needed: a doubled space, a fourth number or a non-number each fail.
  EXPECT_TRUE(ParseVec3("1,5 2 3", v));
  EXPECT_EQ(v, (TGVec3{1.5f, 2, 3}));
  for (const char* bad : {"1 2", "1  2 3", "1 2 x", "", "1 2 3 4"}) EXPECT_FALSE(ParseVec3(bad, v));
}

TEST(Math, Colours) {
  EXPECT_EQ(ColorARGB(255, 1, 2, 300), 0xFF0102FFu);
  EXPECT_EQ(ColorARGBf(1, 0.5f, 0, 2), 0xFF8000FFu);
  EXPECT_EQ(WhiteAlpha(128), 0x80FFFFFFu);
  EXPECT_EQ(ColorRGB(0x123456, 0x7F), 0x7F123456u);
  // Each channel saturates on its own: 0x80 + 0x80 and 0xF0 + 0x20 both stop at 0xFF, while 0x10 +
  // 0x10 gives 0x20.
  EXPECT_EQ(ColorAdd(0x80F00010, 0x80200010), 0xFFFF0020u);
  EXPECT_EQ(ModulateColor(0xFFFFFFFF, 0x80402010), 0x80402010u);
  // Channels multiply as fractions of full, so white leaves the other colour unchanged and two
  // halves give a quarter, 0x40.
  EXPECT_EQ(ModulateColor(0x80808080, 0x80808080), 0x40404040u);
  EXPECT_FLOAT_EQ(AngleBetween({1, 0, 0}, {0, 1, 0}), 90);
  EXPECT_EQ(Normalize(TGVec3{0.0001f, 0, 0}), (TGVec3{}));
}
