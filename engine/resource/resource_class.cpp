/*
 * Keeps the process-wide resource class registry: Classes() owns a copy of each registered class,
 * and Registry() maps lower-cased extensions to those copies in a vector sorted for binary search.
 * RegisterResourceClass checks every extension before storing anything, so a clash leaves both
 * lists unchanged; ResourceClassOf searches the same order. The core classes are configs and 3D
 * formats whose loads throw.
 */
#include "engine/resource/resource_class.h"

#include <algorithm>
#include <memory>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/resource/config.h"
#include "engine/resource/resource_library.h"

namespace {

struct Entry {
  std::string extension;  // lower case, with its dot
  const TGResourceClass* cls;
};

// Sorted by extension.
std::vector<Entry>& Registry() {
  // Function-local statics, here and in Classes(), are built on first use, so registrations from
  // any static initialiser find them ready.
  static std::vector<Entry> registry;
  return registry;
}

std::vector<std::unique_ptr<TGResourceClass>>& Classes() {
  static std::vector<std::unique_ptr<TGResourceClass>> classes;
  return classes;
}

// The 3D scene and model formats are registered so a resource root holding them still
// mounts, but nothing here can load them.
class TGUnsupportedResource : public TGResource {
 public:
  using TGResource::TGResource;
  TGClonableObject* Create(TGObject* owner) const override {
    return new TGUnsupportedResource(owner);
  }
  void LoadFromStream(TGStream&, TGResourceLibrary*) override {
    throw EngineErrorFmt("3D resources such as \"%s\" are not supported by this engine", URL());
  }
};

}  // namespace

TGResource* TGResourceClass::CreateLoaded(TGResourceLibrary* library, std::string_view url,
                                          TGStream& stream, const TGXMLNode* attributes) const {
  // If any step throws, the unique_ptr deletes the half-built instance; the caller owns it only on
  // success.
  std::unique_ptr<TGResource> r(Make(library));
  r->SetURL(url);
  // Attributes are applied before the load, so loading can see them.
  if (attributes) r->ApplyAttributes(*attributes);
  r->LoadFromStream(stream, library);
  return r.release();
}

void RegisterResourceClass(const TGResourceClass& cls) {
  // Matched by Name alone: a repeat with other extensions is ignored as well.
  for (const auto& existing : Classes())
    if (existing->Name == cls.Name) return;
  std::vector<Entry>& reg = Registry();
  for (const std::string& ext : cls.Extensions) {
    std::string key = LowerAscii(ext);
    auto it =
        std::lower_bound(reg.begin(), reg.end(), key,
                         [](const Entry& e, const std::string& k) { return e.extension < k; });
    if (it != reg.end() && it->extension == key)
      throw EngineErrorFmt("Resource class %s can not register extension %s", cls.Name, ext);
  }
  // Entries point at this owned copy, which keeps its address as the vector of unique_ptrs grows.
  const TGResourceClass* stored =
      Classes().emplace_back(std::make_unique<TGResourceClass>(cls)).get();
  for (const std::string& ext : cls.Extensions) {
    std::string key = LowerAscii(ext);
    auto it =
        std::lower_bound(reg.begin(), reg.end(), key,
                         [](const Entry& e, const std::string& k) { return e.extension < k; });
    // Inserting at lower_bound keeps the order, e.g. ".x" lands before ".xmdl".
    reg.insert(it, Entry{key, stored});
  }
}

const TGResourceClass* ResourceClassOf(std::string_view url) {
  std::string ext = LowerAscii(ExtractFileExt(url));
  if (ext.empty()) return nullptr;
  const std::vector<Entry>& reg = Registry();
  auto it = std::lower_bound(reg.begin(), reg.end(), ext,
                             [](const Entry& e, const std::string& k) { return e.extension < k; });
  return it != reg.end() && it->extension == ext ? it->cls : nullptr;
}

std::vector<const TGResourceClass*> ResourceClasses() {
  std::vector<const TGResourceClass*> out;
  for (const auto& c : Classes()) out.push_back(c.get());
  return out;
}

// Pointers from ResourceClassOf and ResourceClasses dangle after this.
void ClearResourceClasses() {
  Registry().clear();
  Classes().clear();
}

void RegisterCoreResourceClasses() {
  RegisterResourceClass({"TGConfig", "cfg", {".cfg"}, [](TGObject* owner) -> TGResource* {
                           return new TGConfig(owner);
                         }});
  RegisterResourceClass(
      {"TGModel", "gfx", {".x", ".xmdl", ".bx"}, [](TGObject* owner) -> TGResource* {
         return new TGUnsupportedResource(owner);
       }});
  RegisterResourceClass({"TGSceneRoot", "gfx", {".sce"}, [](TGObject* owner) -> TGResource* {
                           return new TGUnsupportedResource(owner);
                         }});
}
