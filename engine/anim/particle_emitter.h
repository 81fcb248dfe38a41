// Particle emitters: movie channels with a shape (point, line, ellipse or rectangle) that
// spawn particles at a keyed rate while active.
//
// Particles live in device space: an emitter spawns at its shape carried through its movie
// matrix and the world transform it was last drawn under, so moving the animation leaves
// earlier particles where they were born. An emitter emits nothing until it has been drawn.
// However large a rate a file asks for, one update spawns at most kMaxSpawnsPerUpdate and an
// emitter keeps at most kMaxLiveParticles.
#pragma once

#include "engine/anim/channel.h"
#include "engine/anim/math_script.h"
#include "engine/anim/particles.h"

class TGCustomParticleEmitter : public TGMovie {
 public:
  static constexpr int kMaxSpawnsPerUpdate = 1000;
  static constexpr int kMaxLiveParticles = 10000;

  explicit TGCustomParticleEmitter(TGObject* owner = nullptr);

  // Drops every particle (pooled ones go back to the pool).
  void Reset() override { system_->Clear(); }
  // Point: nothing; line: Width by 0; ellipse and rectangle: Width by Height.
  TGVec3 GetSize(int32_t t) const override;
  // The debug display and shape outline, then the particles; captures the world transform.
  void Render() override;
  // Emission: Density particles a second while active, visible and drawn once. A step of
  // time outside 0..0.2 s (a jump, a rewind, a stall) emits nothing.
  void Update() override;
  // Ages the particles.
  void Advance(float deltaTime) override { system_->Update(deltaTime); }

  // A particle at (x, y) heading `angle` degrees, or none.
  virtual TGParticle* CreateParticle(float x, float y, float angle, float p0, float p1,
                                     float lifeTime) = 0;

  TGParticleSystem& Particles() const { return *system_; }
  bool Rendered() const { return rendered_; }

  TGBoolSeq* Active;
  TGBoolSeq* Inner;
  TGBoolSeq* Outer;
  TGParticleEmitterShapeSeq* Shape;
  TGRealEnv* Width;
  TGRealEnv* Height;
  TGRealEnv* Density;
  TGResourceSeq* ParticleSample;
  TGRealEnv* ParticleLifeTime;
  TGRealEnv* ParticleLifeTimeRange;
  TGRealEnv* ParticleP0;
  TGRealEnv* ParticleP1;

 protected:
  // Colour (Alpha over Color, added channel by channel), blending, filter and picture of a
  // new particle's symbol, from the emitter's keys at Time.
  void DressParticle(TGSymbol& symbol, TGColor& baseColor) const;

 private:
  void Spawn();
  void RenderShape();

  TGParticleSystem* system_;
  TGMatrix world_ = TGMatrix::Identity();
  bool rendered_ = false;
  float accumulator_ = 0;
  int32_t lastUpdate_ = 0;
};

// Particles whose motion, size, turn and colour are formulas, worked out for the particle's
// whole life when it is born: every "ModellingStep" ms the formulas are evaluated with the
// random generator set back to where it stood at the birth, so each particle draws its own
// random numbers once, and the results become its envelopes. Particles come from the pool
// while it has free slots.
class TGParticleEmitter : public TGCustomParticleEmitter, public TGMathExecutor {
 public:
  // A particle's path has at most this many samples; longer lives take longer steps.
  static constexpr int kMaxSamples = 4096;

  explicit TGParticleEmitter(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGParticleEmitter(owner); }
  std::string_view ClassId() const override { return "ParticleEmitter"; }

  // The channel's keys; every formula term must compile, so a typing slip in a file fails
  // when it loads.
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  // Gives each formula its text at Time (a text that does not compile raises its error),
  // then emits.
  void Update() override;
  TGParticle* CreateParticle(float x, float y, float angle, float p0, float p1,
                             float lifeTime) override;
  // "T" (the sample time over the life time), "X", "Y", "MotionAngle", "P0", "P1" of the
  // particle being modelled, and "Env", "RandU", "RandG".
  bool MathValue(TGMathName name, std::span<const double> params, double& result) override;

  TGIntegerSeq* ModellingStep;
  TGStringSeq* ParticleVelocity;
  TGStringSeq* ParticleDirection;
  TGStringSeq* ParticleAngle;
  TGStringSeq* ParticleWeight;
  TGStringSeq* ParticleScale;
  TGStringSeq* ParticleAspectRatio;
  TGStringSeq* ParticleAlpha;
  TGStringSeq* ParticleRed;
  TGStringSeq* ParticleGreen;
  TGStringSeq* ParticleBlue;

 private:
  enum Formula {
    fVelocity,
    fDirection,
    fAngle,
    fWeight,
    fScale,
    fAspect,
    fAlpha,
    fRed,
    fGreen,
    fBlue,
    kFormulas
  };
  TGStringSeq* formulaSeqs_[kFormulas];
  TGMathScript* scripts_[kFormulas];
  // The particle being modelled.
  float currentX_ = 0, currentY_ = 0, p0_ = 0, p1_ = 0, motionAngle_ = 0;
  int32_t sampleTime_ = 0, lifeTime_ = 0;
};

class TGSimpleParticleEmitter : public TGCustomParticleEmitter {
 public:
  explicit TGSimpleParticleEmitter(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override {
    return new TGSimpleParticleEmitter(owner);
  }
  std::string_view ClassId() const override { return "SimpleParticleEmitter"; }

  // A particle with a random direction, speed and start angle around the keyed ones.
  TGParticle* CreateParticle(float x, float y, float angle, float p0, float p1,
                             float lifeTime) override;

  TGRealEnv* DirectionRange;
  TGRealEnv* RotationSpeed;
  TGRealEnv* VelocityRange;
  TGRealEnv* Velocity;
  TGRealEnv* GravityForce;
  TGRealEnv* Scale;
  TGRealEnv* StartAngleRange;
  TGRealEnv* StartAngle;
  TGRealEnv* GravityDir;
  TGBoolSeq* AngleFollowsPath;
  TGSimpleParticleSharedDataSeq* SharedData;
};
