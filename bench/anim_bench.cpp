// Animation work per frame, each against the least the same result could cost:
// - a real envelope over 100 keys read at arbitrary times, against a binary search over a
//   plain array of times and a straight line between two floats;
// - an animation of 20 picture channels updated and drawn on the recording device, against
//   drawing the same 20 sprites directly;
// - 5000 live expression particles, modelled by an emitter, updated and drawn, against 5000
//   sprites moved by hand and drawn in one batch.
// Every benchmark reports the heap allocations it made per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/envelopes.h"
#include "engine/anim/live_picture.h"
#include "engine/anim/particle_emitter.h"
#include "engine/anim/particles.h"
#include "engine/core/random.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"

namespace {
std::atomic<int64_t> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// Reports the allocations per iteration made since construction.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocations) {}
  ~AllocationCounter() {
    state_.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations - start_),
                                                   benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  int64_t start_;
};

constexpr int kKeys = 100;
constexpr int kKeySpacing = 37;
constexpr int kLookups = 1024;

std::vector<int32_t> LookupTimes() {
  RandSeed = 1;
  std::vector<int32_t> times(kLookups);
  for (int32_t& t : times) t = Random(kKeys * kKeySpacing + 200) - 100;
  return times;
}

void BM_EnvelopeGetReal(benchmark::State& state) {
  TGRealEnv env(nullptr, "X");
  for (int i = 0; i < kKeys; ++i)
    env.SetReal(i * kKeySpacing, static_cast<float>((i * 7919) % 101));
  std::vector<int32_t> times = LookupTimes();
  AllocationCounter counter(state);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(env.GetReal(times[k]));
    k = (k + 1) & (kLookups - 1);
  }
}
BENCHMARK(BM_EnvelopeGetReal);

void BM_BaselinePlainArrayLerp(benchmark::State& state) {
  std::vector<int32_t> keys(kKeys);
  std::vector<float> values(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    keys[i] = i * kKeySpacing;
    values[i] = static_cast<float>((i * 7919) % 101);
  }
  std::vector<int32_t> times = LookupTimes();
  AllocationCounter counter(state);
  size_t k = 0;
  for (auto _ : state) {
    int32_t t = times[k];
    k = (k + 1) & (kLookups - 1);
    auto it = std::upper_bound(keys.begin(), keys.end(), t);
    float v = 0;
    if (it != keys.begin()) {
      size_t i = static_cast<size_t>(it - keys.begin()) - 1;
      size_t j = std::min(i + 1, keys.size() - 1);
      float s =
          j == i ? 0 : static_cast<float>(t - keys[i]) / static_cast<float>(keys[j] - keys[i]);
      v = values[i] + (values[j] - values[i]) * s;
    }
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BaselinePlainArrayLerp);

constexpr int kChannels = 20;

struct Scene {
  TGNullPlatformDevice* null;
  std::unique_ptr<TGGraphicsDevice> device;
  std::unique_ptr<TGSprite> sprite;
  Scene() {
    auto platform = std::make_unique<TGNullPlatformDevice>();
    platform->Record = false;
    null = platform.get();
    device = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device->Initialize(800, 600, false, false);
    TGBitmap b;
    b.SetSize(32, 32);
    sprite = std::make_unique<TGSprite>();
    sprite->SetBitmap(b);
  }
  ~Scene() {
    sprite.reset();
    device.reset();
  }
  void Frame(const auto& draw) {
    device->BeginFrame();
    draw();
    device->EndFrame();
    null->SpriteVertices.clear();
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Twenty pictures, each moving, turning and fading over two seconds, looped.
std::unique_ptr<TGAnimation> TwentyPictures(TGSprite* sprite) {
  auto a = std::make_unique<TGAnimation>();
  a->Looped = true;
  for (int i = 0; i < kChannels; ++i) {
    auto* p = new TGLivePicture();
    p->GfxURL->SetResource(0, sprite);
    float x = static_cast<float>(i * 37 % 700), y = static_cast<float>(i * 53 % 500);
    p->X->SetReal(0, x);
    p->X->SetReal(2000, x + 60);
    p->Y->SetReal(0, y);
    p->Y->SetReal(1000, y + 30);
    p->Y->SetReal(2000, y);
    p->Angle->SetReal(0, 0);
    p->Angle->SetReal(2000, 360);
    p->Alpha->SetReal(0, 1);
    p->Alpha->SetReal(2000, 0.5f);
    a->AddChannel(p);
  }
  return a;
}

void BM_AnimationTwentyPictures(benchmark::State& state) {
  Scene& scene = TheScene();
  auto a = TwentyPictures(scene.sprite.get());
  a->Update(0);
  AllocationCounter counter(state);
  for (auto _ : state) {
    a->Update(1.0f / 90);
    scene.Frame([&] { a->Draw(0, 0, 0, 0, 0, 1, 1); });
  }
}
BENCHMARK(BM_AnimationTwentyPictures);

void BM_BaselineTwentySpritesDrawn(benchmark::State& state) {
  Scene& scene = TheScene();
  AllocationCounter counter(state);
  float angle = 0;
  for (auto _ : state) {
    angle += 1;
    scene.Frame([&] {
      TGBatchScope batch;
      for (int i = 0; i < kChannels; ++i)
        scene.sprite->DrawEx(0xC0FFFFFF, blKeep, static_cast<float>(i * 37 % 700),
                             static_cast<float>(i * 53 % 500), 0, 0, angle, 1, 1, tfKeep);
    });
  }
}
BENCHMARK(BM_BaselineTwentySpritesDrawn);

constexpr int kParticles = 5000;
constexpr int kLifeMs = 2000;

void BM_ExpressionParticles(benchmark::State& state) {
  Scene& scene = TheScene();
  // Modelled by an emitter with its default formulas (up at 200 px/s, falling back under
  // their weight, growing, fading), 100 ms steps over two seconds.
  TGParticleEmitter emitter;
  emitter.ParticleSample->SetResource(0, scene.sprite.get());
  emitter.Update();  // gives the formulas their texts; it emits nothing before it is drawn
  RandSeed = 1;
  TGParticleSystem system;
  for (int i = 0; i < kParticles; ++i) {
    TGParticle* p = emitter.CreateParticle(400, 300, 90, 0, 0, kLifeMs / 1000.0f);
    auto* animated = static_cast<TGAnimatedParticle*>(p);
    animated->LifeTime = 1000000000;  // they never finish; the benchmark rewinds their age
    animated->Age = (i * 7) % kLifeMs;
    p->SetOwner(&system);
    system.Add(p);
  }
  AllocationCounter counter(state);
  int frame = 0;
  for (auto _ : state) {
    if (++frame % 180 == 0) {
      state.PauseTiming();
      for (int i = 0; i < kParticles; ++i)
        static_cast<TGAnimatedParticle*>(system.Items(i))->Age = 0;
      state.ResumeTiming();
    }
    system.Update(1.0f / 90);
    scene.Frame([&] { system.Render(); });
  }
}
BENCHMARK(BM_ExpressionParticles)->Unit(benchmark::kMicrosecond);

void BM_BaselineSpritesMovedByHand(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<TGVec2> position(kParticles), velocity(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    float angle = static_cast<float>(i % 360) * 0.01745f;
    position[i] = {400, 300};
    velocity[i] = {std::cos(angle) * 1.6f, std::sin(angle) * 1.6f};
  }
  AllocationCounter counter(state);
  for (auto _ : state) {
    for (int i = 0; i < kParticles; ++i) position[i] = position[i] + velocity[i];
    scene.Frame([&] {
      TGBatchScope batch;
      for (int i = 0; i < kParticles; ++i)
        scene.sprite->DrawEx(0xC0FFCC44, blKeep, position[i].x, position[i].y, 0.5f, 0.5f,
                             static_cast<float>(i), 0.9f, 0.9f, tfKeep);
    });
  }
}
BENCHMARK(BM_BaselineSpritesMovedByHand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
