// Loading a large XML data file into nodes, against pugixml's parse of the same bytes alone.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <string>

#include "engine/core/random.h"
#include "engine/core/xml_node.h"

namespace {

// A location-like document: objects with positions, states and a few texts; about 4 MiB.
const std::string& Document() {
  static const std::string doc = [] {
    RandSeed = 1;
    TGXMLNode root("Location");
    root.SetText("Class", "TLocation");
    for (int i = 0; i < 12000; ++i) {
      auto* obj = root.AddChild(new TGXMLNode("Object"));
      obj->SetText("ID", "Obj" + std::to_string(i));
      obj->SetText("Graphic",
                   "Locations\\Athens\\Objects\\item" + std::to_string(i % 300) + ".png");
      obj->SetFloat("X", RandomRange(0, 800));
      obj->SetFloat("Y", RandomRange(0, 600));
      obj->SetInt("Layer", Random(20));
      obj->SetBool("Visible", Random(2) == 1);
      obj->SetCardinal("Color", 0xFFFFFFFF);
      auto* state = obj->AddChild(new TGXMLNode("State"));
      state->SetText("Name", "Default");
      state->SetVec3("Pivot", {0.5f, 0.5f, 0});
      if (i % 4 == 0)
        obj->AddChild(new TGXMLNode("Script"))->Text = "O.Obj1.Show(); Player.Say(\"x\");";
    }
    return root.SaveToString();
  }();
  return doc;
}

constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute;

void BM_PugixmlParseOnly(benchmark::State& state) {
  const std::string& doc = Document();
  pugi::xml_document d;
  for (auto _ : state) {
    auto r = d.load_buffer(doc.data(), doc.size(), kOptions, pugi::encoding_utf8);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XMLNodeLoad(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    TGXMLNode node;
    node.LoadFromString(doc);
    benchmark::DoNotOptimize(node.ChildCollectionCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XMLNodeSave(benchmark::State& state) {
  TGXMLNode node;
  node.LoadFromString(Document());
  for (auto _ : state) benchmark::DoNotOptimize(node.SaveToString());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

}  // namespace

BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLNodeLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLNodeSave)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
