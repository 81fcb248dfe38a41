/*
 * Implements the resource base: URLs are normalised and changes announced, default stream load and
 * save go through XML, and the XML and prepared forms throw until a class overrides them.
 * Reference slots are weak: each new target's ntFreeing is linked to ReferenceFreeing, which nulls
 * every slot still holding the freed object.
 */
#include "engine/resource/resource.h"

#include <algorithm>
#include <memory>

#include "engine/core/error.h"

std::string NormalizeURL(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c == '/') c = '\\';
    // Only a separator already written collapses the next, so "a//b/c" gives "a\b\c" and "//x"
    // gives "\x".
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

TGResource::~TGResource() {
  Notify(&ntFreeing);
}

void TGResource::SetURL(std::string_view url) {
  std::string normal = NormalizeURL(url);
  // An exactly equal URL sends no notice; a change of case alone still does.
  if (normal == url_) return;
  url_ = std::move(normal);
  Notify(&ntURLChanged);
}

void TGResource::LoadFromXML(TGResourceLibrary*, const TGXMLNode&) {
  throw EngineErrorFmt("Not implemented for class %s", ClassName());
}

TGXMLNode* TGResource::SaveToXML() const {
  throw EngineErrorFmt("Not implemented for class %s", ClassName());
}

bool TGResource::UsesResource(const TGObject* obj) const {
  return obj && std::any_of(references_.begin(), references_.end(),
                            [&](TGObject** slot) { return *slot == obj; });
}

void TGResource::LoadFromStream(TGStream& stream, TGResourceLibrary* library) {
  TGXMLNode node;
  node.LoadFromStream(stream);
  LoadFromXML(library, node);
}

void TGResource::SaveToStream(TGStream& stream) const {
  std::unique_ptr<TGXMLNode> node(SaveToXML());
  node->SaveToStream(stream);
}

void TGResource::ApplyAttributes(const TGXMLNode&) {}

void TGResource::WritePrepared(TGStream&) const {
  throw EngineErrorFmt("Not implemented for class %s", ClassName());
}

void TGResource::SetReferenceSlot(TGObject** slot, TGObject* obj) {
  if (std::find(references_.begin(), references_.end(), slot) == references_.end())
    references_.push_back(slot);
  TGObject* old = *slot;
  *slot = obj;
  // The old target stays linked while another slot of this resource still points at it, since
  // UsesResource checks after this slot was overwritten.
  if (old && old != obj && !UsesResource(old)) Disconnect(this, &ntFreeing, old);
  if (obj) Link(&Handle<&TGResource::ReferenceFreeing>, this, &ntFreeing, obj);
}

void TGResource::ReferenceFreeing(TGObject* sender) {
  for (TGObject** slot : references_)
    if (*slot == sender) *slot = nullptr;
}
