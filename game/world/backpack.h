// The backpack: the item list (what the player must find in the current location) and the
// tool list (tools carried from place to place), as the game screen shows them at the bottom
// of the screen.
//
// Both lists are made of slots. A slot groups the objects that share a GroupID (coins that
// count as one entry) and remembers which of them were found; objects without a GroupID get a
// slot of their own. Picking an object counts it in its slot; a completed group and a
// completed item list are reported to the player, which runs the location's hooks. The player
// keeps a stack of backpacks so a puzzle can work with one of its own.
//
// Slots only list objects (the registry owns them); an object freed while listed leaves its
// slot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"

class TGGraphic;
class TGameObject;

// What the game screen can show: twelve entries in the item list, ten tools.
inline constexpr int kMaxItemSlots = 12;
inline constexpr int kMaxTools = 10;

// One slot.
class TBackPackItemArray : public TGObject {
 public:
  using TGObject::TGObject;

  // Appends the object with its state (found or not); the first object decides whether this
  // is a tool slot.
  void Add(bool found, TGameObject* object);
  // False for an empty slot. An object already listed takes the new state; an object of the
  // first object's (non-empty) group joins; anything else is refused.
  bool TryAdd(bool found, TGameObject* object);
  bool Remove(const TGameObject* object);
  bool RemoveByID(std::string_view id);

  bool Contains(const TGameObject* object) const;
  // Whether TryAdd would take the object.
  bool Takes(const TGameObject* object) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  // None outside 0..Count-1.
  TGameObject* Item(int index) const;
  bool Found(int index) const { return entries_.at(index).Found; }
  // The first object whose IsTaken equals `taken`, or none.
  TGameObject* FindByTaken(bool taken) const;
  // Every object is taken (an empty slot is).
  bool AllTaken() const;
  // The first object's caption: "Coins (2)" while two of several are left, "Coin" for the last
  // one or a single object, "Coins" once a group is complete.
  std::string Caption() const;
  int32_t NotFoundCount() const { return notFound_; }
  int32_t FoundCount() const { return found_; }
  bool IsToolSlot() const { return toolSlot_; }
  // The graphic of BackPackCursorURL of the first found entry that has one (loaded on
  // demand), or none.
  TGGraphic* SlotGraphic() const;
  const std::string& SlotGraphicURL() const { return slotGraphicURL_; }

 private:
  struct Entry {
    bool Found;
    TGameObject* Object;
  };
  void Forget(int index);
  void Recompute();
  void ObjectFreed(TGObject* sender);
  std::vector<Entry> entries_;
  int32_t notFound_ = 0;
  int32_t found_ = 0;
  std::string slotGraphicURL_;
  bool toolSlot_ = false;
};

// An ordered list of slots, owned; new slots go at the end.
class TBackPackItemCollection : public TGObject {
 public:
  using TGObject::TGObject;
  int Count() const { return static_cast<int>(slots_.size()); }
  TBackPackItemArray* Slot(int index) const { return slots_.at(index); }
  TGameObject* FirstObject(int index) const { return slots_.at(index)->Item(0); }
  // The slot listing the object, or none.
  TBackPackItemArray* SlotOf(const TGameObject* object) const;
  bool Contains(const TGameObject* object) const { return SlotOf(object) != nullptr; }
  // Whether an existing slot would take the object.
  bool HasSlotFor(const TGameObject* object) const;
  // The object joins the first slot that takes it, else a new slot; the slot it is in.
  TBackPackItemArray* Put(bool found, TGameObject* object);
  // From every slot; slots left empty are freed. True when something was removed.
  bool Remove(const TGameObject* object);
  bool RemoveByID(std::string_view id);
  void Clear();

 protected:
  void ChildLeft(TGObject* child, bool destroyed) override;

 private:
  void DropEmpty();
  std::vector<TBackPackItemArray*> slots_;
};

class TBackPack : public TGObject {
 public:
  explicit TBackPack(TGObject* owner = nullptr);

  TBackPackItemCollection* ItemList;
  TBackPackItemCollection* ToolList;

  virtual void RemoveFromTools(const TGameObject* object) { ToolList->Remove(object); }
  virtual void RemoveIDFromTools(std::string_view id) { ToolList->RemoveByID(id); }

  // Not taken: the object becomes an item to find. Taken: a tool joins the tool list as
  // found; the object is marked taken; a completed group and then a complete item list are
  // reported. An object that is neither a tool nor listed is refused: nothing changes and the
  // answer is false. So is a thirteenth item.
  bool RecordObject(TGameObject* object, bool taken);
  // Items: empties the item list. Tools: frees every tool slot (allTools) or only the tools
  // that are not Fixed; every flight is then cancelled unless its object is Fixed.
  void ResetLists(bool items, bool tools, bool allTools);

  // The item list.
  int ItemCount() const { return ItemList->Count(); }
  TGameObject* FirstItem(int index) const { return ItemList->FirstObject(index); }
  // Slots whose first object is not taken.
  int NotTakenCount() const;
  bool ItemsContain(const TGameObject* object) const { return ItemList->Contains(object); }
  // No slot has an untaken object (an empty list is complete).
  bool IsComplete() const;
  // The tool list.
  int ToolCount() const { return ToolList->Count(); }
  TGameObject* FirstTool(int index) const { return ToolList->FirstObject(index); }
  bool ToolsContain(const TGameObject* object) const { return ToolList->Contains(object); }
  // Whether another tool fits beside `inFlight` tools already on their way.
  bool HasRoomForTool(int inFlight) const { return ToolCount() + inFlight < kMaxTools; }

  // The "BackPack" element: the first object of every item slot, then of every tool slot.
  TGXMLNode* SaveToXML() const;
  // Rebuilds both lists from the element. IDs the registry does not hold are skipped (and
  // logged); more items or tools than the screen can show are refused with an error.
  void LoadFromXML(const TGXMLNode& node);
};

class TBackPackStack : public TGObject {
 public:
  using TGObject::TGObject;
  // The stack owns what is pushed.
  void Push(TBackPack* backpack);
  // The top backpack, or none.
  TBackPack* Top() const { return items_.empty() ? nullptr : items_.back(); }
  // Removes the top and hands it to the caller.
  TBackPack* Pop();
  int Count() const { return static_cast<int>(items_.size()); }

 protected:
  void ChildLeft(TGObject* child, bool destroyed) override;

 private:
  std::vector<TBackPack*> items_;
};
