/*
 * Tests TGGraphic's placing matrix, the device state DrawEx sets and restores, strict hit testing,
 * and how TGGraphicCollection updates, removes, owns and clones its items. Probe is a graphic
 * whose Render records the world, colour and blending it sees. It can also draw a nested Probe or
 * throw, so the tests can check colour composition and restoration after a failure.
 */
#include "engine/gfx/graphic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/error.h"
#include "null_device_fixture.h"

namespace {

// Records the world matrix and colour it was rendered with.
class Probe : public TGGraphic {
 public:
  using TGGraphic::TGGraphic;
  // Returning a Probe lets cloning through AssignTo produce Probes, which the clone test checks
  // with dynamic_cast.
  TGClonableObject* Create(TGObject* owner) const override { return new Probe(owner); }
  // The state is recorded before the nested draw and before the throw, so it reflects what DrawEx
  // set even when rendering fails.
  void Render() override {
    world = GraphicsDevice()->GetWorld();
    color = GraphicsDevice()->Color();
    blending = GraphicsDevice()->Blending();
    ++renders;
    if (nested) nested->DrawEx(0x80FFFFFF, blKeep, 0, 0, 0, 0, 0, 1, 1, tfKeep);
    if (fail) throw EngineError("render failed");
  }
  void Update(float) override { ++updates; }
  bool IsFinished() override { return finished; }
  TGMatrix world;
  TGColor color = 0;
  TGBlending blending = 0;
  int renders = 0, updates = 0;
  bool finished = false, fail = false;
  Probe* nested = nullptr;
};

TGVec3 Apply(const TGMatrix& m, float x, float y) {
  return TransformPoint(m, {x, y, 0});
}

void ExpectNear(TGVec3 a, TGVec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
}

}  // namespace

using Graphic = NullDeviceTest;

// Each case maps a local point through DrawMatrix to the screen. The pivot of 0.5 over 3 pixels is
// pixel 1, so local (0,0) lands at (99,49). At scale 2, (2,1) is one unit right of the pivot and
// so lands two right, at 102. At 90 degrees and scale 2, (1,2) is one unit below the pivot and so
// lands two to its left, at (98,50).
TEST_F(Graphic, DrawMatrixPlacesThePivotAndTurnsClockwise) {
  Probe g;
  g.SetSize({3, 3, 0});
  struct Case {
    float x, y, pivot, angle, scale;
    TGVec3 local, screen;
  } cases[] = {
      // Pivot 0.5 of 3 pixels is pixel 1, not 1.5.
      {100, 50, 0.5f, 0, 1, {1, 1, 0}, {100, 50, 0}},
      {100, 50, 0.5f, 0, 1, {0, 0, 0}, {99, 49, 0}},
      {100, 50, 0.5f, 0, 2, {2, 1, 0}, {102, 50, 0}},
      // Tiny angles take the straight path.
      {100, 50, 0.5f, 0.0005f, 1, {2, 1, 0}, {101, 50, 0}},
      // A quarter turn clockwise: one unit right of the pivot lands one unit below.
      {100, 50, 0.5f, 90, 1, {2, 1, 0}, {100, 51, 0}},
      {100, 50, 0.5f, 90, 2, {1, 2, 0}, {98, 50, 0}},
      {10, 10, 0, 0, 1, {0, 0, 0}, {10, 10, 0}},
  };
  for (const Case& c : cases) {
    TGMatrix m = g.DrawMatrix(c.x, c.y, c.pivot, c.pivot, c.angle, c.scale, c.scale);
    ExpectNear(Apply(m, c.local.x, c.local.y), c.screen);
  }
  Probe empty;  // zero size draws with its pivot at the origin
  ExpectNear(Apply(empty.DrawMatrix(5, 6, 0.5f, 0.5f, 0, 1, 1), 0, 0), {5, 6, 0});
}

// DrawEx composes with the current world, so a translation of 1000 plus position 5 gives 1005.
// Inside Render the given blending and colour apply, and afterwards the defaults and an empty
// stack are back.
TEST_F(Graphic, DrawExComposesWithTheWorldAndRestoresTheDevice) {
  Probe g;
  g.SetSize({10, 10, 0});
  Device().Translate({1000, 0, 0});
  g.DrawEx(0x80FFFFFF, blAdditive, 5, 5, 0, 0, 0, 1, 1, tfPoint);
  ExpectNear(Apply(g.world, 0, 0), {1005, 5, 0});
  EXPECT_EQ(g.blending, blAdditive);
  EXPECT_EQ(g.color, 0x80FFFFFFu);
  EXPECT_EQ(Device().Blending(), blAlpha);
  EXPECT_EQ(Device().Color(), 0xFFFFFFFFu);
  EXPECT_EQ(Device().TextureFilter(0), tfLinear);
  EXPECT_EQ(Device().StackDepth(), 0);

  Probe inner;
  g.nested = &inner;
  g.DrawEx(0x80FFFFFF, blKeep, 0, 0, 0, 0, 0, 1, 1, tfKeep);
  // A nested draw modulates the outer colour: alpha 0x80 times 0x80 divided by 255 gives 64.
  EXPECT_EQ(inner.color >> 24, 64u);  // 128 * 128 div 255

  // Even when Render throws, DrawEx pops what it pushed and restores blending and colour.
  g.fail = true;
  EXPECT_THROW(g.DrawEx(0xFF000000, blMultiply, 0, 0, 0, 0, 0, 1, 1, tfPoint), EGException);
  EXPECT_EQ(Device().StackDepth(), 0);
  EXPECT_EQ(Device().Blending(), blAlpha);
  EXPECT_EQ(Device().Color(), 0xFFFFFFFFu);
}

// Edges do not count. With origin 10 and size 5, x = 10 and x = 15 miss while 14.9 hits. A graphic
// of zero size never hits.
TEST_F(Graphic, HitTestIsStrictlyInside) {
  Probe g;
  g.Origin = {10, 20, 0};
  g.SetSize({5, 5, 0});
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{12, 22, true},  {10, 22, false},      {12, 20, false},
               {15, 22, false}, {14.9f, 24.9f, true}, {9, 22, false}};
  for (const Case& c : cases) EXPECT_EQ(g.HitTestPoint({c.x, c.y}), c.hit) << c.x << "," << c.y;
  Probe zero;
  EXPECT_FALSE(zero.HitTestPoint({0, 0}));
}

// Finished items stay while RemoveFinished is false. When it is true, the update pass still
// updates them (foreign reaches 3) and then drops them. Only the item the collection owns is
// freed.
TEST_F(Graphic, CollectionUpdatesRemovesFinishedAndRespectsOwnership) {
  TGGraphicCollection c;
  auto* owned = new Probe(&c);
  Probe foreign;
  c.Add(owned);
  c.Add(&foreign);
  c.Render();
  EXPECT_EQ(owned->renders, 1);
  owned->finished = foreign.finished = true;
  c.RemoveFinished = false;
  c.Update(0.1f);
  c.Update(0.1f);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(foreign.updates, 2);
  c.RemoveFinished = true;
  c.Update(0.1f);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.ChildCount(), 0);   // the owned one was freed
  EXPECT_EQ(foreign.updates, 3);  // the foreign one lives on

  // Deleting an item elsewhere takes it out of the collection's list.
  auto* gone = new Probe();
  c.Add(gone);
  delete gone;  // freed elsewhere: it leaves the list
  EXPECT_EQ(c.Count(), 0);
}

// AssignTo replaces the target's existing item with a clone of each child that the target owns,
// and copies Origin.
TEST_F(Graphic, CollectionCloneCopiesChildrenOwnedByTheTarget) {
  TGGraphicCollection source;
  auto* child = new Probe(&source);
  child->SetSize({4, 2, 0});
  source.Add(child);
  source.Origin = {1, 2, 3};
  TGGraphicCollection target;
  target.Add(new Probe(&target));
  source.AssignTo(&target);
  ASSERT_EQ(target.Count(), 1);
  EXPECT_NE(target.Items(0), child);
  EXPECT_EQ(target.Items(0)->Owner(), &target);
  EXPECT_EQ(target.Items(0)->Size(), (TGVec3{4, 2, 0}));
  EXPECT_EQ(target.Origin, (TGVec3{1, 2, 3}));
  EXPECT_NE(dynamic_cast<Probe*>(target.Items(0)), nullptr);
}
