/*
 * Tests TGCollection, a list of object pointers that frees an item on Remove or Clear only when
 * the collection is its owner. An item freed anywhere else drops out of every list that holds it,
 * through the ntDestroying notification the list watches. Item counts live instances in gAlive, so
 * leaks and double frees show up as a wrong count. TGClonableCollection copies its items into
 * another clonable collection by class, using each item's Create and then AssignTo.
 */
#include "engine/core/collection.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"

namespace {

// Live Item count; tests that use it reset it first and expect 0 once every owner is gone.
int gAlive = 0;

class Item : public TGClonableObject {
 public:
  explicit Item(TGObject* owner = nullptr, int v = 0) : TGClonableObject(owner), value(v) {
    ++gAlive;
  }
  ~Item() override { --gAlive; }
  // Create makes a blank object of the same class under the given owner; AssignTo then copies
  // value into it.
  TGClonableObject* Create(TGObject* owner) const override { return new Item(owner); }
  void AssignTo(TGObject* target) const override { AssignTarget<Item>(target)->value = value; }
  int value;
};

class SubItem : public Item {
 public:
  using Item::Item;
  // Overriding Create keeps clones as SubItem; without it they would come out as Item.
  TGClonableObject* Create(TGObject* owner) const override { return new SubItem(owner); }
};

}  // namespace

TEST(Collection, RemoveFreesOnlyOwnedItemsAndExtractNever) {
  gAlive = 0;
  {
    TGCollection c;
    Item loose;
    auto* owned = new Item(&c);
    auto* extracted = new Item(&c);
    c.Add(&loose);
    c.Add(owned);
    c.Add(extracted);
    EXPECT_EQ(gAlive, 3);
    // Remove returns the index the item had, or -1 when it is not listed, and leaves an item the
    // list does not own alive.
    EXPECT_EQ(c.Remove(&loose), 0);
    EXPECT_EQ(gAlive, 3);  // not owned: alive
    // Extract takes the item out of the list without freeing it.
    c.Extract(extracted);
    EXPECT_EQ(c.Remove(owned), 0);
    EXPECT_EQ(gAlive, 2);
    EXPECT_EQ(c.Remove(owned), -1);
    EXPECT_EQ(extracted->Owner(), &c);  // extracted, still owned: freed with the collection
  }
  EXPECT_EQ(gAlive, 0);
}

TEST(Collection, ClearFreesOwnedItemsLastFirstAndSurvivesDuplicates) {
  TGCollection c;
  std::vector<int> order;
  struct Noisy : TGObject {
    Noisy(TGObject* o, int n, std::vector<int>& log) : TGObject(o), n(n), log(log) {}
    ~Noisy() override { log.push_back(n); }
    int n;
    std::vector<int>& log;
  };
  auto* a = new Noisy(&c, 1, order);
  c.Add(a);
  c.Add(new Noisy(&c, 2, order));
  c.Add(a);  // listed twice: freed once
  c.Clear();
  // a is logged once, before the second Noisy, so its duplicate entry is not freed a second time.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(c.Count(), 0);
}

TEST(Collection, InsertMoveReplaceAndSort) {
  TGCollection c;
  Item a(nullptr, 3), b(nullptr, 1), d(nullptr, 2), e(nullptr, 9);
  c.Add(&a);
  c.Add(&b);
  c.Insert(1, &d);  // a d b
  c.Move(0, 2);     // d b a
  EXPECT_EQ(c.Items(0), &d);
  EXPECT_EQ(c.Items(2), &a);
  c.Replace(&b, &e);
  EXPECT_EQ(c.IndexOf(&e), 1);
  EXPECT_EQ(c.IndexOf(&b), -1);
  // Replacing an item that is no longer listed throws.
  EXPECT_THROW(c.Replace(&b, &e), EGException);
  // By value the list d, e, a holds 2, 9, 3, so the sort gives 2, 3, 9.
  c.Sort([](TGObject* x, TGObject* y) {
    return static_cast<Item*>(x)->value < static_cast<Item*>(y)->value;
  });
  EXPECT_EQ(c.Item<Item>(0)->value, 2);
  EXPECT_EQ(c.Item<Item>(2)->value, 9);
}

TEST(ClonableCollection, CloneKeepsClassesAndOrderOwnedByTarget) {
  gAlive = 0;
  {
    TGClonableCollection source, target;
    source.Add(new Item(&source, 1));
    source.Add(new SubItem(&source, 2));
    target.Add(new Item(&target, 99));
    // The target's own item (99) is freed and replaced by clones owned by the target, in the
    // source's order.
    source.AssignTo(&target);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Item<Item>(0)->value, 1);
    EXPECT_NE(dynamic_cast<SubItem*>(target.Items(1)), nullptr);
    EXPECT_EQ(target.Items(1)->Owner(), &target);
    TGCollection plain;
    // A plain TGCollection cannot hold clones, so assigning to it throws.
    EXPECT_THROW(source.AssignTo(&plain), EGException);
  }
  EXPECT_EQ(gAlive, 0);
}

TEST(Collection, AFreedItemLeavesEveryListThatHoldsIt) {
  gAlive = 0;
  TGCollection owner, viewer;
  auto* a = new Item(&owner, 1);
  auto* b = new Item(&owner, 2);
  auto* c = new Item(nullptr, 3);
  for (TGObject* item : std::initializer_list<TGObject*>{a, b, a}) owner.Add(item);
  for (TGObject* item : std::initializer_list<TGObject*>{b, c, a, b}) viewer.Add(item);
  delete a;  // owned by one list, listed twice there and once in the other
  EXPECT_EQ(owner.Count(), 1);
  EXPECT_EQ(owner.IndexOf(a), -1);
  // viewer loses its one entry for a, leaving b, c and b.
  EXPECT_EQ(viewer.Count(), 3);
  delete c;  // owned by nobody
  ASSERT_EQ(viewer.Count(), 2);
  // b was listed first, so it is now at index 0.
  EXPECT_EQ(viewer.Item<Item>(0)->value, 2);

  // Owned elsewhere after it was listed, then freed.
  TGObject elsewhere;
  // The list watches b by notification, not by ownership, so after the owner changes, deleting b
  // still removes every entry in both lists.
  b->SetOwner(&elsewhere);
  delete b;
  EXPECT_EQ(owner.Count(), 0);
  EXPECT_EQ(viewer.Count(), 0);

  // Taken out, then freed: the list is no longer watching it.
  auto* d = new Item(nullptr, 4);
  viewer.Add(d);
  viewer.Extract(d);
  EXPECT_EQ(d->HandlerCount(&ntDestroying), 0);
  delete d;
  EXPECT_EQ(gAlive, 0);
}

TEST(Collection, ClearSurvivesItemsThatFreeEachOther) {
  // Freeing the first item frees the second (another list item, owned by the first).
  struct Parent : TGObject {
    using TGObject::TGObject;
  };
  TGCollection c;
  Item loose(nullptr, 0);
  auto* parent = new Parent(&c);
  auto* child = new Item(parent, 1);
  c.Add(child);
  c.Add(&loose);
  c.Add(parent);
  c.Add(child);
  // Freeing parent also frees child, which is listed both before and after it; Clear must not
  // touch the freed child again, and must leave loose alive.
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  // loose was not freed, and the list left no ntDestroying handler on it.
  EXPECT_EQ(loose.HandlerCount(&ntDestroying), 0);
  // Nothing the list owned is left as its child.
  EXPECT_EQ(c.ChildCount(), 0);
}
