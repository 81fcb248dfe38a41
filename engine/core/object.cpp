/*
 * Implements the object base: ownership as a doubly linked list of children under each owner, a
 * running serial, and notifications in which each sender keeps per-event records of (proc,
 * receiver) handlers while each receiver counts its handlers per sender. Connect and Disconnect
 * update both sides; the destructor sends ntDestroying, cuts every connection in both directions,
 * deletes its children and leaves its owner. Notify keeps a thread-local stack of frames so that a
 * sender freed by one of its own handlers stops dispatching.
 */
#include "engine/core/object.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "engine/core/error.h"

namespace {
// Each constructed object takes the current value before it is incremented, so the first serial is
// 0 and SerialCounter returns the next one to be issued.
int32_t gSerialCounter = 0;
// The Notify calls running on this thread, innermost first. A sender freed by one of its
// handlers is blanked in them, so its walk stops without touching it again.
struct NotifyFrame {
  TGObject* sender;
  NotifyFrame* outer;
};
thread_local NotifyFrame* tNotifying = nullptr;
}  // namespace

TGObject::TGObject(TGObject* owner) : serial_(gSerialCounter++) {
  // A new object owns nothing yet, so it cannot close an ownership cycle.
  if (owner) {
    owner_ = owner;
    owner->AppendChild(this);
  }
}

TGObject::~TGObject() {
  // Blanked before any handler runs, so every Notify of this object still on the stack stops once
  // the handler that frees it returns.
  for (NotifyFrame* f = tNotifying; f; f = f->outer)
    if (f->sender == this) f->sender = nullptr;
  // Destroying handlers run while the object is still whole, before any connection is cut.
  if (!notifications_.empty()) Notify(&ntDestroying);
  // Drop every connection in both directions.
  for (TGNotifyRecord& record : notifications_)
    for (TGNotifyEvent& h : record.handlers)
      if (!h.empty() && h.receiver && h.receiver != this && h.receiver->subscriptions_)
        h.receiver->subscriptions_->erase(this);
  notifications_.clear();
  if (subscriptions_) {
    auto senders = std::move(*subscriptions_);
    subscriptions_.reset();
    // Every sender this object listens to has its handlers for this object blanked, so no later
    // Notify calls into the freed receiver.
    for (auto& [sender, count] : senders) sender->DropHandlersOf(this);
  }
  // Children leave the list themselves as they go.
  while (lastChild_) delete lastChild_;
  if (owner_) {
    owner_->RemoveChild(this);
    // ChildLeft runs from the base destructor, so the child's derived parts are already gone when
    // the owner hears of it.
    owner_->ChildLeft(this, true);
  }
}

void TGObject::ChildLeft(TGObject* /*child*/, bool /*destroyed*/) {}

void TGObject::AssignTo(TGObject* /*target*/) const {
  throw EngineErrorFmt("Not implemented for class %s", ClassName());
}

void TGObject::Assign(const TGObject* source) {
  if (source) source->AssignTo(this);
}

void TGObject::SetOwner(TGObject* newOwner) {
  if (newOwner == owner_) return;
  // Walks up from the new owner; meeting this object there would make it its own ancestor, an
  // assertion error raised before anything changes.
  for (TGObject* o = newOwner; o; o = o->owner_) Assert(o != this);  // no ownership cycles
  TGObject* old = owner_;
  if (old) old->RemoveChild(this);
  owner_ = newOwner;
  if (owner_) owner_->AppendChild(this);
  // The old owner hears of the move only after the new owner has appended the child, with
  // destroyed false.
  if (old) old->ChildLeft(this, false);
}

void TGObject::AppendChild(TGObject* child) {
  // Appends at the tail in constant time; childCount_ tracks the list's length.
  child->prevSibling_ = lastChild_;
  child->nextSibling_ = nullptr;
  if (lastChild_)
    lastChild_->nextSibling_ = child;
  else
    firstChild_ = child;
  lastChild_ = child;
  ++childCount_;
}

void TGObject::RemoveChild(TGObject* child) {
  if (child->prevSibling_)
    child->prevSibling_->nextSibling_ = child->nextSibling_;
  else
    firstChild_ = child->nextSibling_;
  if (child->nextSibling_)
    child->nextSibling_->prevSibling_ = child->prevSibling_;
  else
    lastChild_ = child->prevSibling_;
  child->prevSibling_ = child->nextSibling_ = nullptr;
  --childCount_;
}

std::string TGObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Falls back to the mangled name when demangling fails; the demangled buffer is
  // malloc-allocated, hence free.
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name;
}

int32_t TGObject::SerialCounter() {
  return gSerialCounter;
}

TGNotifyRecord* TGObject::FindRecord(TGNotification event) {
  for (TGNotifyRecord& r : notifications_)
    if (r.event == event) return &r;
  return nullptr;
}

void TGObject::AddSubscription(TGObject* sender) {
  if (!subscriptions_) subscriptions_ = std::make_unique<std::unordered_map<TGObject*, int>>();
  // Counts handlers, not senders: two procs from one sender give 2, so Disconnect can subtract
  // exactly what it removed.
  ++(*subscriptions_)[sender];
}

void TGObject::RemoveSubscription(TGObject* sender, int count) {
  if (!subscriptions_) return;
  auto it = subscriptions_->find(sender);
  if (it == subscriptions_->end()) return;
  it->second -= count;
  if (it->second <= 0) subscriptions_->erase(it);
}

void TGObject::DropHandlersOf(TGObject* receiver) {
  for (TGNotifyRecord& record : notifications_) {
    bool any = false;
    for (TGNotifyEvent& h : record.handlers) {
      if (h.receiver == receiver) h = TGNotifyEvent{};
      any = any || !h.empty();
    }
    // A record with no live handler is reset, so Connect can reuse it for another event.
    if (!any) record = TGNotifyRecord{};
  }
}

void TGObject::Connect(TGNotifyProc proc, TGObject* receiver, TGNotification event,
                       TGObject* sender) {
  Assert(proc != nullptr && sender != nullptr && event != nullptr);
  TGNotifyRecord* record = sender->FindRecord(event);
  if (!record) {
    // Reuses a record emptied by Disconnect or DropHandlersOf before growing the list.
    for (TGNotifyRecord& r : sender->notifications_)
      if (!r.event) {
        record = &r;
        break;
      }
    if (!record) record = &sender->notifications_.emplace_back();
    record->event = event;
    record->sender = sender;
  }
  TGNotifyEvent* slot = nullptr;
  for (TGNotifyEvent& h : record->handlers) {
    // A repeated (proc, receiver) pair is ignored, so connecting twice still fires once and counts
    // once.
    if (h.proc == proc && h.receiver == receiver) return;
    if (!slot && h.empty()) slot = &h;
  }
  if (!slot) slot = &record->handlers.emplace_back();
  *slot = TGNotifyEvent{proc, receiver};
  // Self-connections and handlers without a receiver are not counted, matching the destructor,
  // which skips them when unhooking.
  if (receiver && receiver != sender) receiver->AddSubscription(sender);
}

void TGObject::Link(TGNotifyProc proc, TGObject* receiver, TGNotification event, TGObject* sender) {
  Connect(proc, receiver, event, sender);
}

void TGObject::Disconnect(TGObject* receiver, TGNotification event, TGObject* sender) {
  if (!sender) return;
  TGNotifyRecord* record = sender->FindRecord(event);
  if (!record) return;
  int removed = 0;
  bool any = false;
  for (TGNotifyEvent& h : record->handlers) {
    if (!h.empty() && h.receiver == receiver) {
      h = TGNotifyEvent{};
      ++removed;
    }
    any = any || !h.empty();
  }
  if (!any) *record = TGNotifyRecord{};
  // Subtracts the number of handlers removed, one for each counted Connect.
  if (receiver && receiver != sender && removed) receiver->RemoveSubscription(sender, removed);
}

void TGObject::Notify(TGNotification event) {
  if (notifications_.empty()) return;
  struct Frame : NotifyFrame {
    explicit Frame(TGObject* sender) : NotifyFrame{sender, tNotifying} { tNotifying = this; }
    ~Frame() { tNotifying = outer; }
  } frame(this);
  // The slot list is read again at every step: handlers may connect or disconnect.
  for (size_t i = 0;; ++i) {
    // Looked up again at each step because a handler may Connect, and growing either list can move
    // the record or its handlers.
    TGNotifyRecord* record = FindRecord(event);
    if (!record || i >= record->handlers.size()) return;
    // Copied before the call, so a handler that disconnects itself does not change the proc being
    // run.
    TGNotifyEvent h = record->handlers[i];
    // Disconnect leaves empty slots instead of erasing, so indexes stay put and removal during
    // dispatch never skips a handler.
    if (h.empty()) continue;
    h.proc(h.receiver, this);
    // The destructor blanked this frame's sender: this object is gone, so the loop stops without
    // touching its members.
    if (!frame.sender) return;
  }
}

int TGObject::HandlerCount(TGNotification event) const {
  int n = 0;
  for (const TGNotifyRecord& r : notifications_)
    if (r.event == event)
      for (const TGNotifyEvent& h : r.handlers) n += h.empty() ? 0 : 1;
  return n;
}

TGClonableObject* TGClonableObject::Clone(TGObject* owner) const {
  TGClonableObject* copy = Create(owner);
  // Create must build the same dynamic type; otherwise the copy is freed and an assertion error
  // thrown.
  if (typeid(*copy) != typeid(*this)) {
    delete copy;
    Assert(false);  // a class that does not override Create
  }
  try {
    copy->Assign(this);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

void RaiseInvalidCast(TGSourceLocation where) {
  throw EGException("Invalid class typecast", where);
}
