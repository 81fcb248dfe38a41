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
  float dt = static_cast<float>((static_cast<int64_t>(t) - lastUpdate_) * 0.001);
  if (dt >= 0 && dt <= 0.2f && rendered_ && Visible && Active->GetBool(t)) {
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
  TGMatrix m = GetMatrix(t) * world_;
  float w = Width->GetReal(t), h = Height->GetReal(t);
  TGVec2 p, q;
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
  if (inner && !outer) angle += 180;
  if (inner && outer && Random(2) == 0) angle += 180;
  if (!inner && !outer) return;
  float life = Around(ParticleLifeTime->GetReal(t), ParticleLifeTimeRange->GetReal(t));
  if (!(life >= 0.1f)) life = 0.1f;
  if (life > kMaxLifeTime) life = kMaxLifeTime;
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
  float direction = Around(0, DirectionRange->GetReal(t));
  float speed = Around(Velocity->GetReal(t), VelocityRange->GetReal(t));
  float theta = (direction + angle) * kPi / 180;
  p->V = {std::cos(theta) * speed, std::sin(theta) * speed};
  p->StartAngle = Around(StartAngle->GetReal(t), StartAngleRange->GetReal(t));
  p->RotationSpeed = RotationSpeed->GetReal(t);
  float gamma = GravityDir->GetReal(t) * kPi / 180, force = GravityForce->GetReal(t);
  p->G = {std::cos(gamma) * force, std::sin(gamma) * force};
  return p;
}
