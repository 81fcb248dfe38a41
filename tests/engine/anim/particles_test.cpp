/*
 * Builds particle animations from XML text with Key and Emitter, draws each once through the
 * fixture and then steps their time, checking what the emitters spawn, where, and how fast. The
 * pool tests show slots handed out, reset on release and reused. The simple-particle tests cover
 * motion, shared envelopes and reference counts. The animated-particle tests compare a baked path
 * with the plain envelopes. The expression-emitter tests cover sampled paths, their bounds,
 * pooling and formula errors reported while loading.
 */
#include "engine/anim/particles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "anim_fixture.h"
#include "engine/anim/particle_emitter.h"
#include "engine/core/random.h"

namespace {

// Makes a one-term sequence element: Key("Density", "100") gives <Density><Term T="0"
// Value="100"/></Density>.
std::string Key(const std::string& name, const std::string& value) {
  return "<" + name + R"(><Term T="0" Value=")" + value + R"("/></)" + name + ">";
}

// Wraps the keys in a single SimpleParticleEmitter channel of an 800 by 600 animation whose origin
// is at 0, 0.
std::string Emitter(const std::string& keys) {
  return R"(<Animation OriginX="0" OriginY="0" Width="800" Height="600">)"
         R"(<Channel ClassId="SimpleParticleEmitter" Visible="True">)" +
         keys + "</Channel></Animation>";
}

// Straight, steady particles: no spread, no gravity, one particle per 16 ms step.
const std::string kSteady = Key("Density", "62.5") + Key("DirectionRange", "0") +
                            Key("VelocityRange", "0") + Key("Velocity", "100") +
                            Key("GravityForce", "0") + Key("StartAngleRange", "0") +
                            Key("ParticleLifeTimeRange", "0");

// Adds typed access to the emitter channel and a framed draw to the AnimTest helpers.
class Particles : public AnimTest {
 protected:
  // Emitter puts exactly one channel in the animation, so channel 0 is the emitter for animations
  // built that way.
  TGSimpleParticleEmitter* EmitterOf(TGAnimation& a) {
    return static_cast<TGSimpleParticleEmitter*>(a.Channel(0));
  }
  // Draws the animation with the world moved by (dx, dy), as a parent would.
  void Draw(TGAnimation& a, float dx = 0, float dy = 0) {
    Device().BeginFrame();
    {
      // The guard's block closes before EndFrame, so the pushed world state is popped inside the
      // frame and the translation affects only this render.
      TGStateGuard guard(smWorld);
      Device().Translate({dx, dy, 0});
      a.Render();
    }
    Device().EndFrame();
  }
};

}  // namespace

TEST(ParticlePool, EverySlotIsHandedOutTheOneGivenLastIncluded) {
  {
    TGAnimatedParticlesPool pool(1);
    TGAnimatedParticle* p = pool.Acquire();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Pooled);
    EXPECT_EQ(pool.Acquire(), nullptr);
    // Dirties the particle so the next Acquire can be seen to hand back the same slot reset.
    p->Age = 50;
    p->X->SetReal(0, 3);
    pool.Release(p);
    EXPECT_EQ(pool.Acquire(), p);
    EXPECT_EQ(p->Age, 0);
    EXPECT_EQ(p->X->Count(), 0);
  }
  {
    TGAnimatedParticlesPool pool(3);
    TGAnimatedParticle* a = pool.Acquire();
    TGAnimatedParticle* b = pool.Acquire();
    TGAnimatedParticle* c = pool.Acquire();
    EXPECT_TRUE(a && b && c && a != b && b != c && a != c);
    EXPECT_EQ(pool.Acquire(), nullptr);
    pool.Release(b);
    // Three acquired and one released leave two in use.
    EXPECT_EQ(pool.InUse(), 2);
    EXPECT_EQ(pool.Acquire(), b);
  }
  // A pool of no slots is legal and only ever answers null.
  TGAnimatedParticlesPool empty(0);
  EXPECT_EQ(empty.Acquire(), nullptr);
}

TEST_F(Particles, EmissionFollowsDensityOnlyForSmallForwardSteps) {
  auto a = FromXML(Emitter(Key("Density", "100")));
  TGSimpleParticleEmitter* e = EmitterOf(*a);
  // Time moves from 0 to 16 without a render, and nothing is emitted.
  a->SetTime(0);
  a->SetTime(16);
  EXPECT_EQ(e->Particles().Count(), 0);  // never drawn yet
  Draw(*a);
  // 16 ms at 100 per second is 1.6 particles: one is spawned and 0.6 is carried over.
  a->SetTime(32);
  EXPECT_EQ(e->Particles().Count(), 1);  // 1.6 worth
  a->SetTime(382);
  EXPECT_EQ(e->Particles().Count(), 1);  // a 350 ms step emits nothing
  a->SetTime(398);
  EXPECT_EQ(e->Particles().Count(), 3);  // 0.6 + 1.6
  a->SetTime(100);
  EXPECT_EQ(e->Particles().Count(), 3);  // nor does a rewind
  // A hidden emitter takes a small forward step without emitting.
  e->Visible = false;
  a->SetTime(116);
  EXPECT_EQ(e->Particles().Count(), 3);
}

TEST_F(Particles, AnUnboundedRateIsCapped) {
  // A density of 1e9 asks for far more per step than either cap allows; the 100 s life keeps every
  // spawned particle alive while the counts are checked.
  auto a = FromXML(Emitter(Key("Density", "1e9") + Key("ParticleLifeTime", "100")));
  TGSimpleParticleEmitter* e = EmitterOf(*a);
  Draw(*a);
  a->SetTime(16);
  EXPECT_EQ(e->Particles().Count(), TGCustomParticleEmitter::kMaxSpawnsPerUpdate);
  // Thirty-eight more 16 ms steps at the per-update cap are enough to reach the live-particle cap.
  for (int t = 32; t < 16 * 40; t += 16) a->SetTime(t);
  EXPECT_EQ(e->Particles().Count(), TGCustomParticleEmitter::kMaxLiveParticles);
  // After Reset, an infinite density emits nothing at all on a 16 ms step rather than filling up
  // to a cap.
  e->Reset();
  e->Density->Clear();
  e->Density->SetReal(0, INFINITY);
  a->SetTime(1000);
  a->SetTime(1016);
  EXPECT_EQ(e->Particles().Count(), 0);
}

TEST_F(Particles, ShapesSpawnInDeviceSpaceAndHeadOutwards) {
  struct {
    const char* keys;
    TGVec2 min, max;  // where the particle may be born
    TGVec2 velocity;  // (0, 0): radial, away from the ellipse's centre
  } cases[] = {
      {"", {110, 70}, {110, 70}, {0, 100}},
      {R"(<Inner><Term T="0" Value="True"/></Inner><Outer><Term T="0" Value="False"/></Outer>)",
       {110, 70},
       {110, 70},
       {0, -100}},
      {R"(<Shape><Term T="0" Value="1"/></Shape>)", {110, 70}, {150, 70}, {0, 100}},
      {R"(<Shape><Term T="0" Value="3"/></Shape>)", {110, 70}, {150, 100}, {0, 100}},
      {R"(<Shape><Term T="0" Value="2"/></Shape>)", {110, 70}, {150, 110}, {0, 0}},
  };
  // A fixed seed makes the random birth points and directions repeat from run to run.
  RandSeed = 7;
  for (const auto& c : cases) {
    // The box is 100, 50, 40 by 40 and the draw adds 10, 20, so in device space it spans 110..150
    // by 70..110, with the ellipse centred on 130, 90 with radius 20.
    auto a = FromXML(Emitter(kSteady + Key("X", "100") + Key("Y", "50") + Key("Width", "40") +
                             Key("Height", "40") + c.keys));
    TGSimpleParticleEmitter* e = EmitterOf(*a);
    // Shape 3 gets a height of 30, so its birth box ends at y 100 and not 110 like the ellipse's.
    if (e->Shape->GetShape(0) == 3) e->Height->SetReal(0, 30);
    Draw(*a, 10, 20);
    // Ten 16 ms steps at one particle per step give exactly ten.
    for (int t = 16; t <= 160; t += 16) a->SetTime(t);
    ASSERT_EQ(e->Particles().Count(), 10) << c.keys;
    for (int i = 0; i < 10; ++i) {
      auto* p = static_cast<TGSimpleParticle*>(e->Particles().Items(i));
      EXPECT_GE(p->P0.x, c.min.x - 1e-3) << c.keys;
      EXPECT_LE(p->P0.x, c.max.x + 1e-3) << c.keys;
      EXPECT_GE(p->P0.y, c.min.y - 1e-3) << c.keys;
      EXPECT_LE(p->P0.y, c.max.y + 1e-3) << c.keys;
      TGVec2 v = c.velocity;
      // Radial case: the birth point lies 20 px from the centre, so five times that offset is a
      // 100 px/s velocity pointing outwards.
      if (v.x == 0 && v.y == 0) {
        TGVec2 out = p->P0 - TGVec2{130, 90};
        EXPECT_NEAR(Length(out), 20, 1e-3);
        v = out * 5;
      }
      EXPECT_NEAR(p->V.x, v.x, 1e-2) << c.keys;
      EXPECT_NEAR(p->V.y, v.y, 1e-2) << c.keys;
    }
  }
}

TEST_F(Particles, NeitherInnerNorOuterSpawnsNothingButCountsDown) {
  // Only Outer is set to False here, and the test expects no particles at all.
  auto a = FromXML(Emitter(kSteady + Key("Outer", "False")));
  Draw(*a);
  for (int t = 16; t <= 160; t += 16) a->SetTime(t);
  EXPECT_EQ(EmitterOf(*a)->Particles().Count(), 0);
  EmitterOf(*a)->Outer->SetBool(0, true);
  // Once Outer is on, one 16 ms step gives one particle, not a backlog from the ten earlier steps.
  a->SetTime(176);
  EXPECT_EQ(EmitterOf(*a)->Particles().Count(), 1);
}

TEST_F(Particles, ParticlesStayWhereTheyWereBornAndLiveAtLeastATenthOfASecond) {
  WritePicture("spark.png", 4, 4);
  auto a = FromXML(
      Emitter(kSteady + Key("ParticleSample", "spark.png") + Key("ParticleLifeTime", "0.03")));
  TGSimpleParticleEmitter* e = EmitterOf(*a);
  // The particle is born while the world is moved by 300, 200.
  Draw(*a, 300, 200);
  a->SetTime(16);
  ASSERT_EQ(e->Particles().Count(), 1);
  auto* p = static_cast<TGSimpleParticle*>(e->Particles().Items(0));
  // The asked-for 0.03 s life is raised to 0.1 s.
  EXPECT_FLOAT_EQ(p->LifeTime, 0.1f);
  // Drawn from anywhere else, the particle's picture stays centred on its birthplace.
  Null().SpriteVertices.clear();
  Draw(*a, -50, 10);
  // Six vertices: the single particle's picture drawn as two triangles.
  ASSERT_EQ(Null().SpriteVertices.size(), 6u);
  // The 4 by 4 picture's corner sits half its size, and a further 0.5, before the birth point,
  // although this draw moves the world elsewhere.
  EXPECT_FLOAT_EQ(Null().SpriteVertices[2].x, 300 - 2 - 0.5f);
  EXPECT_FLOAT_EQ(Null().SpriteVertices[2].y, 200 - 2 - 0.5f);
  e->Active->SetBool(0, false);
  // The inactive emitter spawns nothing, and 0.1 s reaches the particle's life, so it is removed.
  a->Update(0.1f);
  EXPECT_EQ(e->Particles().Count(), 0);
}

TEST(SimpleParticle, MovesWithoutTheHalfAndUsesTheSharedEnvelopesAtItsNormalisedAge) {
  auto* data = new TGSimpleParticleSharedData();
  data->Alpha->SetReal(0, 0);
  data->Alpha->SetReal(1000, 1);
  data->Scaling->SetReal(0, 1);
  data->Scaling->SetReal(1000, 3);
  data->Color->SetColor(0, 0x0000FF);
  TGSimpleParticle p;
  p.SetSharedData(data);
  data->Release();  // the particle's reference keeps it
  EXPECT_EQ(data->RefCount(), 1);
  p.P0 = {10, 20};
  p.V = {100, 0};
  p.G = {0, 50};
  p.LifeTime = 2;
  p.BaseColor = 0xFF00FF00;
  p.AngleFollowsPath = true;
  // At age 1: x = 10 + 100 * 1 = 110, y = 20 + 50 * 1 * 1 = 70, and the normalised age 1/2 reads
  // the envelopes at 500 of 0..1000, so the scale is 1 + 0.5 * 2 = 2.
  p.Update(1);
  const TGMatrix& m = p.Symbol().Transform();
  EXPECT_FLOAT_EQ(m.m[3][0], 110);
  EXPECT_FLOAT_EQ(m.m[3][1], 70);  // G x age^2
  EXPECT_NEAR(std::hypot(m.m[0][0], m.m[0][1]), 2, 1e-5);
  // The path heads along (100, 100) at age 1: 45 degrees, plus 90.
  EXPECT_NEAR(std::atan2(-m.m[0][1], m.m[0][0]) * 180 / 3.14159265, -135, 1e-3);
  // Alpha 0.5 at the halfway point becomes 0x7F on the blue colour, and that is modulated with the
  // base colour.
  EXPECT_EQ(p.Symbol().Color, ModulateColor(0xFF00FF00, 0x7F0000FF));
  EXPECT_FALSE(p.IsFinished());
  // Age 2 equals the life of 2, so the particle is finished.
  p.Update(1);
  EXPECT_TRUE(p.IsFinished());
}

TEST(SimpleParticle, SharedDataTermsKeepPrivateCountedCopies) {
  TGSimpleParticleSharedDataSeq seq(nullptr, "SharedData");
  // An empty sequence answers with the default shared data.
  EXPECT_EQ(seq.GetData(0), DefaultSharedData());
  TGXMLNode node;
  node.LoadFromString(
      R"(<SharedData><Term T="0"><Alpha><Term T="0" Value="0.500"/></Alpha></Term>)"
      R"(<Term T="500"><Color><Term T="0" Value="255"/></Color></Term></SharedData>)");
  seq.LoadFromXML(nullptr, node);
  ASSERT_EQ(seq.Count(), 2);
  // Time 100 falls under the term at 0, and Scaling, which that term leaves out, reads 1.
  EXPECT_FLOAT_EQ(seq.GetData(100)->Alpha->GetReal(0), 0.5f);
  EXPECT_FLOAT_EQ(seq.GetData(100)->Scaling->GetReal(0), 1);
  EXPECT_EQ(seq.GetData(600)->Color->GetColor(0), 255u);
  std::unique_ptr<TGXMLNode> saved(seq.SaveToXML());
  // Saving gives back the same tree that was loaded.
  EXPECT_TRUE(saved->SameTree(node));

  TGSimpleParticle p;
  p.SetSharedData(seq.GetData(0));
  TGSimpleParticleSharedData* held = seq.GetData(0);
  // Two references: the sequence's and the particle's.
  EXPECT_EQ(held->RefCount(), 2);
  seq.SetValue(0, TGVariant::Object(held));  // the same object: nothing changes
  EXPECT_EQ(seq.GetData(0), held);
  TGSimpleParticleSharedDataSeq copy(nullptr, "SharedData");
  copy.Assign(&seq);
  // Assign gives the copy its own objects with the same values.
  EXPECT_NE(copy.GetData(0), held);
  EXPECT_FLOAT_EQ(copy.GetData(0)->Alpha->GetReal(0), 0.5f);
  seq.Clear();
  // Clearing the sequence drops only its own reference; the particle's data stays readable.
  EXPECT_EQ(held->RefCount(), 1);  // the particle's
  EXPECT_FLOAT_EQ(p.SharedData()->Alpha->GetReal(0), 0.5f);
}

TEST_F(Particles, ParticlesFlyOnWhenTheirAnimationIsReplacedAndClonesStartEmpty) {
  WriteFile("fountain.ani", Emitter(kSteady));
  TGAnimation* shared = Load("fountain.ani");
  TGSymbol symbol;
  symbol.SetGraphic(shared);
  auto* a = static_cast<TGAnimation*>(symbol.Instance());
  Draw(*a);
  // Five 16 ms updates of the symbol emit five particles.
  for (int i = 0; i < 5; ++i) symbol.Update(0.016f);
  ASSERT_EQ(EmitterOf(*a)->Particles().Count(), 5);
  auto clone = std::unique_ptr<TGAnimation>(static_cast<TGAnimation*>(a->Clone(nullptr)));
  // The clone is neither rendered nor holding any of the five particles.
  EXPECT_EQ(EmitterOf(*clone)->Particles().Count(), 0);
  EXPECT_FALSE(EmitterOf(*clone)->Rendered());

  // Removing the graphic leaves the five particles flying on under the symbol.
  symbol.SetGraphic(nullptr);
  EXPECT_EQ(symbol.Particles()->Count(), 5);
  symbol.Update(0.5f);
  EXPECT_EQ(symbol.Particles()->Count(), 5);  // ten seconds to live
  EXPECT_EQ(ParticleManager().CurrentSystem(), nullptr);
}

TEST(AnimatedParticle, ThePackedPathReadsAsTheEnvelopesDo) {
  TGAnimatedParticle packed, plain;
  for (TGAnimatedParticle* p : {&packed, &plain}) {
    p->LifeTime = 300;
    p->BaseColor = 0xFFFFFFFF;
    const int32_t times[] = {10, 100, 200, 250};
    for (int k = 0; k < 4; ++k) {
      float f = static_cast<float>(k);
      int32_t t = times[k];
      p->X->SetReal(t, 10 * f);
      p->Y->SetReal(t, -5 * f * f);
      p->Angle->SetReal(t, 30 * f);
      p->ScaleX->SetReal(t, 1 + f);
      p->ScaleY->SetReal(t, 1);
      p->Alpha->SetReal(t, 1 - f / 4);
      p->Red->SetReal(t, 0.25f * f);
      p->Green->SetReal(t, 1);
      p->Blue->SetReal(t, 0.5f);
    }
  }
  // Only one of the two is baked; both then get the same updates and must give the same transform
  // and colour at every age.
  packed.Bake();
  // Before the first key, between keys, on keys and past the last; the age carries the part
  // of a millisecond each frame leaves over (90 frames of 1/90 s make 1000 ms).
  const float steps[] = {0.005f, 0.02f, 0.0333f, 0.1f, 0.0111f, 0.05f, 0.2f};
  for (float dt : steps) {
    packed.Update(dt);
    plain.Update(dt);
    ASSERT_EQ(packed.Age, plain.Age);
    EXPECT_TRUE(packed.Symbol().Transform() == plain.Symbol().Transform()) << packed.Age;
    EXPECT_EQ(packed.Symbol().Color, plain.Symbol().Color) << packed.Age;
  }
  EXPECT_TRUE(packed.IsFinished());
  TGAnimatedParticle ticking;
  // Each 1/90 s is about 11.1 ms, and cutting every step to whole milliseconds would stop at 990;
  // the carried fraction makes it exactly 1000.
  for (int i = 0; i < 90; ++i) ticking.Update(1.0f / 90);
  EXPECT_EQ(ticking.Age, 1000);
}

namespace {

// One ParticleEmitter channel at 400, 300; 62.5 per second is one particle per 16 ms step, with no
// spread in life.
std::string ExpressionEmitter(const std::string& keys) {
  return R"(<Animation OriginX="0" OriginY="0" Width="800" Height="600">)"
         R"(<Channel ClassId="ParticleEmitter" Visible="True">)" +
         Key("X", "400") + Key("Y", "300") + Key("Density", "62.5") +
         Key("ParticleLifeTimeRange", "0") + keys + "</Channel></Animation>";
}

}  // namespace

// Hides the Particles accessor with one that casts to the expression emitter.
class ExpressionParticles : public Particles {
 protected:
  TGParticleEmitter* EmitterOf(TGAnimation& a) {
    return static_cast<TGParticleEmitter*>(a.Channel(0));
  }
  TGAnimatedParticle* Spawned(TGAnimation& a, int i) {
    return static_cast<TGAnimatedParticle*>(EmitterOf(a)->Particles().Items(i));
  }
  // Draws once, then steps 16 ms at a time: one particle per step.
  void Emit(TGAnimation& a, int particles) {
    Draw(a);
    for (int k = 1; k <= particles; ++k) a.SetTime(16 * k);
  }
};

TEST_F(ExpressionParticles, TheDefaultsRiseAt200AndFallBackUnderTheirWeight) {
  RandSeed = 3;
  auto a = FromXML(ExpressionEmitter(Key("ParticleLifeTime", "2")));
  Emit(*a, 2);
  ASSERT_EQ(EmitterOf(*a)->Particles().Count(), 2);
  TGAnimatedParticle* p = Spawned(*a, 0);
  EXPECT_EQ(p->LifeTime, 2000);
  // The term at 0 has one 100 ms step applied: 200 px/s, mostly up, and the weight's
  // 10 px/s down.
  float dx = p->X->GetReal(0) - 400, dy = p->Y->GetReal(0) - 300;
  // 200 px/s for 0.1 s is 20 px, and the weight adds 1 px down, so taking 1 from dy leaves a 20 px
  // offset.
  EXPECT_NEAR(std::hypot(dx, dy - 1), 20, 1e-3);
  EXPECT_LT(dy, -14);
  float previous = p->Y->GetReal(0) - 300, rises = 0;
  for (int t = 100; t <= 2000; t += 100) {
    float step = p->Y->GetReal(t) - p->Y->GetReal(t - 100);
    EXPECT_GT(step, previous) << t;  // slowing down, then falling
    previous = step;
    // Counts the steps that still move up (negative y); more than five must do so before the fall.
    rises += step < 0;
  }
  EXPECT_GT(rises, 5);
  EXPECT_GT(previous, 0);
  // Scale rises to 1 over the first half; alpha fades out.
  EXPECT_FLOAT_EQ(p->ScaleX->GetReal(0), 0);
  EXPECT_FLOAT_EQ(p->ScaleX->GetReal(1000), 1);
  EXPECT_FLOAT_EQ(p->Alpha->GetReal(2000), 0);
  // Each particle draws its own direction once: the other particle flies elsewhere.
  EXPECT_NE(Spawned(*a, 1)->X->GetReal(2000), p->X->GetReal(2000));
}

TEST_F(ExpressionParticles, SamplesFollowTheModellingStepAndEndOnTheLifeTime) {
  auto a = FromXML(ExpressionEmitter(Key("ParticleLifeTime", "0.25") +
                                     Key("ParticleDirection", "-90") + Key("ParticleWeight", "0") +
                                     Key("ParticleVelocity", "RandU[150, 50]") +
                                     Key("ParticleScale", "1") + Key("ParticleAspectRatio", "2")));
  Emit(*a, 2);
  for (int i = 0; i < 2; ++i) {
    TGAnimatedParticle* p = Spawned(*a, i);
    ASSERT_EQ(p->X->Count(), 4);
    const int32_t times[] = {0, 100, 200, 250};
    // Samples every 100 ms, with a final one on the 250 ms life.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p->X->GetTerm(k).T, times[k]);
    // One speed per particle, the same at every sample; the last step is 50 ms long.
    float speed = (p->X->GetReal(100) - p->X->GetReal(0)) * 10;
    EXPECT_NEAR(p->X->GetReal(0) - 400, speed * 0.1f, 1e-3);
    EXPECT_NEAR(p->X->GetReal(200) - p->X->GetReal(100), speed * 0.1f, 1e-3);
    EXPECT_NEAR(p->X->GetReal(250) - p->X->GetReal(200), speed * 0.05f, 1e-3);
    EXPECT_GE(speed, 100);
    EXPECT_LT(speed, 200);
    // Scale 1 with aspect ratio 2 gives 1 * 2 across and 1 / 2 down.
    EXPECT_FLOAT_EQ(p->ScaleX->GetReal(0), 2);
    EXPECT_FLOAT_EQ(p->ScaleY->GetReal(0), 0.5f);
  }
  EXPECT_NE(Spawned(*a, 0)->X->GetReal(250), Spawned(*a, 1)->X->GetReal(250));
}

TEST_F(ExpressionParticles, ATooSmallStepOrATooLongLifeStaysBounded) {
  struct {
    const char* step;
    const char* life;
    int fewest, most;
  } cases[] = {{"0", "0.1", 101, 101},
               {"-5", "0.1", 101, 101},
               {"1", "1000", 4000, TGParticleEmitter::kMaxSamples + 1}};
  for (const auto& c : cases) {
    auto a =
        FromXML(ExpressionEmitter(Key("ModellingStep", c.step) + Key("ParticleLifeTime", c.life)));
    Emit(*a, 1);
    TGAnimatedParticle* p = Spawned(*a, 0);
    EXPECT_GE(p->X->Count(), c.fewest) << c.step << " " << c.life;
    EXPECT_LE(p->X->Count(), c.most) << c.step << " " << c.life;
    // Whatever the step, the last sample falls on the life.
    EXPECT_EQ(p->X->GetTerm(p->X->Count() - 1).T, p->LifeTime);
  }
}

TEST_F(ExpressionParticles, ThePictureTurnsTheShortWayRoundAFullCircle) {
  // The direction turns twice round the circle over the life: the picture's angle must
  // follow it a little at a time, never swinging back by a whole turn.
  auto a =
      FromXML(ExpressionEmitter(Key("ParticleLifeTime", "1") + Key("ParticleDirection", "T*720") +
                                Key("ParticleWeight", "0") + Key("ModellingStep", "10")));
  Emit(*a, 1);
  TGAnimatedParticle* p = Spawned(*a, 0);
  // A 10 ms step over 1 s gives 101 samples.
  ASSERT_EQ(p->Angle->Count(), 101);
  for (int k = 1; k < p->Angle->Count(); ++k) {
    float turn = p->Angle->GetTerm(k).Value.ToSingle() - p->Angle->GetTerm(k - 1).Value.ToSingle();
    // 720 degrees over 100 steps is 7.2 a step, so any step of 20 or more would be a swing the
    // long way round.
    EXPECT_LT(std::fabs(turn), 20) << k;
  }
  EXPECT_NEAR(p->Angle->GetReal(1000) - p->Angle->GetReal(0), 720, 10);
}

TEST_F(ExpressionParticles, PoolSlotsAreUsedFirstAndComeBack) {
  TGAnimatedParticlesPool pool(3);
  auto a = FromXML(ExpressionEmitter(Key("ParticleLifeTime", "1")));
  TGParticleEmitter* e = EmitterOf(*a);
  // Four particles and three slots: the first three come from the pool and the fourth does not.
  Emit(*a, 4);
  ASSERT_EQ(e->Particles().Count(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Spawned(*a, i)->Pooled);
  EXPECT_FALSE(Spawned(*a, 3)->Pooled);
  EXPECT_EQ(pool.InUse(), 3);
  // The first one finishes: its slot is free, and the next particle takes it.
  e->Active->SetBool(0, false);
  // Age 990 of a 1000 ms life plus 20 ms finishes the first particle, and the inactive emitter
  // spawns no replacement.
  Spawned(*a, 0)->Age = 990;
  e->Advance(0.02f);
  EXPECT_EQ(e->Particles().Count(), 3);
  EXPECT_EQ(pool.InUse(), 2);
  e->Active->SetBool(0, true);
  // From 64 ms, one more 16 ms step spawns a particle into the freed slot.
  a->SetTime(80);
  EXPECT_EQ(pool.InUse(), 3);
  // Reset gives every pooled particle back at once; they can be handed out again.
  e->Reset();
  EXPECT_EQ(e->Particles().Count(), 0);
  EXPECT_EQ(pool.InUse(), 0);
  EXPECT_NE(pool.Acquire(), nullptr);
}

TEST_F(ExpressionParticles, FormulasThatDoNotCompileFailOnLoad) {
  WriteFile("bad.ani", ExpressionEmitter(R"(<ParticleAlpha><Term T="0" Value="1"/>)"
                                         R"(<Term T="500" Value="sin[1]"/></ParticleAlpha>)"));
  Library().Get("bad.ani");
  // The failing formula is in the second term, and the message names the file, the channel and the
  // term that hold it.
  ASSERT_EQ(loadErrors_.size(), 1u);
  EXPECT_EQ(loadErrors_[0],
            "bad.ani: Channel 1 of \"bad.ani\": Term 2 of \"ParticleAlpha\": Function \"sin\" "
            "does not require parameters");
}
