// The root of the engine's objects: ownership, cloning and notifications.
//
// An object created with an owner is freed by that owner: `delete owner` frees its children,
// depth first, last created first. Deleting a child directly is fine too; it leaves its owner.
//
// Notifications: a sender keeps, per event, the handlers (function, receiver) that want to
// hear of it. Every connection is dropped when either side is freed, so a handler is never
// called on a freed receiver and a freed sender leaves nothing behind in its receivers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/error.h"

class TGObject;

// An event kind. Each event is a distinct constant object; its address is its identity.
struct TGNotificationTag {
  const char* name;
};
using TGNotification = const TGNotificationTag*;

// Fired first in every object's destructor.
inline constexpr TGNotificationTag ntDestroying{"Destroying"};

// A handler is a plain function called with its receiver and the sender. Handle<&T::Method>
// turns a member function `void T::Method(TGObject* sender)` into one.
using TGNotifyProc = void (*)(TGObject* receiver, TGObject* sender);

struct TGNotifyEvent {
  TGNotifyProc proc = nullptr;
  TGObject* receiver = nullptr;
  bool empty() const { return proc == nullptr; }
};

struct TGNotifyRecord {
  TGNotification event = nullptr;
  TGObject* sender = nullptr;
  std::vector<TGNotifyEvent> handlers;  // empty slots are reused before the list grows
};

class TGObject {
 public:
  explicit TGObject(TGObject* owner = nullptr);
  virtual ~TGObject();
  TGObject(const TGObject&) = delete;
  TGObject& operator=(const TGObject&) = delete;

  // Copies this object's state into `target`. The base fails with
  // "Not implemented for class %s".
  virtual void AssignTo(TGObject* target) const;
  // Calls source->AssignTo(this) when `source` is not none.
  void Assign(const TGObject* source);

  TGObject* Owner() const { return owner_; }
  // Leaves the old owner's children (without freeing) and joins the new owner's.
  void SetOwner(TGObject* newOwner);
  // The owned objects, in order of joining; a linked list, so joining and leaving never
  // allocate and cost the same however many children there are.
  class ChildRange {
   public:
    struct Iterator {
      TGObject* p;
      TGObject* operator*() const { return p; }
      Iterator& operator++() {
        p = p->nextSibling_;
        return *this;
      }
      bool operator!=(const Iterator& o) const { return p != o.p; }
    };
    Iterator begin() const { return {first_}; }
    Iterator end() const { return {nullptr}; }
    bool empty() const { return first_ == nullptr; }

   private:
    friend class TGObject;
    explicit ChildRange(TGObject* first) : first_(first) {}
    TGObject* first_;
  };
  ChildRange Children() const { return ChildRange(firstChild_); }
  int ChildCount() const { return childCount_; }
  TGObject* LastChild() const { return lastChild_; }
  int32_t Serial() const { return serial_; }
  // The class name without decoration ("TGXMLNode").
  std::string ClassName() const;

  // Notifications. Connecting the same (proc, receiver) pair twice keeps one.
  static void Connect(TGNotifyProc proc, TGObject* receiver, TGNotification event,
                      TGObject* sender);
  // Every connection already goes when either side is freed; Link is Connect under the name
  // callers use when they rely on that.
  static void Link(TGNotifyProc proc, TGObject* receiver, TGNotification event, TGObject* sender);
  // Removes every handler of `receiver` from the sender's entry for the event.
  static void Disconnect(TGObject* receiver, TGNotification event, TGObject* sender);
  // Calls every handler of this object's entry for the event in slot order. Handlers may
  // connect and disconnect while it runs, and may free this object: the walk then stops
  // without touching it again.
  void Notify(TGNotification event);
  // Number of live handlers for an event (for tests and diagnostics).
  int HandlerCount(TGNotification event) const;

  // Objects created so far in this process.
  static int32_t SerialCounter();

  template <auto Method>
  static void Handle(TGObject* receiver, TGObject* sender);

 protected:
  // Tells an owner that `child` has left its children: freed (`destroyed`, the child is then
  // inside its base destructor and good only as an identity) or moved to another owner.
  // Owners that keep lists of their children drop the child from them here.
  virtual void ChildLeft(TGObject* child, bool destroyed);

 private:
  TGNotifyRecord* FindRecord(TGNotification event);
  void AddSubscription(TGObject* sender);
  void RemoveSubscription(TGObject* sender, int count);
  void DropHandlersOf(TGObject* receiver);
  void RemoveChild(TGObject* child);
  void AppendChild(TGObject* child);

  TGObject* owner_ = nullptr;
  TGObject* firstChild_ = nullptr;
  TGObject* lastChild_ = nullptr;
  TGObject* prevSibling_ = nullptr;
  TGObject* nextSibling_ = nullptr;
  int childCount_ = 0;
  int32_t serial_ = 0;
  std::vector<TGNotifyRecord> notifications_;
  // Senders holding handlers of this object, with how many; each listed sender is alive.
  std::unique_ptr<std::unordered_map<TGObject*, int>> subscriptions_;
};

namespace detail {
template <typename T>
struct MemberOf;
template <typename C>
struct MemberOf<void (C::*)(TGObject*)> {
  using Class = C;
};
}  // namespace detail

template <auto Method>
void TGObject::Handle(TGObject* receiver, TGObject* sender) {
  using C = typename detail::MemberOf<decltype(Method)>::Class;
  (static_cast<C*>(receiver)->*Method)(sender);
}

// An object that can make a copy of itself through its virtual constructor.
class TGClonableObject : public TGObject {
 public:
  using TGObject::TGObject;
  // The virtual constructor: a new, default object of the same concrete class.
  virtual TGClonableObject* Create(TGObject* owner) const = 0;
  // A new object of the same class owned by `owner`, with this object's state.
  TGClonableObject* Clone(TGObject* owner) const;
};

// Fails with "Invalid class typecast" (a target of the wrong class, or none).
[[noreturn]] void RaiseInvalidCast(TGSourceLocation where);

// Checks a target's class in AssignTo.
template <typename T>
T* AssignTarget(TGObject* target, TGSourceLocation where = TGSourceLocation::current()) {
  T* t = dynamic_cast<T*>(target);
  if (!t) RaiseInvalidCast(where);
  return t;
}
