// Resource classes: what a URL's extension makes, and where its files live.
//
// Each unit that defines resource classes registers them once at start-up through
// RegisterResourceClass; the registry maps extensions (with their dot, without regard to
// case) to classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/resource/resource.h"

class TGResourceLibrary;

// A URL whose extension no class takes.
class TGResourceException : public EGException {
 public:
  using EGException::EGException;
};

struct TGResourceClass {
  // The class name, for messages ("TGSprite").
  std::string Name;
  // The top folder of its files in the resource root ("gfx", "cfg", ...).
  std::string Directory;
  std::vector<std::string> Extensions;
  // A new, empty instance.
  TGResource* (*Make)(TGObject* owner) = nullptr;
  // Pictures the library prepares once and keeps in its cache archive (see
  // TGResource::WritePrepared).
  bool Cached = false;

  // A new instance owned by `library`, with its URL set, the attributes node applied when
  // given, and loaded from `stream`.
  TGResource* CreateLoaded(TGResourceLibrary* library, std::string_view url, TGStream& stream,
                           const TGXMLNode* attributes) const;
};

// Registering a class again is ignored; an extension another class already has fails with
// "Resource class %s can not register extension %s".
void RegisterResourceClass(const TGResourceClass& cls);
// The class for a URL's extension, or none.
const TGResourceClass* ResourceClassOf(std::string_view url);
// The registered classes, for tools and tests.
std::vector<const TGResourceClass*> ResourceClasses();
// Forgets every registration (tests only).
void ClearResourceClasses();

// The classes of the engine's resource layer (".cfg", and the 3D extensions that load to a
// clear "not supported" error).
void RegisterCoreResourceClasses();
