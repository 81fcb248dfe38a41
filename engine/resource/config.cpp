/*
 * Keeps a config in one owned XML node: loading parses into it, saving clones it, and assignment
 * copies it through its XML text.
 */
#include "engine/resource/config.h"

TGConfig::TGConfig(TGObject* owner) : TGResource(owner), Node(new TGXMLNode(this)) {}

void TGConfig::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGConfig>(target);
  if (t == this) return;
  t->Node->LoadFromString(Node->SaveToString());
}

void TGConfig::LoadFromStream(TGStream& stream, TGResourceLibrary*) {
  Node->LoadFromStream(stream);
}

TGXMLNode* TGConfig::SaveToXML() const {
  return static_cast<TGXMLNode*>(Node->Clone(nullptr));
}
