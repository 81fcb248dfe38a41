// The script bridge against plain Duktape in the same heap: reading a published property of a
// game object (O.Chest.Visible) against reading a property of an ordinary script object, and a
// published method call with two arguments against a script function call with two; flow
// control with 1,000 queued states; loading a 200-object location against pugixml parsing its
// text alone.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "engine/core/text.h"
#include "game/flow/flow_states.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

struct World {
  World() {
    RegisterLocationClasses();
    PrepareWorldScripting(processor);
    TGXMLNode node;
    node.LoadFromString(R"(<Object ID="Chest" Left="1" Top="2" Width="3" Height="4"/>)");
    chest = new TGameObject(&GameObjectRegistry());
    chest->LoadFromXML(node);
    GameObjectRegistry().Add(chest);
    processor.RegisterObject("Chest", chest, nullptr, false);
    processor.Execute(
        "var P = {Chest: {Visible: true, SetStrAttr: function(a, b) { this.last = b; }}};"
        "function ReadPlain(n) { var x; for (var i = 0; i < n; i++) x = P.Chest.Visible; return x; }"
        "function ReadBridge(n) { var x; for (var i = 0; i < n; i++) x = O.Chest.Visible; return x; }"
        "function CallPlain(n) { for (var i = 0; i < n; i++) P.Chest.SetStrAttr('Note', 'x'); }"
        "function CallBridge(n) { for (var i = 0; i < n; i++) O.Chest.SetStrAttr('Note', 'x'); }");
  }
  TScriptProcessor processor;
  TGameObject* chest;
};

World& TheWorld() {
  static World w;
  return w;
}

constexpr int kLoop = 10000;

void Loop(benchmark::State& state, const char* function) {
  World& w = TheWorld();
  for (auto _ : state) w.processor.Call(function, {kLoop});
  state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_PropertyRead_PlainScriptObject(benchmark::State& s) { Loop(s, "ReadPlain"); }
void BM_PropertyRead_Bridge(benchmark::State& s) { Loop(s, "ReadBridge"); }
void BM_MethodCall2_PlainScriptFunction(benchmark::State& s) { Loop(s, "CallPlain"); }
void BM_MethodCall2_Bridge(benchmark::State& s) { Loop(s, "CallBridge"); }
BENCHMARK(BM_PropertyRead_PlainScriptObject);
BENCHMARK(BM_PropertyRead_Bridge);
BENCHMARK(BM_MethodCall2_PlainScriptFunction);
BENCHMARK(BM_MethodCall2_Bridge);

struct Host : TFlowHost {
  std::string id = "Bench", none;
  TFlowControl* fc = nullptr;
  const std::string& HostID() const override { return id; }
  const std::string& HostInteractionScript() const override { return none; }
  TFlowControl* HostFlow() override { return fc; }
};

// 1,000 states queued over the two channels; only the heads run each frame.
void BM_FlowUpdate_1000Queued(benchmark::State& state) {
  TheWorld();
  Host host;
  TFlowControl fc(nullptr, &host);
  host.fc = &fc;
  fc.RegisterChannel("Parallel");
  for (int i = 0; i < 500; ++i) {
    fc.MainChannel()->AddPause(1 << 30);
    fc.Channel("Parallel")->AddPause(1 << 30);
  }
  for (auto _ : state) fc.Update(16);
}
BENCHMARK(BM_FlowUpdate_1000Queued);

std::string LocationText() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)" "\r\n<Location ID=\"Bench\">\r\n";
  for (int i = 0; i < 200; ++i)
    xml += Format(R"(  <Object ID="Thing%d" Left="%d" Top="%d" Width="40" Height="30" GfxURL="Objects\Thing%d.png" )"
                  R"(ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" )"
                  R"x(HintListCaption="Thing %d" OnObjectPick="CountFind(Bench, 'Thing%d')"/>)x" "\r\n",
                  i, i * 3, i * 2, i, i, i);
  return xml + "</Location>\r\n";
}

void BM_LocationLoad200_PugixmlParseOnly(benchmark::State& state) {
  std::string xml = LocationText();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size()));
  }
}
// The share of the XML reader in the location load.
void BM_LocationLoad200_XMLNodesOnly(benchmark::State& state) {
  std::string xml = LocationText();
  for (auto _ : state) {
    TGXMLNode node;
    node.LoadFromString(xml);
  }
}
// The share of the location on top of the XML reader: the same nodes loaded again and again.
void BM_LocationLoad200_FromNodesOnly(benchmark::State& state) {
  TheWorld();
  TGXMLNode node;
  node.LoadFromString(LocationText());
  for (auto _ : state) {
    TLocation location;
    location.LoadFromXML(nullptr, node);
    state.PauseTiming();
    while (location.Objects->Count() > 0) delete location.Objects->Items(location.Objects->Count() - 1);
    state.ResumeTiming();
  }
}
void BM_LocationLoad200(benchmark::State& state) {
  TheWorld();
  std::string xml = LocationText();
  for (auto _ : state) {
    TLocation location;
    location.LoadFromString(nullptr, xml);
    // The registry owns the objects; freeing them is not part of loading.
    state.PauseTiming();
    while (location.Objects->Count() > 0) delete location.Objects->Items(location.Objects->Count() - 1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LocationLoad200_PugixmlParseOnly);
BENCHMARK(BM_LocationLoad200_XMLNodesOnly);
BENCHMARK(BM_LocationLoad200_FromNodesOnly);
BENCHMARK(BM_LocationLoad200);

}  // namespace

BENCHMARK_MAIN();
