// Resource look-ups by URL (hits in mixed case and with "/" separators, and misses), against
// a std::unordered_map of lower-cased URLs doing the same look-ups.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"

namespace {

// Each of the 5,000 resources gives one hit query and one miss query, so both query lists hold
// 5,000 entries.
constexpr int kResources = 5000;

// Built once and shared by every benchmark here: the library with all resources registered under
// backslash URLs, a map holding the same resources, and the two query lists.
struct Fixture {
  std::string root;
  std::unique_ptr<TGResourceLibrary> library;
  std::vector<std::string> hits, misses;
  std::unordered_map<std::string, TGResource*> baseline;

  Fixture() {
    // mkdtemp rewrites the X's of this array in place, and root takes the resulting folder path.
    char templ[] = "/tmp/quill-bench-XXXXXX";
    root = ::mkdtemp(templ);
    RegisterCoreResourceClasses();
    library = std::make_unique<TGResourceLibrary>();
    library->NoCaching = library->NoPreloading = true;
    library->Mount(new TGNativeFileSystem(nullptr, root), nullptr, 0);
    for (int i = 0; i < kResources; ++i) {
      // For example, i = 100 gives "Locations\Chapter2\Scene20\Object100.cfg"; the Object number
      // makes all 5,000 URLs distinct.
      std::string url = Format("Locations\\Chapter%d\\Scene%d\\Object%d.cfg", i % 7, i % 40, i);
      TGResource* r = library->NewResource(url);
      // The map is keyed by the lower-cased backslash spelling, so the baseline must fold each
      // query to that form before it can find anything.
      baseline[LowerAscii(url)] = r;
      // Queries spell the URL differently: upper case and forward slashes.
      std::string query = UpperAscii(url);
      for (char& c : query)
        if (c == '\\') c = '/';
      hits.push_back(query);
      // No registered URL contains "Missing", so every query here names no resource; i = 100 gives
      // "Locations/Chapter2/Missing100.cfg".
      misses.push_back(Format("Locations/Chapter%d/Missing%d.cfg", i % 7, i));
    }
  }
  ~Fixture() {
    // The library is released before the folder it was mounted on is deleted.
    library.reset();
    DeleteFolderTree(root);
  }
};

Fixture& Data() {
  // Built on the first call, which every benchmark makes before its timed loop, so setup is never
  // timed.
  static Fixture f;
  return f;
}

void BM_UnorderedMapBaseline(benchmark::State& state) {
  Fixture& f = Data();
  size_t i = 0;
  std::string key;
  for (auto _ : state) {
    // The index walks the queries in order and wraps after 5,000, so consecutive iterations look
    // up different URLs.
    const std::string& q = f.hits[i++ % f.hits.size()];
    key.assign(q);
    // The folding is timed, so the baseline pays for turning '/' into '\' and upper case into
    // lower: 'A' (65) plus 32 is 'a' (97).
    for (char& c : key) {
      if (c == '/') c = '\\';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    benchmark::DoNotOptimize(f.baseline.find(key));
  }
  // One look-up per iteration.
  state.SetItemsProcessed(state.iterations());
}

void BM_LibraryGetHit(benchmark::State& state) {
  Fixture& f = Data();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.library->Get(f.hits[i++ % f.hits.size()]));
  state.SetItemsProcessed(state.iterations());
}

void BM_LibraryIndexOfHit(benchmark::State& state) {
  Fixture& f = Data();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.library->IndexOf(f.hits[i++ % f.hits.size()]));
  state.SetItemsProcessed(state.iterations());
}

void BM_LibraryIndexOfMiss(benchmark::State& state) {
  Fixture& f = Data();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(f.library->IndexOf(f.misses[i++ % f.misses.size()]));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_UnorderedMapBaseline);
BENCHMARK(BM_LibraryGetHit);
BENCHMARK(BM_LibraryIndexOfHit);
BENCHMARK(BM_LibraryIndexOfMiss);
BENCHMARK_MAIN();
