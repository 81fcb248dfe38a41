// The particles emitters make, the shared envelopes of simple particles, and the pool of
// expression-driven particles that spares the common case any allocation.
//
// Expression particles carry their whole motion as nine envelopes over their age, computed
// when they are born; simple particles follow start velocity plus constant acceleration and
// take colour, alpha and scaling from envelopes over their normalised age (0..1000).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/anim/envelopes.h"
#include "engine/gfx/particle_system.h"
#include "engine/gfx/sprite.h"

// atan2(dy, dx) in degrees (90 points down the screen); |dx| < 0.001 gives +90 for dy > 0 and
// -90 otherwise.
float HeadingOf(float dx, float dy);

class TGAnimatedParticle : public TGParticle {
 public:
  explicit TGAnimatedParticle(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGAnimatedParticle(owner); }

  // Ages by the frame, colours and places the symbol from the envelopes at the new age.
  void Update(float deltaTime) override;
  void Render() override { symbol_->Render(); }
  bool IsFinished() override { return Age >= LifeTime; }
  void ReturnToPool() override;
  // Age 0 and every envelope empty, as the pool hands a particle out.
  void Reset();
  // Packs the nine envelopes, keyed at the same times as the emitter models them, into one
  // array the frames read: thousands of particles each reading nine separate term lists per
  // frame would spend the frame waiting for memory. Envelopes changed afterwards need Bake
  // again; envelopes keyed at different times are read one by one.
  void Bake();

  int32_t LifeTime = 0;  // milliseconds
  int32_t Age = 0;
  TGRealEnv* X;
  TGRealEnv* Y;
  TGRealEnv* Angle;
  TGRealEnv* ScaleX;
  TGRealEnv* ScaleY;
  TGRealEnv* Alpha;
  TGRealEnv* Red;
  TGRealEnv* Green;
  TGRealEnv* Blue;
  TGColor BaseColor = 0xFFFFFFFF;
  TGSymbol& Symbol() const { return *symbol_; }

 private:
  friend class TGAnimatedParticlesPool;
  struct Sample {
    int32_t T;
    float X, Y, Angle, ScaleX, ScaleY, Alpha, Red, Green, Blue;
  };
  const Sample& At(int32_t age, Sample& scratch);

  TGSymbol* symbol_;
  std::vector<Sample> path_;
  int cursor_ = 0;
  // Ages are whole milliseconds; the part of one a frame leaves over is added to the next.
  float carry_ = 0;
  // The pool slot, for pooled particles.
  int slot_ = -1;
};

// Colour, alpha and scaling over a simple particle's normalised age 0..1000, shared by
// counted reference between the particles of an emitter key.
class TGSimpleParticleSharedData : public TGClonableObject {
 public:
  explicit TGSimpleParticleSharedData(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override {
    return new TGSimpleParticleSharedData(owner);
  }
  // Copies the three envelopes.
  void AssignTo(TGObject* target) const override;

  void AddRef() { ++refCount_; }
  // Frees the object once no reference is left.
  void Release();
  int32_t RefCount() const { return refCount_; }

  // The envelopes from the first child element named like each; defaults without one.
  void LoadFromXML(const TGXMLNode& node);
  // Appends the envelopes that have terms to `node`.
  void SaveToXML(TGXMLNode& node) const;

  TGColorEnv* Color;
  TGRealEnv* Alpha;
  TGRealEnv* Scaling;

 private:
  int32_t refCount_ = 1;
};

// The one default shared data, from first use to the end of the process.
TGSimpleParticleSharedData* DefaultSharedData();

// A stepped sequence of shared data objects. Each term holds one reference to a private
// copy of what was set.
class TGSimpleParticleSharedDataSeq : public TGVarSeq {
 public:
  TGSimpleParticleSharedDataSeq(TGObject* owner, std::string_view name);
  ~TGSimpleParticleSharedDataSeq() override;
  // The value must be shared data (the assertion error otherwise). Setting the object a term
  // already holds changes nothing.
  void SetValue(int32_t t, const TGVariant& value) override;
  void Clear() override;
  void DeleteTerm(int index) override;
  // "Term" children with "T" and the three envelopes' elements inside. Loading replaces the
  // terms.
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  TGSimpleParticleSharedData* GetData(int32_t t) const;

 private:
  // Stores `data` at t, taking over the one reference the caller holds.
  void Store(int32_t t, TGSimpleParticleSharedData* data);
};

class TGSimpleParticle : public TGParticle {
 public:
  explicit TGSimpleParticle(TGObject* owner = nullptr);
  ~TGSimpleParticle() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGSimpleParticle(owner); }

  void Update(float deltaTime) override;
  void Render() override { symbol_->Render(); }
  bool IsFinished() override { return Age >= LifeTime; }

  // Takes a reference.
  void SetSharedData(TGSimpleParticleSharedData* data);
  TGSimpleParticleSharedData* SharedData() const { return shared_; }

  TGVec2 P0;  // absolute position at birth
  TGVec2 V;   // pixels per second
  float StartAngle = 0;
  float RotationSpeed = 0;  // degrees per second
  TGVec2 G;                 // pixels per second squared, applied as G x age^2
  float Scale = 1;
  TGColor BaseColor = 0xFFFFFFFF;
  float LifeTime = 1;  // seconds
  float Age = 0;
  bool AngleFollowsPath = false;
  TGSymbol& Symbol() const { return *symbol_; }

 private:
  TGSimpleParticleSharedData* shared_ = nullptr;
  TGSymbol* symbol_;
};

// The process-wide pool of expression particles: slots made up front, handed out round
// robin, given back when their particle finishes or its system is cleared.
class TGAnimatedParticlesPool {
 public:
  // Becomes the process's pool; a second pool at a time is the assertion error.
  explicit TGAnimatedParticlesPool(int32_t size);
  // Frees every slot's particle, wherever it is listed.
  ~TGAnimatedParticlesPool();
  TGAnimatedParticlesPool(const TGAnimatedParticlesPool&) = delete;
  TGAnimatedParticlesPool& operator=(const TGAnimatedParticlesPool&) = delete;

  // A free slot's particle, reset, from the slot after the one handed out last round to that
  // slot itself; none when every slot is in use.
  TGAnimatedParticle* Acquire();
  // The slot becomes free; its particle keeps no owner.
  void Release(TGAnimatedParticle* particle);

  int32_t Size() const { return static_cast<int32_t>(slots_.size()); }
  int32_t InUse() const;

 private:
  struct Slot {
    TGAnimatedParticle* particle;
    bool used = false;
  };
  std::vector<Slot> slots_;
  int last_ = 0;
};

// The pool of this process, or none.
TGAnimatedParticlesPool* AnimatedParticlesPool();
