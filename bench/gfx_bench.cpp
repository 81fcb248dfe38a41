// Picture work on the processor: sprites through the batch on the recording device against
// preparing the same vertices by hand, and decoding a large PNG against libpng alone.
#include <benchmark/benchmark.h>
#include <png.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"

namespace {

// Owns a graphics device over the null platform device, set up for 800 x 600, and one sprite on a
// blank 32 x 32 bitmap, for the batch benchmark to draw with.
struct Scene {
  std::unique_ptr<TGGraphicsDevice> device;
  std::unique_ptr<TGSprite> sprite;
  Scene() {
    device = std::make_unique<TGGraphicsDevice>(std::make_unique<TGNullPlatformDevice>());
    device->Initialize(800, 600, false, false);
    TGBitmap b;
    b.SetSize(32, 32);
    sprite = std::make_unique<TGSprite>();
    sprite->SetBitmap(b);
  }
  // Drops the sprite before the device: the same order the members' reverse declaration would
  // give, written out.
  ~Scene() {
    sprite.reset();
    device.reset();
  }
};

// A function-local static, so the scene is built on first use and then shared by every iteration.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

constexpr int kSprites = 1000;

// The hand-made baseline: for each sprite a translation is built, and the six corners of its two
// triangles are transformed and stored with a white colour and their texture coordinates.
void BM_RawVertexPreparation(benchmark::State& state) {
  struct V {
    float x, y, z;
    uint32_t c;
    float u, v;
  };
  std::vector<V> out(kSprites * 6);
  TGMatrix world = TGMatrix::Identity();
  for (auto _ : state) {
    for (int i = 0; i < kSprites; ++i) {
      // Positions wrap at the frame's size, e.g. sprite 850 lands at (50, 250).
      TGMatrix m =
          MatrixTranslation(static_cast<float>(i % 800), static_cast<float>(i % 600), 0) * world;
      // Each row is x, y, u, v. The quad spans -0.5 to 31.5 (32 pixels, shifted half a pixel), and
      // the two triangles share the corners at (31.5, 31.5) and (-0.5, -0.5).
      const float corners[6][4] = {{-0.5f, 31.5f, 0, 1}, {31.5f, 31.5f, 1, 1},
                                   {-0.5f, -0.5f, 0, 0}, {-0.5f, -0.5f, 0, 0},
                                   {31.5f, 31.5f, 1, 1}, {31.5f, -0.5f, 1, 0}};
      for (int k = 0; k < 6; ++k) {
        TGVec3 p = TransformPoint(m, {corners[k][0], corners[k][1], 0});
        out[i * 6 + k] = V{p.x, p.y, p.z, 0xFFFFFFFF, corners[k][2], corners[k][3]};
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_SpritesThroughTheBatch(benchmark::State& state) {
  Scene& s = TheScene();
  // The cast holds because Scene built the device over a TGNullPlatformDevice.
  auto* null = static_cast<TGNullPlatformDevice*>(&s.device->Platform());
  null->Record = false;
  for (auto _ : state) {
    {
      TGBatchScope batch;
      for (int i = 0; i < kSprites; ++i)
        s.sprite->Draw(static_cast<float>(i % 800), static_cast<float>(i % 600), 0, 0, 0, 1, 1);
    }
    // The recording device keeps what it is told; keep it from growing without end.
    state.PauseTiming();
    // Cleared with the timer paused, so the cost of emptying the record stays out of the figure.
    null->Calls.clear();
    null->SpriteVertices.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

// The picture is made and encoded only once, on first call, and both decode benchmarks read the
// same bytes.
const std::string& LargePng() {
  static const std::string png = [] {
    TGBitmap b;
    b.SetSize(1024, 1024);
    // A fixed seed gives the same noise, and so the same encoded file, on every run.
    RandSeed = 5;
    uint8_t* p = b.PixelsForWriting();
    // Smooth gradients with a little noise: compresses like a painted picture does.
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x) {
        // Four bytes a pixel, 1024 pixels a row: pixel (2, 1) starts at (1024 + 2) * 4 = 4104.
        uint8_t* px = p + (static_cast<size_t>(y) * 1024 + x) * 4;
        px[0] = static_cast<uint8_t>(x / 4 + Random(4));
        px[1] = static_cast<uint8_t>(y / 4 + Random(4));
        // (x + y) / 8 is at most 2046 / 8 = 255, so it fits a byte without wrapping.
        px[2] = static_cast<uint8_t>((x + y) / 8);
        px[3] = 255;
      }
    TGMemoryStream out;
    b.SaveToStream(out, ".png");
    return out.TakeData();
  }();
  return png;
}

void BM_LibpngAlone(benchmark::State& state) {
  const std::string& png = LargePng();
  std::vector<uint8_t> pixels(1024 * 1024 * 4);
  for (auto _ : state) {
    // The image struct must start zeroed with its version set before the read begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // The output format is chosen between begin and finish. BGRA at four bytes a pixel fills the
    // 1024 x 1024 x 4 buffer exactly, and a stride of 0 packs the rows.
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}

void BM_BitmapLoadPng(benchmark::State& state) {
  const std::string& png = LargePng();
  for (auto _ : state) {
    TGMemoryStream in(png);
    TGBitmap b;
    b.LoadFromStream(in);
    benchmark::DoNotOptimize(b.Width());
  }
  // Counts the same decoded bytes as the libpng benchmark, so the two throughputs compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024 * 1024 * 4));
}

}  // namespace

BENCHMARK(BM_RawVertexPreparation);
BENCHMARK(BM_SpritesThroughTheBatch);
BENCHMARK(BM_LibpngAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapLoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
