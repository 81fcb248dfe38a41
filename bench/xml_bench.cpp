// Loading and saving XML data files through nodes, against pugixml doing the same work alone
// on the same bytes: its parse for loading, its save of the parsed document for saving.
// The documents look like location files: objects with their positions and string
// attributes, a script, meta properties and queued flow states. Arg is the object count:
// 200 is a large scene, 12000 a file far beyond any the game ships.
#include <benchmark/benchmark.h>

#include <map>
#include <pugixml.hpp>
#include <string>

#include "engine/core/random.h"
#include "engine/core/xml_node.h"

namespace {

// RandSeed is reset first, so every call with the same count draws the same numbers in the same
// order and returns identical text; adding or reordering a RandomRange call changes every value
// drawn after it.
std::string LocationDocument(int objects) {
  RandSeed = 1;
  TGXMLNode root("Location");
  root.SetText("ID", "01_Athens");
  root.SetText("Class", "TLocation");
  root.SetText("Goal", "Find everything in the item list.");
  root.SetText("OnActivate", "Player.Say(\"Where am I?\"); StartMusic(\"sfx\\Music\\Theme.ogg\");");
  root.SetText("OnHotSpot", "if (Target == O.Door) Player.GoToLocation(\"02_Street.loc\");");
  root.SetText("LoopedSfx", "sfx\\Ambient\\Wind.ogg");
  root.SetBool("PuzzleHintShown", false);
  auto* script = root.AddChild(new TGXMLNode("Script"));
  script->Text =
      "<![CDATA[function OpenChest() {\r\n  O.Chest.Visible = false;\r\n"
      "  O.ChestOpen.Visible = true;\r\n}\r\n]]>";
  // The script text already carries its own CDATA markup.
  script->EscapeText = false;
  auto* meta = root.AddChild(new TGXMLNode("MetaProperties"));
  // Four meta properties, each with Type 11 and Value "False".
  for (const char* name : {"ChestOpened", "DoorSeen", "HintsFound", "PlayingComix"}) {
    auto* p = meta->AddChild(new TGXMLNode(name));
    p->SetInt("Type", 11);
    p->SetText("Value", "False");
  }
  for (int i = 0; i < objects; ++i) {
    auto* obj = root.AddChild(new TGXMLNode("Object"));
    // Forty distinct items repeat across the objects; i = 45 gives item "Item5" and ID "Item5_45".
    std::string item = "Item" + std::to_string(i % 40);
    obj->SetText("ID", item + "_" + std::to_string(i));
    obj->SetText("GroupID", item);
    // Optional attributes follow i: multiples of 3 get Angle, of 5 Color, of 4 Visible, of 7
    // BackPackTargetObject, and of 10 become Actable tools, so object 0 carries all of them and
    // object 1 none.
    obj->SetText("BehaviorName", i % 10 == 0 ? "Actable" : "Pickable");
    obj->SetFloat("Left", RandomRange(0, 800));
    obj->SetFloat("Top", RandomRange(0, 600));
    obj->SetFloat("Width", RandomRange(16, 128));
    obj->SetFloat("Height", RandomRange(16, 128));
    if (i % 3 == 0) obj->SetFloat("Angle", RandomRange(-30, 30));
    if (i % 5 == 0) obj->SetCardinal("Color", 0x80FFFFFF);
    obj->SetText("GfxURL", "gfx\\Locations\\Athens\\Objects\\" + item + ".png");
    obj->SetText("TakenURL", "gfx\\Locations\\Athens\\Taken\\" + item + ".png");
    if (i % 4 == 0) obj->SetBool("Visible", false);
    obj->SetBool("AllowMouse", true);
    if (i % 10 == 0) obj->SetBool("IsTool", true);
    obj->SetText("PickingSfx", "sfx\\Pick.ogg");
    obj->SetBool("AddToHintList", true);
    obj->SetText("HintListCaption", "The " + item);
    if (i % 7 == 0) obj->SetText("BackPackTargetObject", "Chest");
    auto* pos = obj->AddChild(new TGXMLNode("Position"));
    pos->SetFloat("Left", RandomRange(0, 800));
    pos->SetFloat("Top", RandomRange(0, 600));
    pos->SetFloat("Width", 64);
    pos->SetFloat("Height", 64);
  }
  // Two channels of eight states each, with Delays 0, 250, and so on up to 1750.
  auto* flow = root.AddChild(new TGXMLNode("FlowControl"));
  for (const char* name : {"Main", "Parallel"}) {
    auto* channel = flow->AddChild(new TGXMLNode("Channel"));
    channel->SetText("Name", name);
    for (int k = 0; k < 8; ++k) {
      auto* state = channel->AddChild(new TGXMLNode("State"));
      state->SetText("Class", "TScriptState");
      state->SetText("Script",
                     "O.Item" + std::to_string(k) + "_" + std::to_string(k) + ".Visible = true;");
      state->SetInt("Delay", 250 * k);
    }
  }
  return root.SaveToString();
}

const std::string& Document(int objects) {
  // One document per object count, built the first time a benchmark asks for it, before its timed
  // loop; std::map never moves its nodes, so a returned reference stays valid when another count
  // is added.
  static std::map<int, std::string> docs;
  auto it = docs.find(objects);
  if (it == docs.end()) it = docs.emplace(objects, LocationDocument(objects)).first;
  return it->second;
}

// These are pugixml's default flags without parse_eol, so the CR LF pairs inside the script are
// kept as written rather than folded to LF.
constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute;

void BM_PugixmlParseOnly(benchmark::State& state) {
  const std::string& doc = Document(static_cast<int>(state.range(0)));
  // The same document is reused; load_buffer drops the previous tree on each call.
  pugi::xml_document d;
  for (auto _ : state) {
    auto r = d.load_buffer(doc.data(), doc.size(), kOptions, pugi::encoding_utf8);
    if (!r) state.SkipWithError("pugixml refused the document");
    benchmark::DoNotOptimize(d.first_child().internal_object());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XMLNodeLoad(benchmark::State& state) {
  const std::string& doc = Document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh node per iteration, so freeing the previous tree at scope end is timed too.
    TGXMLNode node;
    node.LoadFromString(doc);
    benchmark::DoNotOptimize(node.ChildCollectionCount());
  }
  // Checked after the loop, untimed: the load must yield exactly as many Object children as the
  // argument asked for.
  TGXMLNode check;
  check.LoadFromString(doc);
  if (check.Children("Object").Count() != state.range(0))
    state.SkipWithError("the load lost objects");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Collects pugixml's output in one string, as SaveToString produces one.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// pugixml writing the same tree with the same indentation: escaping, indenting and
// appending, the work our writer does.
void BM_PugixmlSave(benchmark::State& state) {
  const std::string& doc = Document(static_cast<int>(state.range(0)));
  pugi::xml_document d;
  if (!d.load_buffer(doc.data(), doc.size(), kOptions, pugi::encoding_utf8))
    state.SkipWithError("pugixml refused the document");
  size_t bytes = 0;
  for (auto _ : state) {
    StringWriter w;
    // Reserving the input size keeps repeated reallocation out of the timing.
    w.out.reserve(doc.size());
    d.save(w, "  ", pugi::format_indent, pugi::encoding_utf8);
    bytes = w.out.size();
    benchmark::DoNotOptimize(w.out.data());
  }
  // Uses the size written by the last iteration; less than half the input means the save lost
  // content.
  if (bytes < doc.size() / 2) state.SkipWithError("pugixml wrote too little");
  // Counted in input bytes, as in the load benchmarks, so all four report comparable rates.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XMLNodeSave(benchmark::State& state) {
  const std::string& doc = Document(static_cast<int>(state.range(0)));
  TGXMLNode node;
  // Parsed once, outside the loop, so only SaveToString is timed.
  node.LoadFromString(doc);
  std::string saved;
  for (auto _ : state) {
    saved = node.SaveToString();
    benchmark::DoNotOptimize(saved.data());
  }
  TGXMLNode back;
  // The last saved text is loaded again and compared with the original tree.
  back.LoadFromString(saved);
  if (!back.SameTree(node)) state.SkipWithError("the saved text does not load back the same");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

// Each benchmark runs at 200 and 12,000 objects and reports in microseconds.
BENCHMARK(BM_PugixmlParseOnly)->Arg(200)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XMLNodeLoad)->Arg(200)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PugixmlSave)->Arg(200)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XMLNodeSave)->Arg(200)->Arg(12000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
