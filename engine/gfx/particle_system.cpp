/*
 * Keeps a count of particle objects alive and decides where a system's particles go when it is
 * cleared, freed or drops a finished one: pooled particles go back through ReturnToPool before the
 * collection removes them, and a freed system hands all of them to the manager's current system
 * when there is one.
 */
#include "engine/gfx/particle_system.h"

#include <algorithm>

#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"

namespace {
int liveParticles = 0;
}

TGParticle::TGParticle(TGObject* owner) : TGGraphic(owner) {
  ++liveParticles;
}

TGParticle::~TGParticle() {
  --liveParticles;
}

int TGParticle::LiveCount() {
  return liveParticles;
}

TGParticleSystem::~TGParticleSystem() {
  // Leaving the stack first keeps a system that is itself current from being chosen as its own
  // heir.
  ParticleManager().Forget(this);
  if (TGParticleSystem* heir = ParticleManager().CurrentSystem()) {
    for (int i = Count() - 1; i >= 0; --i) {
      TGGraphic* p = Items(i);
      p->SetOwner(heir);
      heir->Add(p);
    }
  } else {
    for (int i = Count() - 1; i >= 0; --i)
      if (auto* p = dynamic_cast<TGParticle*>(Items(i)); p && p->Pooled) p->ReturnToPool();
  }
  // The collection's own destruction unlinks the handed-over and pooled particles and frees
  // what this system still owns.
}

void TGParticleSystem::Clear() {
  for (int i = Count() - 1; i >= 0; --i)
    if (auto* p = dynamic_cast<TGParticle*>(Items(i)); p && p->Pooled) p->ReturnToPool();
  TGGraphicCollection::Clear();
}

void TGParticleSystem::ReleaseFinished(TGGraphic* child) {
  if (auto* p = dynamic_cast<TGParticle*>(child); p && p->Pooled) p->ReturnToPool();
  Remove(child);
}

bool TGParticleSystem::IsFinished() {
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->IsFinished()) return false;
  return true;
}

void TGParticleSystem::Render() {
  if (Count() == 0) return;
  TGGraphicsDevice& device = *GraphicsDevice();
  // The guard restores the world transform afterwards; the batch scope groups the children's
  // sprites into one batch.
  TGStateGuard world(smWorld);
  device.ResetWorld();
  TGBatchScope batch;
  TGGraphicCollection::Render();
}

void TGParticleManager::Forget(TGParticleSystem* system) {
  std::erase(stack_, system);
}

TGParticleManager& ParticleManager() {
  static TGParticleManager manager;
  return manager;
}
