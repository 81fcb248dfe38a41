// Particles as graphics, the systems that hold them, and the manager that says where the
// particles of a graphic being freed fly on.
//
// These live beside the symbol rather than with the emitters (engine/anim) because every
// symbol owns a particle system. A particle taken from a pool goes back to it instead of being
// freed; the pool itself belongs to the animation layer, which overrides ReturnToPool.
#pragma once

#include <vector>

#include "engine/gfx/graphic.h"

class TGParticle : public TGGraphic {
 public:
  explicit TGParticle(TGObject* owner = nullptr);
  ~TGParticle() override;

  // Set by a pool for the particles it owns; a pooled particle is never freed by a system.
  bool Pooled = false;
  // Particle objects in existence, pooled ones included (the debug overlay shows it).
  static int LiveCount();

  // Hands a pooled particle back to its pool, which clears its owner.
  virtual void ReturnToPool() {}
};

class TGParticleSystem : public TGGraphicCollection {
 public:
  explicit TGParticleSystem(TGObject* owner = nullptr) : TGGraphicCollection(owner) {}
  // The particles fly on in the manager's current system when there is one; otherwise pooled
  // ones go back to their pool and the rest are freed.
  ~TGParticleSystem() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGParticleSystem(owner); }

  // With the world reset to identity (particles live in device space), in one sprite batch.
  void Render() override;
  // True when every particle is finished, and for an empty system.
  bool IsFinished() override;
  // Returns the pooled particles to their pool, then removes the rest, freeing those owned.
  void Clear() override;

 protected:
  void ReleaseFinished(TGGraphic* child) override;
};

// The stack of systems that receive the particles of graphics being freed.
class TGParticleManager {
 public:
  TGParticleSystem* CurrentSystem() const { return stack_.empty() ? nullptr : stack_.back(); }
  void PushSystem(TGParticleSystem* system) { stack_.push_back(system); }
  // Nothing when empty.
  void PopSystem() {
    if (!stack_.empty()) stack_.pop_back();
  }
  // A system being freed leaves the stack wherever it stands.
  void Forget(TGParticleSystem* system);

 private:
  std::vector<TGParticleSystem*> stack_;
};

TGParticleManager& ParticleManager();

// Pushes a system for the life of a scope (a graphic being replaced or freed).
class TGParticleSystemScope {
 public:
  explicit TGParticleSystemScope(TGParticleSystem* system) : pushed_(system != nullptr) {
    if (pushed_) ParticleManager().PushSystem(system);
  }
  ~TGParticleSystemScope() {
    if (pushed_) ParticleManager().PopSystem();
  }
  TGParticleSystemScope(const TGParticleSystemScope&) = delete;
  TGParticleSystemScope& operator=(const TGParticleSystemScope&) = delete;

 private:
  bool pushed_;
};
