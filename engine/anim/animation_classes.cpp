// The registrations of the animation layer: its channel classes and the ".ani" resource.
#include "engine/anim/animation.h"
#include "engine/anim/live_audio.h"
#include "engine/anim/live_picture.h"
#include "engine/anim/live_text.h"
#include "engine/anim/particle_emitter.h"
#include "engine/resource/resource_class.h"

namespace {
// A factory for one channel type; each registration below stores one instantiation as that class's
// Make pointer.
template <typename T>
TGChannel* MakeChannel(TGObject* owner) {
  return new T(owner);
}
}  // namespace

void RegisterAnimationClasses() {
  RegisterChannelClass({"LivePicture", &MakeChannel<TGLivePicture>});
  RegisterChannelClass({"LiveText", &MakeChannel<TGLiveText>});
  RegisterChannelClass({"ParticleEmitter", &MakeChannel<TGParticleEmitter>});
  RegisterChannelClass({"LiveAudio", &MakeChannel<TGLiveAudio>});
  RegisterChannelClass({"SceneChannel", &MakeChannel<TGSceneChannel>});
  RegisterChannelClass({"SimpleParticleEmitter", &MakeChannel<TGSimpleParticleEmitter>});
  // Registers animations as a "gfx" resource class for ".ani" files, with Cached false, creating a
  // new TGAnimation for the given owner.
  RegisterResourceClass({"TGAnimation",
                         "gfx",
                         {".ani"},
                         [](TGObject* owner) -> TGResource* { return new TGAnimation(owner); },
                         /*Cached=*/false});
}
