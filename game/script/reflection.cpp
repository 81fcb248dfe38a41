/*
 * Holds the registry of published classes and answers lookups against it by C++ type, by an
 * object's dynamic type and by name. FinishPublishedClass flattens a class and its ancestors into
 * one property list and one method list. It also links same-named own methods into overload chains
 * and builds open-addressed hash tables over both lists for lookups by name. PublishedClassOf
 * resolves an object's dynamic type to the deepest published class the object is an instance of.
 * It caches each answer in a map and the latest one in two fields, and registering any class
 * clears both caches.
 */
#include "game/script/reflection.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "engine/core/text.h"

namespace {

// The registry owns every published class. byType maps only the exact C++ types the classes were
// registered for.
struct Registry {
  std::vector<std::unique_ptr<TPublishedClass>> classes;
  std::unordered_map<std::type_index, const TPublishedClass*> byType;
  // Dynamic types already resolved to their nearest published class (or none).
  mutable std::unordered_map<std::type_index, const TPublishedClass*> resolved;
  // The last type resolved: loading a scene asks for one class hundreds of times in a row.
  const std::type_info* lastType = nullptr;
  const TPublishedClass* lastClass = nullptr;
};

// A function-local static is built on its first call, so publishing from anywhere works regardless
// of initialization order.
Registry& Classes() {
  static Registry r;
  return r;
}

// The class itself counts: a root class has depth 1 and its child has depth 2.
int Depth(const TPublishedClass* c) {
  int d = 0;
  for (; c; c = c->Parent) ++d;
  return d;
}

}  // namespace

std::string TTypeInfo::Name() const {
  switch (Kind) {
    case TTypeKind::Void:
      return "";
    case TTypeKind::Bool:
      return "Boolean";
    case TTypeKind::Int:
      return "Integer";
    case TTypeKind::Cardinal:
      return "Cardinal";
    case TTypeKind::Single:
      return "Single";
    case TTypeKind::Double:
      return "Double";
    case TTypeKind::String:
      return "String";
    case TTypeKind::Variant:
      return "Variant";
    case TTypeKind::Object: {
      // The class is looked up through a function when the name is asked for. With no function or
      // no class, the name falls back to "TObject".
      const TPublishedClass* c = Class ? Class() : nullptr;
      return c ? c->Name : "TObject";
    }
  }
  return {};
}

// Only trailing defaulted parameters are optional. For (URL, Arg1 = false, Arg2 = false) the
// result is 1; a default followed by a parameter without one still counts as required.
int TPublishedMethod::Required() const {
  int n = static_cast<int>(Parameters.size());
  while (n > 0 && Parameters[n - 1].Default) --n;
  return n;
}

// Walks the chain from this method and returns the first overload whose range holds the count. For
// ShowLightningBolt's 2, 4 and 1 parameters, a call with one argument reaches the third.
const TPublishedMethod* TPublishedMethod::ForArguments(int given) const {
  for (const TPublishedMethod* m = this; m; m = m->NextOverload)
    if (given >= m->Required() && given <= static_cast<int>(m->Parameters.size())) return m;
  return nullptr;
}

// For ShowLightningBolt this gives "2, 4 or 1", and for FadeToLocation "1 to 3", for use in error
// messages.
std::string TPublishedMethod::ArgumentCounts() const {
  std::vector<std::string> counts;
  for (const TPublishedMethod* m = this; m; m = m->NextOverload) {
    int most = static_cast<int>(m->Parameters.size());
    counts.push_back(m->Required() == most ? std::to_string(most)
                                           : Format("%d to %d", m->Required(), most));
  }
  std::string out = counts[0];
  for (size_t i = 1; i < counts.size(); ++i)
    out += (i + 1 == counts.size() ? " or " : ", ") + counts[i];
  return out;
}

const std::vector<const TPublishedProperty*>& TPublishedClass::Properties() const {
  return properties_;
}
const std::vector<const TPublishedMethod*>& TPublishedClass::Methods() const {
  return methods_;
}

namespace {
size_t NameHash(std::string_view s) {
  // A 32-bit FNV-1a hash of the name's bytes, so names compare and hash case-sensitively.
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// The entry named `name` through a hash table of slots, or by a walk while the table is not
// built yet.
template <typename Entry>
int IndexByName(const std::vector<int>& slots, const std::vector<const Entry*>& entries,
                std::string_view name) {
  // While the slot table is empty, a linear walk finds the name. FinishPublishedClass relies on
  // this as it fills the lists.
  if (slots.empty()) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i]->Name == name) return static_cast<int>(i);
    return -1;
  }
  // The slot count is a power of two, so the mask wraps the index. With at least twice as many
  // slots as entries, an empty slot always exists and the probe loop ends.
  size_t mask = slots.size() - 1;
  for (size_t i = NameHash(name) & mask;; i = (i + 1) & mask) {
    int at = slots[i];
    // Reaching an empty slot (-1) means the name is absent.
    if (at < 0 || entries[at]->Name == name) return at;
  }
}
}  // namespace

int TPublishedClass::IndexOfProperty(std::string_view name) const {
  return IndexByName(propertySlots_, properties_, name);
}

int TPublishedClass::IndexOfMethod(std::string_view name) const {
  return IndexByName(methodSlots_, methods_, name);
}

// A class counts as inheriting from itself.
bool TPublishedClass::InheritsFrom(const TPublishedClass* other) const {
  for (const TPublishedClass* c = this; c; c = c->Parent)
    if (c == other) return true;
  return false;
}

// Must run again whenever a class or any of its ancestors changes its own members, because the
// flattened lists hold pointers into those members.
void FinishPublishedClass(TPublishedClass* cls) {
  std::vector<const TPublishedClass*> chain;
  // The chain runs from the root class down to cls.
  for (const TPublishedClass* c = cls; c; c = c->Parent) chain.insert(chain.begin(), c);
  cls->properties_.clear();
  cls->methods_.clear();
  cls->propertySlots_.clear();
  cls->methodSlots_.clear();
  // Properties are gathered root first. A descendant's property with the same name overwrites the
  // ancestor's entry in place, so it keeps the ancestor's position.
  for (const TPublishedClass* c : chain)
    for (const TPublishedProperty& p : c->OwnProperties) {
      int at = cls->IndexOfProperty(p.Name);
      if (at >= 0)
        cls->properties_[at] = &p;
      else
        cls->properties_.push_back(&p);
    }
  // Overloads: a method published again under its name follows the one published before it.
  std::vector<TPublishedMethod>& own = cls->OwnMethods;
  // Links are reset first so a second finish leaves no stale chains.
  for (TPublishedMethod& m : own) m.NextOverload = nullptr;
  for (size_t i = 0; i < own.size(); ++i) {
    TPublishedMethod* tail = nullptr;
    for (size_t j = 0; j < i; ++j) {
      if (own[j].Name != own[i].Name) continue;
      // A call must never have two overloads to choose from.
      Assert(own[i].Required() > static_cast<int>(own[j].Parameters.size()) ||
             own[j].Required() > static_cast<int>(own[i].Parameters.size()));
      // tail ends at the latest earlier method of the name, so each new overload is appended to
      // the end of the chain.
      tail = &own[j];
    }
    if (tail) tail->NextOverload = &own[i];
  }
  // Methods are gathered from cls up to the root, and the first name found wins. methods_
  // therefore holds the most derived method and, within a class, only the head of each chain;
  // later overloads are reached through NextOverload.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPublishedMethod& m : (*it)->OwnMethods)
      if (cls->IndexOfMethod(m.Name) < 0) cls->methods_.push_back(&m);
  auto slotsOf = [](const auto& entries) {
    // For example, 5 entries give max(8, 10) = 10, rounded up to 16 slots.
    size_t slots = std::bit_ceil(std::max<size_t>(8, entries.size() * 2));
    std::vector<int> table(slots, -1);
    for (size_t e = 0; e < entries.size(); ++e) {
      size_t i = NameHash(entries[e]->Name) & (slots - 1);
      while (table[i] >= 0) i = (i + 1) & (slots - 1);
      table[i] = static_cast<int>(e);
    }
    return table;
  };
  cls->propertySlots_ = slotsOf(cls->properties_);
  cls->methodSlots_ = slotsOf(cls->methods_);
}

// Takes ownership of cls and requires a name not yet registered. Clearing the caches matters
// because the new class may be a deeper match for types already resolved.
void RegisterPublishedClass(TPublishedClass* cls, const std::type_info& type) {
  Registry& r = Classes();
  std::unique_ptr<TPublishedClass> owned(cls);
  for (const auto& c : r.classes) Assert(c->Name != cls->Name);
  r.byType[type] = cls;
  r.resolved.clear();
  r.lastType = nullptr;
  r.classes.push_back(std::move(owned));
}

const TPublishedClass* PublishedClassByType(const std::type_info& type) {
  Registry& r = Classes();
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

const TPublishedClass* PublishedClassOf(const TGObject* object) {
  if (!object) return nullptr;
  Registry& r = Classes();
  const std::type_info& info = typeid(*object);
  // The fast path compares type_info addresses, so repeated objects of one type skip the map.
  if (&info == r.lastType) return r.lastClass;
  std::type_index type(info);
  auto it = r.resolved.find(type);
  if (it != r.resolved.end()) {
    r.lastType = &info;
    r.lastClass = it->second;
    return it->second;
  }
  const TPublishedClass* best = nullptr;
  auto direct = r.byType.find(type);
  if (direct != r.byType.end()) {
    best = direct->second;
  } else {
    // Without an exact entry, every class is tested and the deepest one the object is an instance
    // of wins. On equal depth, the class registered first stays.
    for (const auto& c : r.classes)
      if (c->IsInstance(object) && (!best || Depth(c.get()) > Depth(best))) best = c.get();
  }
  // A null answer is cached too, so objects of unpublished types are not scanned again.
  r.resolved[type] = best;
  r.lastType = &info;
  r.lastClass = best;
  return best;
}

// An exact, case-sensitive linear search over all classes.
const TPublishedClass* FindPublishedClass(std::string_view name) {
  for (const auto& c : Classes().classes)
    if (c->Name == name) return c.get();
  return nullptr;
}

std::vector<const TPublishedClass*> PublishedClasses() {
  std::vector<const TPublishedClass*> list;
  for (const auto& c : Classes().classes) list.push_back(c.get());
  return list;
}

void RaiseArgumentError(const std::string& what, const TScriptValue& value,
                        const TTypeInfo& wanted) {
  // Every kind other than Object, String and Bool reads as "a number", Variant included. With what
  // = "Index", the message reads "Index must be a number, not " followed by the value's kind name.
  std::string kind = wanted.Kind == TTypeKind::Object ? "a " + wanted.Name()
                     : wanted.Kind == TTypeKind::String ? "a text"
                     : wanted.Kind == TTypeKind::Bool   ? "a boolean"
                                                        : "a number";
  if (what.empty()) throw EngineErrorFmt("Type mismatch: %s where %s is needed", value.KindName(), kind);
  throw EngineErrorFmt("%s must be %s, not %s", what, kind, value.KindName());
}

// Gives an empty string when the object has no published class or no "ID" property, or when
// reading that property throws an engine exception.
std::string PublishedID(TGObject* object) {
  const TPublishedClass* c = PublishedClassOf(object);
  if (!c) return {};
  int i = c->IndexOfProperty("ID");
  if (i < 0) return {};
  try {
    return c->Properties()[i]->Get(object).AsText();
  } catch (const EGException&) {
    return {};
  }
}
