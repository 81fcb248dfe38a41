// Evaluating compiled formulas against hand-written C++ of the same formulas, with the heap
// allocations per evaluation counted (the figure must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/anim/math_script.h"
#include "engine/core/random.h"

namespace {
// Counts every call to the global operator new below.
std::atomic<int64_t> allocations{0};
}

// Replacing the global new counts each heap allocation in the program. A zero size asks malloc for
// 1 byte, and a failed malloc throws bad_alloc.
void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms free with std::free to match the malloc in new.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

// An emitter-like executor: T moves every evaluation so nothing can be hoisted.
class Emitter : public TGObject, public TGMathExecutor {
 public:
  double t = 0;
  // Serves T from the field and three named functions. Returning false leaves any other name
  // unhandled.
  bool MathValue(TGMathName name, std::span<const double> params, double& result) override {
    switch (name) {
      case TGMathName::T:
        result = t;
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
      default:
        return false;
    }
  }
};

// Sets the text and evaluates once before counting begins. Then it reports the allocations made
// during the loop divided by the iterations, with the divisor kept at least 1.
void Formula(benchmark::State& state, const char* text) {
  Emitter emitter;
  TGMathScript script(&emitter);
  script.SetText(text);
  script.Evaluate();  // the parser's value stack grows once
  RandSeed = 1;
  int64_t before = allocations.load();
  for (auto _ : state) {
    emitter.t += 0.001;
    // T steps by 0.001 and wraps to 0 after passing 1, so it cycles about every thousand
    // evaluations.
    if (emitter.t > 1) emitter.t = 0;
    benchmark::DoNotOptimize(script.Evaluate());
  }
  state.counters["allocs/eval"] =
      double(allocations.load() - before) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_Formula_RandG(benchmark::State& state) {
  Formula(state, "RandG[0, 20]-180");
}
void BM_Lambda_RandG(benchmark::State& state) {
  // Seeded as Formula seeds, so both draw the same random sequence.
  RandSeed = 1;
  auto f = [] { return float(RandomGaussian(0, 20) - 180); };
  for (auto _ : state) benchmark::DoNotOptimize(f());
}

void BM_Formula_Env(benchmark::State& state) {
  Formula(state, "Env[T, 1, 1, 0]*2+T");
}
void BM_Lambda_Env(benchmark::State& state) {
  double t = 0;
  auto f = [](double t) {
    double p[4] = {t, 1, 1, 0};
    return float(MathEnv(p) * 2 + t);
  };
  for (auto _ : state) {
    t += 0.001;
    if (t > 1) t = 0;
    benchmark::DoNotOptimize(f(t));
  }
}

}  // namespace

BENCHMARK(BM_Formula_RandG);
BENCHMARK(BM_Lambda_RandG);
BENCHMARK(BM_Formula_Env);
BENCHMARK(BM_Lambda_Env);
BENCHMARK_MAIN();
