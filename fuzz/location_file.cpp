// A location file as the game reads it (class, objects, goals, scripts, meta properties, flow
// states): any input either fails with an engine error or loads; a loaded location saves, and
// what it saved loads again and saves to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/xml_node.h"
#include "game/flow/flow_control.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

// The location's objects belong to the registry; they go with the location here.
struct Loaded {
  std::unique_ptr<TLocation> location;
  ~Loaded() {
    if (!location) return;
    TGameObjectCollection& objects = *location->Objects;
    while (objects.Count() > 0) delete objects.Items(objects.Count() - 1);
  }
};

// Reads a location the way the game's loader does; false for an input it refuses.
bool Load(std::string_view text, Loaded& out) {
  try {
    TGXMLNode node;
    node.LoadFromString(text);
    out.location.reset(LocationClasses().FindClass(node.GetText("Class", "TLocation"))(nullptr));
    out.location->SetURL("Fuzz.loc");
    out.location->LoadFromXML(nullptr, node);
    TGXMLCollection& flows = node.Children("FlowControl");
    if (flows.Count() > 0) out.location->FC->LoadFromXML(*flows.Node(0));
    return true;
  } catch (const EGException&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScriptProcessor* processor = [] {
    auto* p = new TScriptProcessor;
    PrepareWorldScripting(*p);
    RegisterLocationClasses();
    return p;
  }();
  (void)processor;
  Loaded first;
  if (!Load(std::string_view(reinterpret_cast<const char*>(data), size), first)) return 0;
  std::string saved = first.location->SaveToString();
  Loaded second;
  if (!Load(saved, second)) std::abort();  // the writer never writes what the reader refuses
  if (second.location->SaveToString() != saved) std::abort();
  return 0;
}
