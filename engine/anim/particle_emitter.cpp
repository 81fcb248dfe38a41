/*
 * Spawns particles from an emitter shape and builds their motion. TGCustomParticleEmitter turns
 * its Density rate into spawns in Update, picks a point and direction on the shape in Spawn, and
 * hands them to CreateParticle, which each emitter kind implements. Render captures the world
 * matrix that Spawn uses and enables spawning, so nothing spawns before the first render.
 * TGParticleEmitter samples ten formulas over a particle's life into keyed tracks, acting as the
 * executor that answers the engine names. TGSimpleParticleEmitter instead draws fixed random
 * values from its envelopes.
 */
#include "engine/anim/particle_emitter.h"

#include <cmath>
#include <numbers>

#include "engine/core/random.h"
#include "engine/gfx/graphics_device.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Uniform in [centre - spread, centre + spread) from the shared generator.
float Around(float centre, float spread) {
  return static_cast<float>(centre - spread + RandomReal() * 2.0 * spread);
}

TGVec2 Transform(const TGMatrix& m, TGVec2 p) {
  TGVec3 r = TransformPoint(m, {p.x, p.y, 0});
  return {r.x, r.y};
}

// The longest life a particle may have: its age in milliseconds must fit the clock.
constexpr float kMaxLifeTime = 1.0e6f;

}  // namespace

TGCustomParticleEmitter::TGCustomParticleEmitter(TGObject* owner)
    : TGMovie(owner),
      Active(AddSequence<TGBoolSeq>("Active", true)),
      Inner(AddSequence<TGBoolSeq>("Inner", false)),
      Outer(AddSequence<TGBoolSeq>("Outer", true)),
      Shape(AddSequence<TGParticleEmitterShapeSeq>("Shape", 0)),
      Width(AddSequence<TGRealEnv>("Width", 200.0f)),
      Height(AddSequence<TGRealEnv>("Height", 200.0f)),
      Density(AddSequence<TGRealEnv>("Density", 10.0f)),
      ParticleSample(AddSequence<TGResourceSeq>("ParticleSample")),
      ParticleLifeTime(AddSequence<TGRealEnv>("ParticleLifeTime", 10.0f)),
      ParticleLifeTimeRange(AddSequence<TGRealEnv>("ParticleLifeTimeRange", 5.0f)),
      ParticleP0(AddSequence<TGRealEnv>("ParticleP0", 0.0f)),
      ParticleP1(AddSequence<TGRealEnv>("ParticleP1", 0.0f)),
      system_(new TGParticleSystem(this)) {}

// Shape 0 is a point with no size and shape 1 is a line of Width; every other shape uses both
// Width and Height.
TGVec3 TGCustomParticleEmitter::GetSize(int32_t t) const {
  switch (Shape->GetShape(t)) {
    case 0:
      return {};
    case 1:
      return {Width->GetReal(t), 0, 0};
    default:
      return {Width->GetReal(t), Height->GetReal(t), 0};
  }
}

void TGCustomParticleEmitter::Update() {
  const int32_t t = Time;
  // The difference is taken in 64 bits before scaling, so times far apart do not overflow; dt is
  // in seconds.
  float dt = static_cast<float>((static_cast<int64_t>(t) - lastUpdate_) * 0.001);
  // A backwards jump or a gap over 0.2 s spawns nothing for that interval. lastUpdate_ still moves
  // on, so a seek does not release a burst.
  if (dt >= 0 && dt <= 0.2f && rendered_ && Visible && Active->GetBool(t)) {
    // The fractional part carries over. At Density 10 and dt 0.15 the accumulator reaches 1.5, one
    // particle spawns, and 0.5 stays for the next update.
    accumulator_ += dt * Density->GetReal(t);
    // However large the rate, one update spawns a bounded number.
    if (!std::isfinite(accumulator_)) accumulator_ = 0;
    if (accumulator_ > kMaxSpawnsPerUpdate) accumulator_ = kMaxSpawnsPerUpdate;
    while (accumulator_ >= 1) {
      accumulator_ -= 1;
      Spawn();
    }
  }
  lastUpdate_ = t;
}

void TGCustomParticleEmitter::Spawn() {
  const int32_t t = Time;
  // world_ is the world matrix captured by the last Render.
  TGMatrix m = GetMatrix(t) * world_;
  float w = Width->GetReal(t), h = Height->GetReal(t);
  TGVec2 p, q;
  // p is the spawn point in shape space and q a second point whose direction from p becomes the
  // emission angle. For the point, the line and the rectangle, q is one unit further along y. For
  // the ellipse, q is radially outward, at twice the radius from the centre.
  switch (Shape->GetShape(t)) {
    case 0:
      p = {0, 0};
      q = {0, 1};
      break;
    case 1:
      p = {static_cast<float>(RandomReal()) * w, 0};
      q = p + TGVec2{0, 1};
      break;
    case 2: {
      float phi = static_cast<float>(RandomReal()) * 2 * kPi;
      float c = std::cos(phi), s = std::sin(phi);
      p = {(c + 1) * w / 2, (s + 1) * h / 2};
      q = {(2 * c + 1) * w / 2, (2 * s + 1) * h / 2};
      break;
    }
    default: {
      float r1 = static_cast<float>(RandomReal());
      float r2 = static_cast<float>(RandomReal());
      p = {r1 * w, r2 * h};
      q = p + TGVec2{0, 1};
      break;
    }
  }
  TGVec2 pt = Transform(m, p), qt = Transform(m, q);
  float angle = HeadingOf(qt.x - pt.x, qt.y - pt.y);
  bool inner = Inner->GetBool(t), outer = Outer->GetBool(t);
  // Inner alone reverses the direction, both pick either way with equal chance, and neither spawns
  // nothing.
  if (inner && !outer) angle += 180;
  if (inner && outer && Random(2) == 0) angle += 180;
  if (!inner && !outer) return;
  float life = Around(ParticleLifeTime->GetReal(t), ParticleLifeTimeRange->GetReal(t));
  // The negated comparison also replaces a NaN life with 0.1.
  if (!(life >= 0.1f)) life = 0.1f;
  if (life > kMaxLifeTime) life = kMaxLifeTime;
  // The limit is checked before CreateParticle, so nothing is sampled or acquired while the system
  // is full.
  if (system_->Count() >= kMaxLiveParticles) return;
  TGParticle* particle =
      CreateParticle(pt.x, pt.y, angle, ParticleP0->GetReal(t), ParticleP1->GetReal(t), life);
  if (!particle) return;
  particle->SetOwner(system_);
  system_->Add(particle);
  // Placed at once, so it is never drawn at the origin before its first frame.
  particle->Update(0);
}

void TGCustomParticleEmitter::DressParticle(TGSymbol& symbol, TGColor& baseColor) const {
  const int32_t t = Time;
  // The alpha envelope, as a byte, fills the top eight bits above Color's value.
  baseColor = static_cast<TGColor>(UnitByte(Alpha->GetReal(t))) << 24 | Color->GetColor(t);
  symbol.Blending = Blending->GetBlending(t);
  symbol.Filter = TextureFilter->GetFilter(t);
  // A pooled particle may still show another emitter's picture.
  symbol.SetGraphic(dynamic_cast<TGGraphic*>(ParticleSample->GetResource(t)));
}

void TGCustomParticleEmitter::Render() {
  RenderDebug();
  if (DebugFlags & dfBounds && !DrawingMask()) RenderShape();
  if (ContentSuppressed()) return;
  world_ = GraphicsDevice()->GetWorld();
  // Update spawns only once this is set.
  rendered_ = true;
  system_->Render();
}

void TGCustomParticleEmitter::RenderShape() {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGStateGuard guard(smWorld);
  device.MultiplyWorld(GetMatrix(Time));
  constexpr TGColor kOutline = 0xFF0000FF;
  float w = Width->GetReal(Time), h = Height->GetReal(Time);
  auto ellipse = [&](TGVec2 centre, float rx, float ry) {
    constexpr int kSegments = 50;
    for (int i = 0; i < kSegments; ++i) {
      float a0 = 2 * kPi * i / kSegments, a1 = 2 * kPi * (i + 1) / kSegments;
      device.DrawLine(kOutline, centre.x + rx * std::cos(a0), centre.y + ry * std::sin(a0),
                      centre.x + rx * std::cos(a1), centre.y + ry * std::sin(a1));
    }
  };
  switch (Shape->GetShape(Time)) {
    case 0:
      ellipse({0, 0}, 5, 5);
      break;
    case 1:
      device.DrawLine(kOutline, 0, 0, w, 0);
      break;
    case 2:
      ellipse({w / 2, h / 2}, w / 2, h / 2);
      break;
    default:
      device.DrawRect(kOutline, 0, 0, w, h);
      break;
  }
}

// Expression emitters.

TGParticleEmitter::TGParticleEmitter(TGObject* owner)
    : TGCustomParticleEmitter(owner),
      ModellingStep(AddSequence<TGIntegerSeq>("ModellingStep", 100)),
      ParticleVelocity(AddSequence<TGStringSeq>("ParticleVelocity", "200")),
      ParticleDirection(AddSequence<TGStringSeq>("ParticleDirection", "RandG[0, 20]-180")),
      ParticleAngle(AddSequence<TGStringSeq>("ParticleAngle", "MotionAngle")),
      ParticleWeight(AddSequence<TGStringSeq>("ParticleWeight", "100")),
      ParticleScale(AddSequence<TGStringSeq>("ParticleScale", "Env[T, 0, 1, 1]")),
      ParticleAspectRatio(AddSequence<TGStringSeq>("ParticleAspectRatio", "1")),
      ParticleAlpha(AddSequence<TGStringSeq>("ParticleAlpha", "Env[T, 1, 1, 0]")),
      ParticleRed(AddSequence<TGStringSeq>("ParticleRed", "1")),
      ParticleGreen(AddSequence<TGStringSeq>("ParticleGreen", "1")),
      ParticleBlue(AddSequence<TGStringSeq>("ParticleBlue", "1")),
      formulaSeqs_{ParticleVelocity, ParticleDirection,   ParticleAngle, ParticleWeight,
                   ParticleScale,    ParticleAspectRatio, ParticleAlpha, ParticleRed,
                   ParticleGreen,    ParticleBlue} {
  // Each script's owner is this emitter, so when it is evaluated, this emitter's MathValue is the
  // executor.
  for (TGMathScript*& script : scripts_) script = new TGMathScript(this);
}

void TGParticleEmitter::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGCustomParticleEmitter::LoadFromXML(library, node);
  // A script with no owner, used only to compile each keyed text of every formula sequence at
  // load. A failure names the sequence and the 1-based term number, and assertion failures are
  // reported as bad formula.
  TGMathScript check(nullptr);
  for (const TGStringSeq* seq : formulaSeqs_) {
    for (int i = 0; i < seq->Count(); ++i) {
      try {
        check.SetText(seq->GetTerm(i).Value.Text());
      } catch (const EGException& e) {
        throw EngineErrorFmt("Term %d of \"%s\": %s", i + 1, seq->Name,
                             e.IsAssertion() ? std::string("bad formula") : e.Message());
      }
    }
  }
}

void TGParticleEmitter::Update() {
  // scripts_[i] follows formulaSeqs_[i]. SetText recompiles only when the text at this time has
  // changed.
  for (int i = 0; i < kFormulas; ++i) scripts_[i]->SetText(formulaSeqs_[i]->GetText(Time));
  TGCustomParticleEmitter::Update();
}

bool TGParticleEmitter::MathValue(TGMathName name, std::span<const double> params, double& result) {
  switch (name) {
    case TGMathName::T:
      // T is the fraction of the life already sampled: 0 at spawn and 1 at the last sample. A zero
      // life gives 0.
      result = lifeTime_ > 0 ? static_cast<double>(sampleTime_) / lifeTime_ : 0;
      return true;
    case TGMathName::X:
      result = currentX_;
      return true;
    case TGMathName::Y:
      result = currentY_;
      return true;
    case TGMathName::MotionAngle:
      result = motionAngle_;
      return true;
    case TGMathName::P0:
      result = p0_;
      return true;
    case TGMathName::P1:
      result = p1_;
      return true;
    case TGMathName::Env:
      result = MathEnv(params);
      return true;
    case TGMathName::RandU:
      result = MathRandU(params);
      return true;
    case TGMathName::RandG:
      result = MathRandG(params);
      return true;
  }
  return false;
}

TGParticle* TGParticleEmitter::CreateParticle(float x, float y, float angle, float p0, float p1,
                                              float lifeTime) {
  const int32_t t = Time;
  currentX_ = x;
  currentY_ = y;
  p0_ = p0;
  p1_ = p1;
  sampleTime_ = 0;
  lifeTime_ = static_cast<int32_t>(lifeTime * 1000);  // at most kMaxLifeTime seconds
  TGAnimatedParticlesPool* pool = AnimatedParticlesPool();
  TGAnimatedParticle* p = pool ? pool->Acquire() : nullptr;
  if (!p) p = new TGAnimatedParticle();
  p->LifeTime = lifeTime_;
  DressParticle(p->Symbol(), p->BaseColor);

  // A step of at least a millisecond, and no more samples than kMaxSamples, however the
  // file keys it; never longer than the life.
  int64_t step = std::max<int64_t>(ModellingStep->GetInteger(t), 1);
  // Rounding the life up over kMaxSamples bounds the number of samples. With a step of 100 and a
  // life of 250 ms, the samples fall at 0, 100, 200 and 250, the last with a shortened delta of
  // 0.05 s.
  step = std::max<int64_t>(step, (static_cast<int64_t>(lifeTime_) + kMaxSamples - 1) / kMaxSamples);
  step = std::min<int64_t>(step, lifeTime_);
  const uint32_t seed = RandSeed;
  float delta = static_cast<float>(step) * 0.001f;
  motionAngle_ = angle;
  float gain = 0;
  for (;;) {
    // Every pass restarts the generator from the same seed, so a random formula such as RandG[0,
    // 20] keeps one value over the particle's life. Reordering the evaluations below changes which
    // draw each formula gets.
    RandSeed = seed;
    float v = scripts_[fVelocity]->Evaluate();
    float d = scripts_[fDirection]->Evaluate();
    float weight = scripts_[fWeight]->Evaluate();
    float a = scripts_[fAlpha]->Evaluate();
    float r = scripts_[fRed]->Evaluate();
    float g = scripts_[fGreen]->Evaluate();
    float b = scripts_[fBlue]->Evaluate();
    float s = scripts_[fScale]->Evaluate();
    float k = scripts_[fAspect]->Evaluate();
    // Weight integrates into gain, a speed added to vy that grows every step.
    gain += weight * delta;
    float heading = (angle + d) * kPi / 180;
    float vx = std::cos(heading) * v;
    float vy = std::sin(heading) * v + gain;
    // Turn the short way: the path's angle changes by less than half a turn per step, so the
    // envelope never swings round the long way from 359 to 0.
    float e = std::remainder(HeadingOf(vx, vy) + 90 - motionAngle_, 360.0f);
    if (e == -180) e = 180;
    if (std::isfinite(e)) motionAngle_ += e;
    // Evaluated after motionAngle_ is updated, so MotionAngle in this formula is this step's path
    // angle, while X and Y still hold the previous position.
    float turn = scripts_[fAngle]->Evaluate();
    // The position moves before it is keyed, so even the first key, at time 0, is one step away
    // from the spawn point.
    currentX_ += delta * vx;
    currentY_ += delta * vy;
    p->X->SetReal(sampleTime_, currentX_);
    p->Y->SetReal(sampleTime_, currentY_);
    // The aspect k stretches x and narrows y by the same factor, keeping s as their geometric
    // mean.
    p->ScaleX->SetReal(sampleTime_, s * k);
    p->ScaleY->SetReal(sampleTime_, s / k);
    p->Alpha->SetReal(sampleTime_, a);
    p->Red->SetReal(sampleTime_, r);
    p->Green->SetReal(sampleTime_, g);
    p->Blue->SetReal(sampleTime_, b);
    p->Angle->SetReal(sampleTime_, turn);
    // The last key falls at exactly lifeTime_, reached either by a full step or by the shortened
    // one below.
    if (sampleTime_ >= lifeTime_) break;
    if (sampleTime_ + step > lifeTime_) {
      delta = static_cast<float>(lifeTime_ - sampleTime_) * 0.001f;
      sampleTime_ = lifeTime_;
    } else {
      sampleTime_ += static_cast<int32_t>(step);
    }
  }
  p->Bake();
  return p;
}

// Simple emitters.

TGSimpleParticleEmitter::TGSimpleParticleEmitter(TGObject* owner)
    : TGCustomParticleEmitter(owner),
      DirectionRange(AddSequence<TGRealEnv>("DirectionRange", 180.0f)),
      RotationSpeed(AddSequence<TGRealEnv>("RotationSpeed", 0.0f)),
      VelocityRange(AddSequence<TGRealEnv>("VelocityRange", 50.0f)),
      Velocity(AddSequence<TGRealEnv>("Velocity", 200.0f)),
      GravityForce(AddSequence<TGRealEnv>("GravityForce", 100.0f)),
      Scale(AddSequence<TGRealEnv>("Scale", 1.0f)),
      StartAngleRange(AddSequence<TGRealEnv>("StartAngleRange", 180.0f)),
      StartAngle(AddSequence<TGRealEnv>("StartAngle", 0.0f)),
      GravityDir(AddSequence<TGRealEnv>("GravityDir", 90.0f)),
      AngleFollowsPath(AddSequence<TGBoolSeq>("AngleFollowsPath", false)),
      SharedData(AddSequence<TGSimpleParticleSharedDataSeq>("SharedData")) {}

TGParticle* TGSimpleParticleEmitter::CreateParticle(float x, float y, float angle, float, float,
                                                    float lifeTime) {
  const int32_t t = Time;
  auto* p = new TGSimpleParticle();
  p->LifeTime = lifeTime;
  DressParticle(p->Symbol(), p->BaseColor);
  p->SetSharedData(SharedData->GetData(t));
  p->P0 = {x, y};
  p->AngleFollowsPath = AngleFollowsPath->GetBool(t);
  p->Scale = Scale->GetReal(t);
  // The direction is spread around the spawn angle by up to DirectionRange degrees either way.
  float direction = Around(0, DirectionRange->GetReal(t));
  float speed = Around(Velocity->GetReal(t), VelocityRange->GetReal(t));
  float theta = (direction + angle) * kPi / 180;
  p->V = {std::cos(theta) * speed, std::sin(theta) * speed};
  p->StartAngle = Around(StartAngle->GetReal(t), StartAngleRange->GetReal(t));
  p->RotationSpeed = RotationSpeed->GetReal(t);
  // Gravity is a fixed vector built from GravityDir in degrees and GravityForce.
  float gamma = GravityDir->GetReal(t) * kPi / 180, force = GravityForce->GetReal(t);
  p->G = {std::cos(gamma) * force, std::sin(gamma) * force};
  return p;
}
