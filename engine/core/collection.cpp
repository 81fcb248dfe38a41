#include "engine/core/collection.h"

#include <algorithm>

#include "engine/core/error.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILL_NO_ITEM_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILL_NO_ITEM_BLOCKS 1
#endif
#endif

#ifndef QUILL_NO_ITEM_BLOCKS
namespace {

constexpr int kBlockClasses = 7;  // 8, 16, ... 512 bytes
constexpr size_t kLargestBlock = size_t(8) << (kBlockClasses - 1);
constexpr size_t kChunkSize = 64 * 1024;

// The smallest class holding `bytes`.
int BlockClass(size_t bytes) {
  int c = 0;
  while ((size_t(8) << c) < bytes) ++c;
  return c;
}

struct FreeBlock {
  FreeBlock* next;
};

// Per thread: a free list per class and the rest of the chunk blocks are carved from.
// Chunks are kept for reuse: the lists hold what their peak needed.
struct BlockLists {
  FreeBlock* free[kBlockClasses] = {};
  char* next = nullptr;
  char* end = nullptr;
};
thread_local BlockLists tBlocks;

}  // namespace
#endif

void* TGItemBlocks::Allocate(size_t bytes) {
#ifndef QUILL_NO_ITEM_BLOCKS
  if (bytes <= kLargestBlock) {
    int c = BlockClass(bytes);
    BlockLists& lists = tBlocks;
    if (FreeBlock* b = lists.free[c]) {
      lists.free[c] = b->next;
      return b;
    }
    size_t size = size_t(8) << c;
    if (static_cast<size_t>(lists.end - lists.next) < size) {
      lists.next = static_cast<char*>(::operator new(kChunkSize));
      lists.end = lists.next + kChunkSize;
    }
    void* b = lists.next;
    lists.next += size;
    return b;
  }
#endif
  return ::operator new(bytes);
}

void TGItemBlocks::Free(void* block, [[maybe_unused]] size_t bytes) {
#ifndef QUILL_NO_ITEM_BLOCKS
  if (bytes <= kLargestBlock) {
    int c = BlockClass(bytes);
    auto* b = static_cast<FreeBlock*>(block);
    b->next = tBlocks.free[c];
    tBlocks.free[c] = b;
    return;
  }
#endif
  ::operator delete(block);
}

TGCollection::~TGCollection() {
  Clear();
}

void TGCollection::Watch(TGObject* obj) {
  if (obj && obj->Owner() != this)
    Connect(&Handle<&TGCollection::ItemDestroying>, this, &ntDestroying, obj);
}

void TGCollection::Unwatch(TGObject* obj) {
  if (obj && obj->Owner() != this && IndexOf(obj) < 0) Disconnect(this, &ntDestroying, obj);
}

void TGCollection::ItemGone(TGObject* item) {
  std::erase(items_, item);
  if (clearing_ && item != deleting_)
    std::replace(clearing_->begin(), clearing_->end(), item, static_cast<TGObject*>(nullptr));
}

void TGCollection::ItemDestroying(TGObject* item) {
  ItemGone(item);
}

void TGCollection::ChildLeft(TGObject* child, bool destroyed) {
  if (destroyed)
    ItemGone(child);
  else if (IndexOf(child) >= 0)
    Watch(child);  // still listed, now owned elsewhere
}

int TGCollection::Add(TGObject* obj) {
  items_.push_back(obj);
  Watch(obj);
  return Count() - 1;
}

void TGCollection::Insert(int index, TGObject* obj) {
  Assert(index >= 0 && index <= Count());
  items_.insert(items_.begin() + index, obj);
  Watch(obj);
}

void TGCollection::Extract(TGObject* obj) {
  int i = IndexOf(obj);
  if (i < 0) return;
  items_.erase(items_.begin() + i);
  Unwatch(obj);
}

int TGCollection::Remove(TGObject* obj) {
  int i = IndexOf(obj);
  if (i < 0) return -1;
  items_.erase(items_.begin() + i);
  if (obj && obj->Owner() == this)
    delete obj;  // leaves every other place in the list as it goes
  else
    Unwatch(obj);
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
  Watch(newObj);
  Unwatch(oldObj);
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
  TGObject* old = items_[i];
  items_[i] = obj;
  Watch(obj);
  Unwatch(old);
}

void TGCollection::Sort(const std::function<bool(TGObject*, TGObject*)>& less) {
  std::stable_sort(items_.begin(), items_.end(), less);
}

void TGCollection::Clear() {
  TGObjectList items = std::move(items_);
  items_.clear();
  // While the items are freed here, an item freed by another one's destructor is blanked in
  // `items` (ItemGone), so nothing below touches it.
  clearing_ = &items;
  struct Done {
    TGCollection* c;
    ~Done() { c->clearing_ = nullptr, c->deleting_ = nullptr; }
  } done{this};
  auto free = [this](TGObject* obj) {
    deleting_ = obj;
    delete obj;
    deleting_ = nullptr;
  };
  // Usually the items are exactly the children in the same order: then each item in turn
  // is the last child.
  size_t n = items.size();
  for (; n > 0 && items[n - 1] && items[n - 1] == LastChild(); --n) free(items[n - 1]);
  if (n == 0) return;
  // Otherwise: an item listed twice is freed once, and items that are not children stay
  // (and are no longer watched once every owned item is gone, since one may free another).
  // Every listed item is alive, except duplicates of the ones freed above.
  std::vector<TGObject*> freedAbove(items.begin() + n, items.end());
  std::sort(freedAbove.begin(), freedAbove.end());
  std::vector<TGObject*> owned;
  owned.reserve(ChildCount());
  for (TGObject* child : Children()) owned.push_back(child);
  std::sort(owned.begin(), owned.end());
  std::vector<bool> freed(owned.size());
  auto find = [](const std::vector<TGObject*>& sorted, TGObject* obj) {
    auto pos = std::lower_bound(sorted.begin(), sorted.end(), obj);
    return pos != sorted.end() && *pos == obj ? pos - sorted.begin() : -1;
  };
  for (size_t i = n; i-- > 0;) {
    TGObject* obj = items[i];
    if (!obj || find(freedAbove, obj) >= 0) continue;
    auto k = find(owned, obj);
    if (k < 0 || freed[k]) continue;
    freed[k] = true;
    free(obj);
  }
  for (size_t i = 0; i < n; ++i)
    if (items[i] && find(freedAbove, items[i]) < 0 && find(owned, items[i]) < 0)
      Disconnect(this, &ntDestroying, items[i]);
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
