// A frame of textured sprites on the OpenGL device (llvmpipe when headless), against plain GL
// drawing the same quads in one call and against SDL's renderer. Each draws into an 800 x 600
// offscreen frame on a GL context of its own and waits for GL to finish, so the figures
// include the rasteriser's work. "Time" is the frame's wall time; "CPU" is the whole
// process's, rasteriser threads included, which the host's load disturbs less. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true to spread drift
// evenly over the three.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/random.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl/gl_baseline.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/sdl_renderer_baseline.h"
#include "engine/platform/sdl_window.h"

namespace {

constexpr int kSprites = 1000;

// The device's window and context, made once for the run.
struct Scene {
  TGSDLVideo video;
  TGSDLWindow window{"gl bench", 800, 600};
  TGGLPlatformDevice* gl = nullptr;
  std::unique_ptr<TGGraphicsDevice> device;
  TGBitmap picture;
  std::unique_ptr<TGSprite> sprite;
  std::vector<std::pair<float, float>> positions;

  Scene() {
    auto platform = std::make_unique<TGGLPlatformDevice>(window);
    gl = platform.get();
    device = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device->Initialize(800, 600, false, false);
    picture.SetSize(32, 32);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x)
        picture.SetPixel(x, y, uint32_t(x * 8) << 24 | uint32_t(y * 8) << 16 | 0x4080);
    sprite = std::make_unique<TGSprite>();
    sprite->SetBitmap(picture);
    uint32_t seed = 1;
    for (int i = 0; i < kSprites; ++i) {
      seed = seed * 134775813u + 1;
      float x = float(seed % 768);
      seed = seed * 134775813u + 1;
      positions.emplace_back(x, float(seed % 568));
    }
  }
};

Scene& TheScene() {
  static Scene* scene = [] {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return new Scene();
  }();
  return *scene;
}

void BM_SpritesThroughTheDevice(benchmark::State& state) {
  Scene& s = TheScene();
  s.window.MakeCurrent();
  for (auto _ : state) {
    s.device->BeginFrame();
    s.device->ClearTo(0xFF000000);
    {
      TGBatchScope batch;
      for (auto [x, y] : s.positions) s.sprite->Draw(x, y, 0, 0, 0, 1, 1);
    }
    s.device->EndFrame();
    s.gl->Finish();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_PlainGLQuads(benchmark::State& state) {
  Scene& s = TheScene();
  auto pixels = s.picture.Pixels();
  TGGLPlainQuads plain(s.window, 800, 600, reinterpret_cast<const uint32_t*>(pixels->data()), 32,
                       32);
  for (auto _ : state) {
    plain.DrawFrame(s.positions);
    plain.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_SDLRendererQuads(benchmark::State& state) {
  Scene& s = TheScene();
  auto pixels = s.picture.Pixels();
  TGSDLRendererQuads renderer(800, 600, reinterpret_cast<const uint32_t*>(pixels->data()), 32, 32);
  state.SetLabel(renderer.RendererName());
  for (auto _ : state) {
    renderer.DrawFrame(s.positions);
    renderer.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

}  // namespace

BENCHMARK(BM_SpritesThroughTheDevice)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PlainGLQuads)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SDLRendererQuads)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_MAIN();
