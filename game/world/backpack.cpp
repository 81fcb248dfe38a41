/*
 * Keeps the backpack's two slot lists and the stack of backpacks. Put offers an object to each
 * slot's TryAdd in order and makes a new slot when none accepts. Each slot subscribes to its
 * objects' destroying notice so a freed object drops out, and emptied slots are deleted and leave
 * their collection through ChildLeft. RecordObject is the entry point: an untaken object becomes
 * an item to find, while a taken one is marked and may report a finished group or list. SaveToXML
 * writes the first object of each slot, and LoadFromXML rebuilds both lists by recording them
 * again.
 */
#include "game/world/backpack.h"

#include <algorithm>
#include <memory>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/graphic.h"
#include "engine/resource/resource_library.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/world_links.h"

// --- one slot -------------------------------------------------------------------------------

void TBackPackItemArray::Add(bool found, TGameObject* object) {
  // Only the first object sets toolSlot_; objects that join later never change it, even if their
  // IsTool differs.
  if (entries_.empty()) toolSlot_ = object->IsTool;
  entries_.push_back({found, object});
  // Subscribes to the object's destroying notice so ObjectFreed can drop it; Forget disconnects
  // once no entry lists the object.
  Connect(&Handle<&TBackPackItemArray::ObjectFreed>, this, &ntDestroying, object);
  (found ? found_ : notFound_)++;
  Recompute();
}

bool TBackPackItemArray::TryAdd(bool found, TGameObject* object) {
  // An empty slot refuses everything, so a new slot is filled through Add, not TryAdd.
  if (entries_.empty()) return false;
  for (Entry& e : entries_) {
    if (e.Object != object) continue;
    // A listed object with an unchanged state still answers true, so Put does not open a second
    // slot for it.
    if (e.Found != found) {
      e.Found = found;
      found_ += found ? 1 : -1;
      notFound_ += found ? -1 : 1;
      Recompute();
    }
    return true;
  }
  // Group membership is judged against the first entry only, and an empty GroupID never matches,
  // so each ungrouped object gets its own slot.
  if (!object->GroupID.empty() && object->GroupID == entries_.front().Object->GroupID) {
    Add(found, object);
    return true;
  }
  return false;
}

void TBackPackItemArray::Forget(int index) {
  // Copied before the erase, which would leave a reference dangling.
  Entry e = entries_[index];
  entries_.erase(entries_.begin() + index);
  (e.Found ? found_ : notFound_)--;
  // The subscription ends only when the last entry for this object is gone.
  if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& o) { return o.Object == e.Object; }))
    Disconnect(this, &ntDestroying, e.Object);
  Recompute();
}

bool TBackPackItemArray::Remove(const TGameObject* object) {
  // Only the first matching entry is dropped.
  for (int i = 0; i < Count(); ++i) {
    if (entries_[i].Object == object) {
      Forget(i);
      return true;
    }
  }
  return false;
}

bool TBackPackItemArray::RemoveByID(std::string_view id) {
  for (int i = 0; i < Count(); ++i) {
    if (entries_[i].Object->ID() == id) {
      Forget(i);
      return true;
    }
  }
  return false;
}

// Walks backwards so erasing does not skip the next entry, and drops every entry for the sender;
// there is no Disconnect, since the sender is being destroyed.
void TBackPackItemArray::ObjectFreed(TGObject* sender) {
  // The sender is half freed: compare it only as an address.
  for (int i = Count() - 1; i >= 0; --i) {
    if (static_cast<TGObject*>(entries_[i].Object) == sender) {
      (entries_[i].Found ? found_ : notFound_)--;
      entries_.erase(entries_.begin() + i);
    }
  }
  Recompute();
}

bool TBackPackItemArray::Takes(const TGameObject* object) const {
  if (entries_.empty()) return false;
  // Mirrors TryAdd's rules: already listed, or the same non-empty group as the first entry.
  return Contains(object) || (!object->GroupID.empty() && object->GroupID == entries_.front().Object->GroupID);
}

bool TBackPackItemArray::Contains(const TGameObject* object) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.Object == object; });
}

TGameObject* TBackPackItemArray::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return entries_[index].Object;
}

TGameObject* TBackPackItemArray::FindByTaken(bool taken) const {
  for (const Entry& e : entries_)
    if (e.Object->IsTaken() == taken) return e.Object;
  return nullptr;
}

bool TBackPackItemArray::AllTaken() const {
  return FindByTaken(false) == nullptr;
}

std::string TBackPackItemArray::Caption() const {
  if (entries_.empty()) return {};
  const std::string& caption = entries_.front().Object->HintListCaption;
  // With three coins captioned "Coin": one taken leaves 2, so "Coins (2)"; two taken leaves 1, so
  // "Coin"; all taken gives "Coins". A single object reads "Coin" either way.
  int left = static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                            [](const Entry& e) { return !e.Object->IsTaken(); }));
  if (left == 0) return Count() == 1 ? caption : caption + "s";
  if (Count() > 1 && left > 1) return Format("%s (%d)", caption + "s", left);
  return caption;
}

// Clears first, so a slot with no found entry carrying a cursor URL has no graphic.
void TBackPackItemArray::Recompute() {
  slotGraphicURL_.clear();
  for (const Entry& e : entries_) {
    if (e.Found && !e.Object->BackPackCursorURL.empty()) {
      slotGraphicURL_ = e.Object->BackPackCursorURL;
      break;
    }
  }
}

TGGraphic* TBackPackItemArray::SlotGraphic() const {
  TGResourceLibrary* library = WorldLibrary();
  if (slotGraphicURL_.empty() || !library) return nullptr;
  // Looked up on each call; a URL missing from the library, or naming something that is not a
  // graphic, gives null.
  int i = library->IndexOf(slotGraphicURL_);
  return i < 0 ? nullptr : dynamic_cast<TGGraphic*>(library->Items(i));
}

// --- the slot list --------------------------------------------------------------------------

TBackPackItemArray* TBackPackItemCollection::SlotOf(const TGameObject* object) const {
  for (TBackPackItemArray* s : slots_)
    if (s->Contains(object)) return s;
  return nullptr;
}

bool TBackPackItemCollection::HasSlotFor(const TGameObject* object) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](TBackPackItemArray* s) { return s->Takes(object); });
}

TBackPackItemArray* TBackPackItemCollection::Put(bool found, TGameObject* object) {
  // A TryAdd that only updates an object's state also counts as taking it.
  for (TBackPackItemArray* s : slots_)
    if (s->TryAdd(found, object)) return s;
  // The collection is the slot's owner, and deleting the slot removes it from slots_ through
  // ChildLeft.
  auto* slot = new TBackPackItemArray(this);
  slots_.push_back(slot);
  slot->Add(found, object);
  return slot;
}

bool TBackPackItemCollection::Remove(const TGameObject* object) {
  bool removed = false;
  // Every slot is asked, not just the first hit; then any slot that became empty is freed.
  for (TBackPackItemArray* s : slots_) removed |= s->Remove(object);
  DropEmpty();
  return removed;
}

bool TBackPackItemCollection::RemoveByID(std::string_view id) {
  bool removed = false;
  for (TBackPackItemArray* s : slots_) removed |= s->RemoveByID(id);
  DropEmpty();
  return removed;
}

void TBackPackItemCollection::DropEmpty() {
  std::vector<TBackPackItemArray*> empty;
  for (TBackPackItemArray* s : slots_)
    if (s->Count() == 0) empty.push_back(s);
  // Collected first because each delete shrinks slots_ through ChildLeft, which would upset a loop
  // over slots_ itself.
  for (TBackPackItemArray* s : empty) delete s;  // leaves slots_ through ChildLeft
}

void TBackPackItemCollection::Clear() {
  while (!slots_.empty()) delete slots_.back();
}

void TBackPackItemCollection::ChildLeft(TGObject* child, bool) {
  // The child may be half freed: compare it only as an address.
  std::erase_if(slots_, [child](TBackPackItemArray* item) { return static_cast<TGObject*>(item) == child; });
}

// --- the backpack ---------------------------------------------------------------------------

TBackPack::TBackPack(TGObject* owner) : TGObject(owner) {
  ItemList = new TBackPackItemCollection(this);
  ToolList = new TBackPackItemCollection(this);
}

bool TBackPack::RecordObject(TGameObject* object, bool taken) {
  if (!object) return false;
  if (!taken) {
    // The limit only stops an object that would need a new slot; one joining an existing group
    // slot still fits when twelve are listed.
    if (ItemList->Count() >= kMaxItemSlots && !ItemList->HasSlotFor(object)) {
      LogFmt("The item list is full; \"%s\" is left out", object->ID());
      return false;
    }
    ItemList->Put(false, object);
    object->SetIsTaken(false);
    return true;
  }
  // A taken tool goes into the tool list as found, or has its existing entry set to found; a taken
  // non-tool must already be in the item list.
  if (object->IsTool) ToolList->Put(true, object);
  TBackPackItemArray* slot = object->IsTool ? ToolList->SlotOf(object) : ItemList->SlotOf(object);
  if (!slot) {
    LogFmt("\"%s\" is neither a tool nor in the item list; the backpack does not record it", object->ID());
    return false;
  }
  object->SetIsTaken(true);
  // Group completion is reported only for slots of more than one object; a lone object only counts
  // toward the whole list.
  if (slot->Count() > 1 && slot->AllTaken()) GameLinks().GroupCollected(object->GroupID);
  if (IsComplete()) GameLinks().AllItemsCollected();
  return true;
}

void TBackPack::ResetLists(bool items, bool tools, bool allTools) {
  if (tools) {
    if (allTools) {
      ToolList->Clear();
    } else {
      // Gathered first because Remove can delete slots and shift the indices being walked.
      std::vector<TGameObject*> loose;
      for (int i = 0; i < ToolList->Count(); ++i) {
        TBackPackItemArray* s = ToolList->Slot(i);
        for (int j = 0; j < s->Count(); ++j)
          if (!s->Item(j)->Fixed) loose.push_back(s->Item(j));
      }
      for (TGameObject* o : loose) ToolList->Remove(o);
    }
    // Runs whenever tools are reset, with allTools too.
    GameLinks().CancelUnfixedFlights();
  }
  if (items) ItemList->Clear();
}

int TBackPack::NotTakenCount() const {
  int n = 0;
  for (int i = 0; i < ItemList->Count(); ++i) {
    TGameObject* first = ItemList->FirstObject(i);
    // FirstObject is null for an empty slot, which is then not counted.
    if (first && !first->IsTaken()) ++n;
  }
  return n;
}

bool TBackPack::IsComplete() const {
  for (int i = 0; i < ItemList->Count(); ++i)
    if (!ItemList->Slot(i)->AllTaken()) return false;
  return true;
}

TGXMLNode* TBackPack::SaveToXML() const {
  Assert(ItemList->Count() <= kMaxItemSlots);
  auto* node = new TGXMLNode("BackPack");
  auto write = [node](const TBackPackItemCollection* list, const char* name) {
    for (int i = 0; i < list->Count(); ++i) {
      // Only the first object of each slot is written, with no found or taken state; the other
      // members of a group are left out.
      if (TGameObject* first = list->FirstObject(i)) {
        auto* child = new TGXMLNode(name);
        node->AddChild(child);
        child->SetText("OID", first->ID());
      }
    }
  };
  write(ItemList, "Item");
  write(ToolList, "Tool");
  return node;
}

void TBackPack::LoadFromXML(const TGXMLNode& node) {
  auto objects = [&node](const char* name) {
    std::vector<TGameObject*> found;
    for (TGXMLNode* child : node.Children(name)) {
      std::string id = child->GetText("OID");
      if (TGameObject* o = GameObjectRegistry().Find(id)) {
        found.push_back(o);
      } else {
        LogFmt("The backpack names \"%s\", which no location or profile holds; it is left out", id);
      }
    }
    return found;
  };
  std::vector<TGameObject*> items = objects("Item");
  std::vector<TGameObject*> tools = objects("Tool");
  // Counted after unknown IDs were dropped, so only resolved objects count toward the limits.
  if (items.size() > size_t(kMaxItemSlots))
    throw EngineErrorFmt("The backpack lists %d items; at most %d fit in the item list", int(items.size()),
                         kMaxItemSlots);
  if (tools.size() > size_t(kMaxTools))
    throw EngineErrorFmt("The backpack holds %d tools; at most %d fit", int(tools.size()), kMaxTools);
  ResetLists(true, true, true);
  // Taken states are read before recording, because recording an item as untaken sets IsTaken to
  // false.
  std::vector<bool> taken;
  for (TGameObject* o : items) taken.push_back(o->IsTaken());
  for (TGameObject* o : items) RecordObject(o, false);
  // Recording the taken items again restores their state and reports completed groups and lists as
  // play would.
  for (size_t i = 0; i < items.size(); ++i) RecordObject(items[i], taken[i]);
  // The taken pass puts taken tools into the tool list, so it is cleared before the saved tools
  // are recorded.
  ResetLists(false, true, true);
  for (TGameObject* o : tools) RecordObject(o, true);
}

// --- the stack ------------------------------------------------------------------------------

void TBackPackStack::Push(TBackPack* backpack) {
  // The stack becomes the owner, so the backpack is freed with it unless popped first.
  backpack->SetOwner(this);
  items_.push_back(backpack);
}

TBackPack* TBackPackStack::Pop() {
  if (items_.empty()) return nullptr;
  TBackPack* top = items_.back();
  // Dropping the owner calls ChildLeft, which takes the backpack out of items_; the caller then
  // owns it.
  top->SetOwner(nullptr);  // leaves items_ through ChildLeft
  return top;
}

void TBackPackStack::ChildLeft(TGObject* child, bool) {
  // The child may be half freed: compare it only as an address.
  std::erase_if(items_, [child](TBackPack* item) { return static_cast<TGObject*>(item) == child; });
}
