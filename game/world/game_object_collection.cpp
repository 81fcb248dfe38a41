/*
 * Keeps game objects in entries of ID, folded key and pointer, either in insertion order or sorted
 * by key for binary search. Each Add also records this collection in the object's own collection
 * list and each Unlink removes it there, so the object always knows which lists hold it. A
 * collection frees an object only when it is the object's owner; every other list just drops the
 * pointer. Every change that goes through Add, Delete, Move, Clear or Rename ends with an
 * ntChanged notification.
 */
#include "game/world/game_object_collection.h"

#include <algorithm>

#include "engine/core/text.h"
#include "game/world/game_object.h"

TGameObjectCollection::TGameObjectCollection(TGObject* owner, bool sorted)
    : TGObject(owner), sorted_(sorted) {}

TGameObjectCollection::~TGameObjectCollection() {
  // Owned objects are freed by the object tree; the others only leave.
  while (!entries_.empty()) Unlink(Count() - 1);
}

TGameObject* TGameObjectCollection::Items(int index) const {
  Assert(index >= 0 && index < Count());
  return entries_[index].Object;
}

// Binary search on the folded key, so it is only meaningful while the entries stay sorted, which
// sorted collections keep through Add and Rename.
size_t TGameObjectCollection::LowerBound(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.Key < k; });
  return it - entries_.begin();
}

int TGameObjectCollection::IndexOfID(std::string_view id) const {
  // Both sides are folded, so "Key" and "KEY" find the same entry. Unsorted lists scan from the
  // front and return the first match.
  std::string key = FoldTextLocale(id);
  if (sorted_) {
    size_t i = LowerBound(key);
    return i < entries_.size() && entries_[i].Key == key ? static_cast<int>(i) : -1;
  }
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Key == key) return static_cast<int>(i);
  return -1;
}

TGameObject* TGameObjectCollection::Find(std::string_view id) const {
  int i = IndexOfID(id);
  return i < 0 ? nullptr : entries_[i].Object;
}

int TGameObjectCollection::IndexOf(const TGameObject* object) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Object == object) return static_cast<int>(i);
  return -1;
}

void TGameObjectCollection::Add(TGameObject* object) {
  Assert(object != nullptr);
  // The entry keeps the ID as given for display and the folded form for every comparison.
  Entry e{object->ID(), FoldTextLocale(object->ID()), object};
  if (sorted_) {
    size_t at = LowerBound(e.Key);
    // A sorted list refuses a second object whose folded ID matches, so the registry holds one
    // object per ID.
    if (at < entries_.size() && entries_[at].Key == e.Key)
      throw EngineError("String list does not allow duplicates");
    entries_.insert(entries_.begin() + at, std::move(e));
  } else {
    entries_.push_back(std::move(e));
  }
  object->Collections()->Add(this);
  Notify(&ntChanged);
}

void TGameObjectCollection::Unlink(int index) {
  TGameObject* object = entries_[index].Object;
  entries_.erase(entries_.begin() + index);
  // An unsorted list may hold the object twice; it stays linked while an entry is left.
  if (IndexOf(object) < 0) object->Collections()->Remove(this);
}

void TGameObjectCollection::Delete(int index) {
  Assert(index >= 0 && index < Count());
  TGameObject* object = entries_[index].Object;
  Unlink(index);
  // This test decides ownership, e.g. a location's list only unlinks registry-owned objects, while
  // the registry frees them.
  if (object->Owner() == this) delete object;
  Notify(&ntChanged);
}

int TGameObjectCollection::Remove(TGameObject* object) {
  int i = IndexOf(object);
  if (i >= 0) Delete(i);
  return i;
}

int TGameObjectCollection::RemoveByID(std::string_view id) {
  int i = IndexOfID(id);
  if (i >= 0) Delete(i);
  return i;
}

void TGameObjectCollection::Move(int from, int to) {
  if (sorted_) throw EngineError("Move is not allowed in sorted mode");
  Assert(from >= 0 && from < Count() && to >= 0 && to < Count());
  Entry e = std::move(entries_[from]);
  entries_.erase(entries_.begin() + from);
  entries_.insert(entries_.begin() + to, std::move(e));
  Notify(&ntChanged);
}

void TGameObjectCollection::Clear() {
  // Takes entries from the back, so no entry has to shift; the object is read before Unlink erases
  // its entry.
  while (!entries_.empty()) {
    TGameObject* object = entries_.back().Object;
    Unlink(Count() - 1);
    if (object->Owner() == this) delete object;
  }
  Notify(&ntChanged);
}

bool TGameObjectCollection::CanRename(int index, std::string_view newID) const {
  std::string key = FoldTextLocale(newID);
  for (int i = 0; i < Count(); ++i)
    if (i != index && entries_[i].Key == key) return false;
  return true;
}

void TGameObjectCollection::Rename(int index, const std::string& newID) {
  Assert(index >= 0 && index < Count());
  // An identical ID changes nothing and sends no notification. A change of case alone still
  // passes, because CanRename skips the entry's own index.
  if (entries_[index].ID == newID) return;
  Assert(CanRename(index, newID));
  std::string key = FoldTextLocale(newID);
  Entry e = std::move(entries_[index]);
  e.ID = newID;
  e.Key = std::move(key);
  // Writes the object's ID directly rather than through SetID, so only this collection's entry is
  // updated here.
  e.Object->id_ = newID;
  if (sorted_) {
    // The key decides the place: the entry leaves its old one and goes where it now belongs.
    entries_.erase(entries_.begin() + index);
    entries_.insert(entries_.begin() + LowerBound(e.Key), std::move(e));
  } else {
    entries_[index] = std::move(e);
  }
  Notify(&ntChanged);
}

void TGameObjectCollection::LoadFromXML(const TGXMLNode& node) {
  for (TGXMLNode* child : node.Children("Object")) {
    // The registry owns each object from the start; if loading or adding fails, the object is
    // deleted before the error goes on, so nothing half-loaded stays behind.
    auto* object = new TGameObject(&GameObjectRegistry());
    try {
      object->LoadFromXML(*child);
      Add(object);
    } catch (...) {
      delete object;
      throw;
    }
  }
}

TGameObjectCollection& GameObjectRegistry() {
  // Created on first call as a sorted list with no owner.
  static auto* registry = new TGameObjectCollection(nullptr, true);
  return *registry;
}
