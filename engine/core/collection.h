// Ordered lists of objects. A collection does not own its items by being a list; it frees
// an item on Remove or Clear only when the item's owner is the collection itself.
//
// An item that is freed while listed leaves the list by itself, every occurrence of it: an
// owned item tells its owner as it goes, any other item is watched through its Destroying
// event. So a list never holds a freed object, whoever frees it.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/object.h"

// Storage of item lists. Small lists are made and freed in large numbers (every XML node has
// one per child name), so blocks of up to 64 items come from per-thread free lists instead
// of the heap; larger ones, and every block under AddressSanitizer, from the heap.
struct TGItemBlocks {
  static void* Allocate(size_t bytes);
  static void Free(void* block, size_t bytes);
};

template <typename T>
struct TGItemAllocator {
  using value_type = T;
  TGItemAllocator() = default;
  template <typename U>
  TGItemAllocator(const TGItemAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(TGItemBlocks::Allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { TGItemBlocks::Free(p, n * sizeof(T)); }
  friend bool operator==(const TGItemAllocator&, const TGItemAllocator&) { return true; }
};

// The items of a collection: a std::vector in every way but where its storage comes from.
using TGObjectList = std::vector<TGObject*, TGItemAllocator<TGObject*>>;

class TGCollection : public TGObject {
 public:
  using TGObject::TGObject;
  ~TGCollection() override;

  // Appends; returns the new index.
  virtual int Add(TGObject* obj);
  virtual void Insert(int index, TGObject* obj);
  // Removes the first occurrence without freeing it.
  virtual void Extract(TGObject* obj);
  // Removes the first occurrence and frees it when this collection owns it; returns the
  // former index (-1 when absent).
  virtual int Remove(TGObject* obj);
  virtual void Move(int from, int to);
  // Puts `newObj` in the place of `oldObj`; `oldObj` not found is an assertion error.
  virtual void Replace(TGObject* oldObj, TGObject* newObj);

  int Count() const { return static_cast<int>(items_.size()); }
  TGObject* Items(int i) const;
  template <typename T>
  T* Item(int i) const {
    return static_cast<T*>(Items(i));
  }
  int IndexOf(const TGObject* obj) const;
  void SetItem(int i, TGObject* obj);
  // Stable sort by a "less than" predicate.
  void Sort(const std::function<bool(TGObject*, TGObject*)>& less);
  // Removes every item from the last to the first, freeing the owned ones.
  void Clear();

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  void ChildLeft(TGObject* child, bool destroyed) override;
  // Call after putting `obj` into items_ by hand: a listed object that this collection does
  // not own is watched so that it leaves the list when it is freed.
  void Watch(TGObject* obj);
  // Call after taking `obj` out of items_ by hand: stops watching it once it is no longer
  // listed.
  void Unwatch(TGObject* obj);

  TGObjectList items_;

 private:
  void ItemDestroying(TGObject* item);
  void ItemGone(TGObject* item);

  TGObjectList* clearing_ = nullptr;  // the items Clear is freeing
  TGObject* deleting_ = nullptr;      // the item Clear frees right now
};

class TGClonableCollection : public TGCollection {
 public:
  using TGCollection::TGCollection;
  // The target must be a TGClonableCollection: it is cleared, then gets a clone of each
  // item, in order, owned by the target.
  void AssignTo(TGObject* target) const override;
  virtual TGClonableCollection* Create(TGObject* owner) const;
};
