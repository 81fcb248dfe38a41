/*
 * Tests particle systems over the recording device. When a system is deleted, its particles move
 * to the system made current by a scope; with none, pooled particles go back to their pool and the
 * rest are freed. Finished particles leave on Update. A symbol keeps the particles of the instance
 * it replaces, draws them with an identity world and advances them only when enabled.
 */
#include "engine/gfx/particle_system.h"

#include <gtest/gtest.h>

#include "engine/gfx/sprite.h"
#include "null_device_fixture.h"

namespace {

// A particle that lives for a number of seconds and records where it was drawn.
class Spark : public TGParticle {
 public:
  // IsFinished turns true once the summed dt reaches life; life 0.25 ends after one Update(0.3).
  explicit Spark(TGObject* owner = nullptr, float life = 1) : TGParticle(owner), life_(life) {}
  TGClonableObject* Create(TGObject* owner) const override { return new Spark(owner); }
  void Update(float dt) override { age_ += dt; }
  bool IsFinished() override { return age_ >= life_; }
  void Render() override { drawnWith = GraphicsDevice()->GetWorld(); }
  // Counts returns and drops the owner, so the test can tell a pooled particle was handed back,
  // not deleted.
  void ReturnToPool() override {
    ++returned;
    SetOwner(nullptr);
  }
  TGMatrix drawnWith;
  int returned = 0;

 private:
  float age_ = 0, life_;
};

// A graphic whose every copy has one live particle of its own, as an animation with an
// emitter has.
class Sparkler : public TGGraphic {
 public:
  explicit Sparkler(TGObject* owner = nullptr)
      : TGGraphic(owner), system_(new TGParticleSystem(this)) {}
  TGClonableObject* Create(TGObject* owner) const override { return new Sparkler(owner); }
  void AssignTo(TGObject* target) const override {
    auto* t = AssignTarget<Sparkler>(target);
    TGGraphic::AssignTo(t);
    // Each copy gets a 0.5-second Spark in its own system, so the instance a symbol clones carries
    // one live particle.
    t->system_->Add(new Spark(t->system_, 0.5f));
  }

 private:
  TGParticleSystem* system_;
};

using ParticleSystems = NullDeviceTest;

}  // namespace

TEST_F(ParticleSystems, ParticlesFlyOnInTheCurrentSystemOrGoBackToTheirPool) {
  int live = TGParticle::LiveCount();
  auto heir = std::make_unique<TGParticleSystem>();
  auto* dying = new TGParticleSystem();
  dying->Add(new Spark(dying));
  auto* pooled = new Spark(nullptr);
  pooled->Pooled = true;
  pooled->SetOwner(dying);
  dying->Add(pooled);
  {
    // While the scope lives, heir is the current system, so deleting dying moves both sparks,
    // pooled one included, into heir.
    TGParticleSystemScope scope(heir.get());
    delete dying;
  }
  ASSERT_EQ(heir->Count(), 2);
  EXPECT_EQ(heir->Items(0)->Owner(), heir.get());
  EXPECT_EQ(TGParticle::LiveCount(), live + 2);
  EXPECT_EQ(ParticleManager().CurrentSystem(), nullptr);

  // With no current system the pooled particle goes back to its pool, the other is freed.
  heir.reset();
  // With no current system, the pooled spark is returned once and the other freed, so the live
  // count falls by one.
  EXPECT_EQ(pooled->returned, 1);
  EXPECT_EQ(pooled->Owner(), nullptr);
  EXPECT_EQ(TGParticle::LiveCount(), live + 1);
  delete pooled;

  TGParticleSystem empty;
  EXPECT_TRUE(empty.IsFinished());
}

TEST_F(ParticleSystems, FinishedParticlesLeaveAndPooledOnesAreNotFreed) {
  TGParticleSystem system;
  auto* shortLived = new Spark(&system, 0.25f);
  Spark pooled(nullptr, 0.25f);
  pooled.Pooled = true;
  pooled.SetOwner(&system);
  system.Add(shortLived);
  system.Add(&pooled);
  system.Add(new Spark(&system, 1));
  // 0.3 passes the 0.25 life of two sparks and leaves the one-second spark; Update(1) takes it to
  // 1.3, so it finishes too.
  system.Update(0.3f);
  EXPECT_EQ(system.Count(), 1);
  EXPECT_EQ(pooled.returned, 1);
  EXPECT_FALSE(system.IsFinished());
  system.Update(1);
  EXPECT_TRUE(system.IsFinished());
}

TEST_F(ParticleSystems, ASymbolCatchesTheParticlesOfTheInstanceItReplaces) {
  Device().Initialize(800, 600, false, false);
  Sparkler sparkler;
  TGSymbol symbol;
  symbol.SetGraphic(&sparkler);
  // Clearing the graphic replaces the instance, whose 0.5-second spark the symbol keeps.
  symbol.SetGraphic(nullptr);
  ASSERT_EQ(symbol.Particles()->Count(), 1);
  auto* spark = static_cast<Spark*>(symbol.Particles()->Items(0));

  // Particles are drawn in device space, whatever the caller's world is.
  symbol.SetPlacement(100, 50, 0, 0, 0, 1, 1);
  Device().Translate({30, 40, 0});
  symbol.Render();
  // Identity despite placement (100, 50) and the caller's (30, 40) translation, which is then
  // restored.
  EXPECT_TRUE(spark->drawnWith == TGMatrix::Identity());
  EXPECT_EQ(Device().GetWorld().m[3][0], 30);

  symbol.ParticlesEnabled = false;
  // Disabled, Update(1) leaves the 0.5-second spark alive; enabled, it finishes and leaves.
  symbol.Update(1);
  EXPECT_EQ(symbol.Particles()->Count(), 1);
  symbol.ParticlesEnabled = true;
  symbol.Update(1);
  EXPECT_EQ(symbol.Particles()->Count(), 0);
}
