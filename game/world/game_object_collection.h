// ID-keyed lists of game objects: a location's contents (unsorted, in drawing order), the
// backpack's, and the one global registry that owns every game object (sorted, one object
// per ID). IDs compare without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"

class TGameObject;

// Fired after every change of a collection's entries.
inline constexpr TGNotificationTag ntChanged{"Changed"};

class TGameObjectCollection : public TGObject {
 public:
  TGameObjectCollection(TGObject* owner, bool sorted);
  ~TGameObjectCollection() override;

  // Appends (sorted: inserts in ID order; a second object with the same ID fails with
  // "Duplicate ID \"%s\" in a sorted list").
  virtual void Add(TGameObject* object);
  // Unlinks the entry; frees its object when this collection owns it.
  virtual void Delete(int index);
  // Delete of the object's entry; -1 when absent, else its former index.
  virtual int Remove(TGameObject* object);
  virtual int RemoveByID(std::string_view id);
  // "Move is not allowed in sorted mode" for a sorted collection.
  virtual void Move(int from, int to);
  virtual void Clear();

  int Count() const { return static_cast<int>(entries_.size()); }
  // Makes room for `count` entries in all, so that many additions move no entry.
  void Reserve(int count) { entries_.reserve(count); }
  TGameObject* Items(int index) const;
  TGameObject* Find(std::string_view id) const;
  int IndexOf(const TGameObject* object) const;
  int IndexOfID(std::string_view id) const;
  // Renames the entry and its object. Another entry with that ID is the assertion error; in a
  // sorted collection the entry moves to its new place.
  void Rename(int index, const std::string& newID);
  // Whether no other entry carries the ID.
  bool CanRename(int index, std::string_view newID) const;
  bool Sorted() const { return sorted_; }

  // Reads every "Object" child: each object is created, owned by the registry, loaded and
  // added here.
  void LoadFromXML(const TGXMLNode& node);

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  struct Entry {
    std::string ID;
    std::string Key;  // the folded ID
    TGameObject* Object;
    TGameObject* operator->() const { return Object; }
    operator TGameObject*() const { return Object; }
  };

 private:
  friend class TGameObject;
  // Position of the first entry whose key is not below `key` (sorted collections).
  size_t LowerBound(std::string_view key) const;
  void Unlink(int index);
  bool sorted_;
  std::vector<Entry> entries_;
};

// The global registry: owns every game object the game loads, sorted by ID.
TGameObjectCollection& GameObjectRegistry();
