/*
 * Tests TGObject's ownership tree, where freeing an owner frees its children, and its
 * notifications, where a sender calls the member-function handlers registered for a tag. Tracked
 * logs its frees and handler calls to gLog so that orders can be compared. The notify tests have
 * handlers disconnect others, free the sender directly or from a nested Notify, or throw, and
 * require the walk to stop or carry on without touching freed objects. Objects joined with Link
 * leave no handler behind when either of them is freed.
 */
#include "engine/core/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.h"

namespace {

// Shared log of frees and handler calls; each test that reads it clears it first.
std::vector<std::string> gLog;

class Tracked : public TGObject {
 public:
  Tracked(TGObject* owner, std::string name) : TGObject(owner), name_(std::move(name)) {}
  ~Tracked() override { gLog.push_back("free " + name_); }
  void OnEvent(TGObject*) { gLog.push_back("heard " + name_); }

 private:
  std::string name_;
};

class Point : public TGClonableObject {
 public:
  using TGClonableObject::TGClonableObject;
  // Create and AssignTo together make Clone work; NoCreate has no Create of its own, so cloning it
  // throws rather than making a Point.
  TGClonableObject* Create(TGObject* owner) const override { return new Point(owner); }
  void AssignTo(TGObject* target) const override { AssignTarget<Point>(target)->x = x; }
  int x = 0;
};

class NoCreate : public Point {
 public:
  using Point::Point;
};

// A tag made only for these tests; handlers are registered per tag and per sender.
constexpr TGNotificationTag ntPing{"Ping"};

}  // namespace

TEST(Object, OwnerFreesChildrenDepthFirstLastFirst) {
  gLog.clear();
  auto* root = new Tracked(nullptr, "root");
  auto* a = new Tracked(root, "a");
  new Tracked(a, "a1");
  new Tracked(root, "b");
  EXPECT_EQ(root->ChildCount(), 2);
  delete root;
  // Tracked's destructor logs before the base frees the children, so root comes first; then b, the
  // last made, then a, followed by its own child a1.
  EXPECT_EQ(gLog, (std::vector<std::string>{"free root", "free b", "free a", "free a1"}));
}

TEST(Object, ChildFreedDirectlyLeavesItsOwnerAndSetOwnerMoves) {
  Tracked root(nullptr, "root"), other(nullptr, "other");
  auto* a = new Tracked(&root, "a");
  auto* b = new Tracked(&root, "b");
  // A child deleted directly takes itself out of its owner's children.
  delete a;
  ASSERT_EQ(root.ChildCount(), 1);
  EXPECT_EQ(*root.Children().begin(), b);
  b->SetOwner(&other);
  EXPECT_TRUE(root.Children().empty());
  EXPECT_EQ(other.ChildCount(), 1);
  EXPECT_EQ(b->Owner(), &other);
  EXPECT_THROW(other.SetOwner(b), EGException);  // an owner cycle
}

TEST(Object, SerialCountsEveryCreation) {
  int32_t before = TGObject::SerialCounter();
  TGObject x, y;
  // Serial is the counter's value when the object is made, and each new object moves it on by one.
  EXPECT_EQ(x.Serial(), before);
  EXPECT_EQ(y.Serial(), before + 1);
}

TEST(Object, AssignToOfTheBaseNamesTheClass) {
  TGObject a, b;
  try {
    // Assign on the base class throws and names the class; a null source below copies nothing and
    // does not throw.
    b.Assign(&a);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Not implemented for class TGObject");
  }
  b.Assign(nullptr);  // nothing to copy
}

TEST(Object, CloneMakesTheSameClassWithTheState) {
  Point p;
  p.x = 7;
  TGObject owner;
  // Clone makes a Point under the given owner and copies x into it.
  auto* c = static_cast<Point*>(p.Clone(&owner));
  EXPECT_EQ(c->x, 7);
  EXPECT_EQ(c->Owner(), &owner);
  TGObject wrong;
  // AssignTarget throws when the target is not a Point.
  EXPECT_THROW(c->AssignTo(&wrong), EGException);
  NoCreate n;
  EXPECT_THROW(n.Clone(nullptr), EGException);  // would silently make a Point
}

TEST(Notify, HandlersRunInSlotOrderAndDuplicatesKeepOne) {
  gLog.clear();
  TGObject sender;
  Tracked r1(nullptr, "r1"), r2(nullptr, "r2");
  // Adapts the member function into a handler that Connect and Link accept.
  auto h = &TGObject::Handle<&Tracked::OnEvent>;
  TGObject::Connect(h, &r1, &ntPing, &sender);
  TGObject::Connect(h, &r2, &ntPing, &sender);
  // Connecting r1 a second time leaves a single entry, so r1 is heard once.
  TGObject::Connect(h, &r1, &ntPing, &sender);
  sender.Notify(&ntPing);
  EXPECT_EQ(gLog, (std::vector<std::string>{"heard r1", "heard r2"}));
  // Disconnect removes this receiver's handler for the tag on that sender.
  TGObject::Disconnect(&r1, &ntPing, &sender);
  EXPECT_EQ(sender.HandlerCount(&ntPing), 1);
  TGObject::Disconnect(&r2, &ntPing, &sender);
  EXPECT_EQ(sender.HandlerCount(&ntPing), 0);
  sender.Notify(&ntPing);  // no entry: nothing happens
  EXPECT_EQ(gLog.size(), 2u);
}

TEST(Notify, FreeingEitherSideLeavesNoHandlerBehind) {
  auto h = &TGObject::Handle<&Tracked::OnEvent>;
  for (bool senderFirst : {true, false}) {
    gLog.clear();
    auto* sender = new TGObject();
    auto* receiver = new Tracked(nullptr, "r");
    // Both tags are linked; ntDestroying is what the sender sends as it is freed, and it reaches
    // the receiver's OnEvent.
    TGObject::Link(h, receiver, &ntPing, sender);
    TGObject::Link(h, receiver, &ntDestroying, sender);
    if (senderFirst) {
      delete sender;  // tells the receiver it goes
      EXPECT_EQ(gLog, (std::vector<std::string>{"heard r"}));
      delete receiver;
    } else {
      delete receiver;
      // Freeing the receiver first removes both of its handlers from the sender.
      EXPECT_EQ(sender->HandlerCount(&ntPing), 0);
      EXPECT_EQ(sender->HandlerCount(&ntDestroying), 0);
      sender->Notify(&ntPing);  // would call a freed receiver if anything were left
      delete sender;
    }
  }
}

namespace {
struct Walker : TGObject {
  TGObject* sender = nullptr;
  Walker* other = nullptr;
  int calls = 0;
  void DropOther(TGObject*) {
    ++calls;
    // Removes the second walker while the sender is still walking its ntPing handlers.
    TGObject::Disconnect(other, &ntPing, sender);
  }
  void Count(TGObject*) { ++calls; }
};
}  // namespace

TEST(Notify, HandlersMayDisconnectOthersDuringTheWalk) {
  TGObject sender;
  Walker first, second;
  first.sender = &sender;
  first.other = &second;
  TGObject::Connect(&TGObject::Handle<&Walker::DropOther>, &first, &ntPing, &sender);
  TGObject::Connect(&TGObject::Handle<&Walker::Count>, &second, &ntPing, &sender);
  sender.Notify(&ntPing);
  EXPECT_EQ(first.calls, 1);
  // second was dropped before its turn, so it is never called.
  EXPECT_EQ(second.calls, 0);
}

namespace {
// A window that closes and frees itself from its own click handler.
struct Closer : TGObject {
  TGObject* window = nullptr;
  int calls = 0;
  void Close(TGObject* sender) {
    ++calls;
    // Frees the window from inside the window's own Notify.
    if (sender == window) delete window;
  }
};
constexpr TGNotificationTag ntOther{"Other"};
}  // namespace

TEST(Notify, AHandlerMayFreeTheSender) {
  // The second handler belongs to a freed sender: it is neither called nor read.
  Closer closer, later;
  closer.window = new TGObject();
  auto close = &TGObject::Handle<&Closer::Close>;
  TGObject::Connect(close, &closer, &ntPing, closer.window);
  TGObject::Connect(close, &later, &ntPing, closer.window);
  closer.window->Notify(&ntPing);
  EXPECT_EQ(closer.calls, 1);
  EXPECT_EQ(later.calls, 0);

  // Freed from a nested Notify: the outer walk stops too.
  struct Relay : TGObject {
    TGObject* sender = nullptr;
    void Forward(TGObject*) { sender->Notify(&ntOther); }
  } relay;
  Closer inner;
  auto* window = new TGObject();
  relay.sender = inner.window = window;
  TGObject::Connect(&TGObject::Handle<&Relay::Forward>, &relay, &ntPing, window);
  TGObject::Connect(close, &later, &ntPing, window);
  TGObject::Connect(close, &inner, &ntOther, window);
  // relay forwards ntPing as ntOther, and inner's handler for ntOther frees the window; once the
  // nested walk returns, the outer ntPing walk must stop before reaching later.
  window->Notify(&ntPing);
  EXPECT_EQ(inner.calls, 1);
  EXPECT_EQ(later.calls, 0);
  EXPECT_EQ(relay.HandlerCount(&ntPing), 0);
}

TEST(Notify, AThrowingHandlerLeavesTheSenderUsable) {
  struct Thrower : TGObject {
    int calls = 0;
    void Throw(TGObject*) {
      if (++calls == 1) throw EngineError("handler failed");
    }
  } thrower;
  Closer closer;
  closer.window = new TGObject();
  TGObject::Connect(&TGObject::Handle<&Thrower::Throw>, &thrower, &ntPing, closer.window);
  TGObject::Connect(&TGObject::Handle<&Closer::Close>, &closer, &ntPing, closer.window);
  // The first handler throws, so the exception leaves Notify before closer runs.
  EXPECT_THROW(closer.window->Notify(&ntPing), EGException);
  closer.window->Notify(&ntPing);  // the walk that frees it must still stop in time
  // On the second walk thrower returns normally and closer frees the window, so each ran exactly
  // as often as expected.
  EXPECT_EQ(thrower.calls, 2);
  EXPECT_EQ(closer.calls, 1);
}
