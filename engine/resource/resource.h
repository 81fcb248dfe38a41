// The base of every loadable asset: a URL, weak references to other resources, and the
// virtual operations the resource library loads and saves through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/stream.h"
#include "engine/core/xml_node.h"

class TGResourceLibrary;

inline constexpr TGNotificationTag ntFreeing{"Freeing"};
inline constexpr TGNotificationTag ntURLChanged{"URLChanged"};
inline constexpr TGNotificationTag ntReloaded{"Reloaded"};

// Resource URLs: "/" becomes "\" and every run of backslashes becomes one (a backslash in
// the first position is kept). Case is left alone; URLs compare without regard to it.
std::string NormalizeURL(std::string_view url);

// A weak reference held by a resource: cleared when the target is freed.
template <typename T>
class TGRef {
 public:
  T* get() const { return static_cast<T*>(ptr_); }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }

 private:
  friend class TGResource;
  TGObject* ptr_ = nullptr;
};

class TGResource : public TGClonableObject {
 public:
  using TGClonableObject::TGClonableObject;
  ~TGResource() override;

  const std::string& URL() const { return url_; }
  // Normalises the URL and fires URLChanged when it differs.
  void SetURL(std::string_view url);
  bool SkipNextReload = false;

  virtual void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node);
  // A new node the caller owns.
  virtual TGXMLNode* SaveToXML() const;
  // The class folder in the resource root ("gfx", "cfg", ...).
  virtual std::string GetDirectory() const { return {}; }
  virtual std::vector<std::string> GetExtensions() const { return {}; }
  virtual int IconIndex() const { return 0; }
  virtual bool UsesResource(const TGObject* obj) const;
  // Reads the stream as XML and calls LoadFromXML.
  virtual void LoadFromStream(TGStream& stream, TGResourceLibrary* library);
  // SaveToXML written as XML.
  virtual void SaveToStream(TGStream& stream) const;
  virtual void ApplyAttributes(const TGXMLNode& node);
  // Writes the resource as prepared for the device, in a form LoadFromStream reads back
  // faster than its source (pictures: the ".spr" layout). Only cached classes have it.
  virtual void WritePrepared(TGStream& stream) const;

  // Points a reference slot at `obj`; the slot is cleared when `obj` is freed.
  template <typename T>
  void SetReference(TGRef<T>& slot, T* obj) {
    SetReferenceSlot(&slot.ptr_, obj);
  }
  int ReferenceCount() const { return static_cast<int>(references_.size()); }

 private:
  void SetReferenceSlot(TGObject** slot, TGObject* obj);
  void ReferenceFreeing(TGObject* sender);

  std::string url_;
  std::vector<TGObject**> references_;
};
