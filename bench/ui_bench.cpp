// Widgets per frame: routing a mouse move through a 500-widget window and updating it while
// the hover moves from button to button, against a plain walk over the same rectangles; and
// drawing a 100-widget window on the recording device against drawing its sprites alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/button.h"
#include "engine/ui/widget_host.h"
#include "engine/ui/widget_registry.h"
#include "engine/ui/window.h"

namespace {

class BenchHost : public TGWidgetHost {
 public:
  TGPoint mouse;
  TGPoint MousePosition() const override { return mouse; }
  bool MouseButtonDown(int32_t) const override { return false; }
  int32_t ScreenWidth() const override { return 800; }
  int32_t ScreenHeight() const override { return 600; }
  void RunModal(TGWindow*) override {}
  void ProcessMessage() override {}
  bool Terminating() const override { return true; }
  bool WindowIsUpdated(const TGWindow*) const override { return false; }
  void WindowFreed(TGWindow*) override {}
};

struct Scene {
  std::unique_ptr<TGGraphicsDevice> device;
  TGNullPlatformDevice* null;
  TGSprite up, over;
  BenchHost host;
  Scene() {
    auto platform = std::make_unique<TGNullPlatformDevice>();
    null = platform.get();
    null->Record = false;
    device = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device->Initialize(800, 600, false, false);
    TGBitmap b;
    b.SetSize(32, 16);
    up.SetBitmap(b);
    over.SetBitmap(b);
    SetWidgetHost(&host);
  }
  // `panels` panels in a grid, each with `perPanel` buttons in a column.
  std::unique_ptr<TGWindow> Window(int panels, int perPanel) {
    auto window = std::make_unique<TGWindow>();
    window->SetWidth(800);
    window->SetHeight(600);
    for (int p = 0; p < panels; ++p) {
      auto* panel = new TGWidget(window.get());
      panel->SetLeft(float(p % 5) * 160);
      panel->SetTop(float(p / 5) * 120);
      panel->SetWidth(160);
      panel->SetHeight(120);
      window->AddWidget(panel);
      for (int i = 0; i < perPanel; ++i) {
        auto* b = new TGButton(panel);
        b->SetLeft(4);
        b->SetTop(float(i) * 6);
        b->SetWidth(150);
        b->SetHeight(6);
        b->SetStateGraphic(bsUp, &up);
        b->SetStateGraphic(bsOver, &over);
        panel->AddWidget(b);
      }
    }
    window->UpdateTree(0);
    return window;
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();  // lives as long as the process: the device outlives all
  return *scene;
}

// The points the mouse visits: inside a different button each frame.
TGPoint HoverPoint(int64_t frame) {
  int panel = int(frame % 25), button = int((frame / 25) % 19);
  return {(panel % 5) * 160 + 40, (panel / 5) * 120 + button * 6 + 3};
}

void BM_RouteAndUpdate500Widgets(benchmark::State& state) {
  Scene& s = TheScene();
  std::unique_ptr<TGWindow> window = s.Window(25, 19);  // 25 panels, 475 buttons, 501 widgets
  int64_t frame = 0;
  for (auto _ : state) {
    s.host.mouse = HoverPoint(frame++);
    window->MouseMove();
    window->UpdateTree(0.011f);
  }
  if (!window->Hovered()) state.SkipWithError("the hover never moved");
}

// The least a frame must do for the same tree: find the rectangle under the mouse among 500
// and call every widget's update once.
struct PlainWidget {
  float left, top, right, bottom;
  bool over = false;
  virtual ~PlainWidget() = default;
  virtual void Update(float dt) { over = over && dt >= 0; }
};

void BM_Baseline_PlainWalk500(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainWidget>> widgets;
  for (int p = 0; p < 25; ++p)
    for (int i = 0; i < 20; ++i) {
      auto w = std::make_unique<PlainWidget>();
      w->left = float(p % 5) * 160 + 4;
      w->top = float(p / 5) * 120 + float(i) * 6;
      w->right = w->left + 150;
      w->bottom = w->top + 6;
      widgets.push_back(std::move(w));
    }
  int64_t frame = 0;
  PlainWidget* hovered = nullptr;
  for (auto _ : state) {
    TGPoint m = HoverPoint(frame++);
    PlainWidget* hit = nullptr;
    for (auto it = widgets.rbegin(); it != widgets.rend() && !hit; ++it)
      if (m.x >= (*it)->left && m.x < (*it)->right && m.y >= (*it)->top && m.y < (*it)->bottom)
        hit = it->get();
    if (hit != hovered) {
      if (hovered) hovered->over = false;
      if (hit) hit->over = true;
      hovered = hit;
    }
    for (auto& w : widgets) w->Update(0.011f);
    benchmark::DoNotOptimize(hovered);
  }
}

void BM_Draw100Widgets(benchmark::State& state) {
  Scene& s = TheScene();
  std::unique_ptr<TGWindow> window = s.Window(9, 10);  // 9 panels, 90 buttons, 100 widgets
  for (auto _ : state) {
    s.device->BeginFrame();
    window->DrawTree();
    s.device->EndFrame();
  }
}

// The same 90 button sprites at the same places, drawn through the batch directly.
void BM_Baseline_Draw90Sprites(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<std::unique_ptr<TGSymbol>> symbols;
  for (int p = 0; p < 9; ++p)
    for (int i = 0; i < 10; ++i) {
      auto symbol = std::make_unique<TGSymbol>();
      symbol->SetGraphic(&s.up);
      symbol->SetTransform(MatrixScaling(150.0f / 32, 6.0f / 16, 1) *
                           MatrixTranslation(float(p % 5) * 160 + 4,
                                             float(p / 5) * 120 + float(i) * 6, 0));
      symbols.push_back(std::move(symbol));
    }
  for (auto _ : state) {
    s.device->BeginFrame();
    {
      TGBatchScope batch;
      for (auto& symbol : symbols) symbol->Render();
    }
    s.device->EndFrame();
  }
}

}  // namespace

BENCHMARK(BM_Baseline_PlainWalk500);
BENCHMARK(BM_RouteAndUpdate500Widgets);
BENCHMARK(BM_Baseline_Draw90Sprites);
BENCHMARK(BM_Draw100Widgets);
BENCHMARK_MAIN();
