// Configuration resources (".cfg"): XML documents read by name from the "cfg" folder.
#pragma once

#include "engine/resource/resource.h"

class TGConfig : public TGResource {
 public:
  explicit TGConfig(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGConfig(owner); }
  // The target must be a TGConfig; it gets this config's document through its XML text.
  void AssignTo(TGObject* target) const override;

  std::string GetDirectory() const override { return "cfg"; }
  std::vector<std::string> GetExtensions() const override { return {".cfg"}; }
  int IconIndex() const override { return 3; }
  // Reads the whole stream as XML into Node.
  void LoadFromStream(TGStream& stream, TGResourceLibrary* library) override;
  // A clone of Node; the caller owns it.
  TGXMLNode* SaveToXML() const override;

  // The file's document element; owned by the config.
  TGXMLNode* Node;
};
