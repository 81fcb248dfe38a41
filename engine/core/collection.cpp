#include "engine/core/collection.h"

#include <algorithm>

#include "engine/core/error.h"

TGCollection::~TGCollection() {
  Clear();
}

int TGCollection::Add(TGObject* obj) {
  items_.push_back(obj);
  return Count() - 1;
}

void TGCollection::Insert(int index, TGObject* obj) {
  Assert(index >= 0 && index <= Count());
  items_.insert(items_.begin() + index, obj);
}

void TGCollection::Extract(TGObject* obj) {
  int i = IndexOf(obj);
  if (i >= 0) items_.erase(items_.begin() + i);
}

int TGCollection::Remove(TGObject* obj) {
  int i = IndexOf(obj);
  if (i < 0) return -1;
  items_.erase(items_.begin() + i);
  if (obj && obj->Owner() == this) {
    std::erase(items_, obj);  // a freed item must not stay listed twice
    delete obj;
  }
  return i;
}

void TGCollection::Move(int from, int to) {
  Assert(from >= 0 && from < Count() && to >= 0 && to < Count());
  TGObject* obj = items_[from];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, obj);
}

void TGCollection::Replace(TGObject* oldObj, TGObject* newObj) {
  int i = IndexOf(oldObj);
  Assert(i >= 0);
  items_[i] = newObj;
}

TGObject* TGCollection::Items(int i) const {
  Assert(i >= 0 && i < Count());
  return items_[i];
}

int TGCollection::IndexOf(const TGObject* obj) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == obj) return static_cast<int>(i);
  return -1;
}

void TGCollection::SetItem(int i, TGObject* obj) {
  Assert(i >= 0 && i < Count());
  items_[i] = obj;
}

void TGCollection::Sort(const std::function<bool(TGObject*, TGObject*)>& less) {
  std::stable_sort(items_.begin(), items_.end(), less);
}

void TGCollection::Clear() {
  std::vector<TGObject*> items = std::move(items_);
  items_.clear();
  // Ownership is read from this collection's own children, so items that are only listed
  // here (and may already be gone) are never touched. Usually the items are exactly the
  // children in the same order: then each item in turn is the last child.
  auto it = items.rbegin();
  for (; it != items.rend() && LastChild() == *it && *it; ++it) delete *it;
  if (it == items.rend() || Children().empty()) return;
  // Otherwise: an item listed twice is freed once, and items that are not children stay.
  std::vector<TGObject*> owned;
  owned.reserve(ChildCount());
  for (TGObject* child : Children()) owned.push_back(child);
  std::sort(owned.begin(), owned.end());
  std::vector<bool> freed(owned.size());
  for (; it != items.rend(); ++it) {
    auto pos = std::lower_bound(owned.begin(), owned.end(), *it);
    if (pos == owned.end() || *pos != *it) continue;
    size_t k = pos - owned.begin();
    if (freed[k]) continue;
    freed[k] = true;
    delete *it;
  }
}

void TGClonableCollection::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGClonableCollection>(target);
  if (t == this) return;
  t->Clear();
  for (TGObject* item : items_) {
    auto* c = dynamic_cast<TGClonableObject*>(item);
    Assert(c != nullptr);
    t->Add(c->Clone(t));
  }
}

TGClonableCollection* TGClonableCollection::Create(TGObject* owner) const {
  return new TGClonableCollection(owner);
}
