// Object behaviours: what a click does to a game object.
//
// The object does not say it in code: it names a location behaviour (BehaviorName) and a
// backpack behaviour (BackPackBehaviorName), shared and stateless strategies registered under
// those names. A behaviour reads its parameters from the object's string attributes, most of
// them snippets run through the script processor. Location behaviours answer presses on
// objects in the scene and the mouse entering or leaving them; backpack behaviours answer
// presses on items in the backpack panel and the use of the tool held on the cursor on a
// target.
//
//   registry   name             class
//   location   ""               TCustomLocationBehavior        runs OnLocationMouseDown
//   location   "Interactable"   TInteractableLocationBehavior  says LocationDescription
//   location   "Pickable"       TPickableLocationBehavior      flies the object into the backpack
//   location   "Lumet"          TPickableLumetBehavior         the same, as the level's collectible
//   location   "Pickable Hint"  TPickableHintLocationBehavior  a bonus hint
//   location   "Museum Item"    TMuseumItemLocationBehavior    flies to the museum
//   backpack   ""               TCustomBackPackBehavior        runs OnBackPackMouseDown
//   backpack   "Actable"        TActableBackPackBehavior       a tool used on its targets
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "game/world/world_links.h"

class TGameObject;

class TGameObjectBehavior : public TGObject {
 public:
  using TGObject::TGObject;
  // The registry key; names compare exactly.
  virtual std::string GetName() const = 0;
  // The comma-separated string attributes the behaviour reads (a description for tools).
  virtual std::string GetAttributeNames() const = 0;
  // Whether `tool` works on `target` (the cursor shows a fitting tool).
  virtual bool IsTarget(TGameObject* /*tool*/, TGameObject* /*target*/) { return false; }
};

class TLocationGameObjectBehavior : public TGameObjectBehavior {
 public:
  using TGameObjectBehavior::TGameObjectBehavior;
  std::string GetAttributeNames() const override { return "OnMouseEnter,OnMouseLeave"; }
  virtual void MouseDown(TGameObject* /*object*/, int32_t /*button*/) {}
  // Sender, then the object's OnMouseEnter (OnMouseLeave) snippet.
  virtual void MouseEnter(TGameObject* object);
  virtual void MouseLeave(TGameObject* object);
};

class TCustomLocationBehavior : public TLocationGameObjectBehavior {
 public:
  using TLocationGameObjectBehavior::TLocationGameObjectBehavior;
  std::string GetName() const override { return ""; }
  std::string GetAttributeNames() const override;
  void MouseDown(TGameObject* object, int32_t button) override;
};

class TInteractableLocationBehavior : public TLocationGameObjectBehavior {
 public:
  using TLocationGameObjectBehavior::TLocationGameObjectBehavior;
  std::string GetName() const override { return "Interactable"; }
  std::string GetAttributeNames() const override;
  // With a description and an empty hand the description is said; otherwise the press snippet.
  void MouseDown(TGameObject* object, int32_t button) override;
};

class TPickableLocationBehavior : public TLocationGameObjectBehavior {
 public:
  using TLocationGameObjectBehavior::TLocationGameObjectBehavior;
  std::string GetName() const override { return "Pickable"; }
  std::string GetAttributeNames() const override;
  // With an empty hand and the condition holding: the pick flight. The object runs its pick
  // snippet and takes its taken picture only once the flight is accepted, so a refused pick
  // leaves it as it was.
  void MouseDown(TGameObject* object, int32_t button) override;

 protected:
  virtual TFlightClass FlightFor(TGameObject* object) const;
};

class TPickableLumetBehavior : public TPickableLocationBehavior {
 public:
  using TPickableLocationBehavior::TPickableLocationBehavior;
  std::string GetName() const override { return "Lumet"; }

 protected:
  TFlightClass FlightFor(TGameObject*) const override { return TFlightClass::Lumet; }
};

class TPickableHintLocationBehavior : public TLocationGameObjectBehavior {
 public:
  using TLocationGameObjectBehavior::TLocationGameObjectBehavior;
  std::string GetName() const override { return "Pickable Hint"; }
  std::string GetAttributeNames() const override { return ""; }
  // Flies to the hint button; on arrival the hint count grows by one.
  void MouseDown(TGameObject* object, int32_t button) override;
};

class TMuseumItemLocationBehavior : public TLocationGameObjectBehavior {
 public:
  using TLocationGameObjectBehavior::TLocationGameObjectBehavior;
  std::string GetName() const override { return "Museum Item"; }
  std::string GetAttributeNames() const override { return "OnObjectPick"; }
  // Flies to the menu button; on arrival the object goes into the backpack (and so to the
  // museum) and its pick snippet runs.
  void MouseDown(TGameObject* object, int32_t button) override;
};

class TBackPackGameObjectBehavior : public TGameObjectBehavior {
 public:
  using TGameObjectBehavior::TGameObjectBehavior;
  // A press on the item in the backpack panel.
  virtual void MouseDown(TGameObject* /*object*/, int32_t /*button*/) {}
  // The tool held on the cursor pressed on a target. False stops the rest of the press (a
  // tool pressed on a passage to another location does nothing at all).
  virtual bool UseOn(TGameObject* /*tool*/, TGameObject* /*target*/) { return true; }
};

class TCustomBackPackBehavior : public TBackPackGameObjectBehavior {
 public:
  using TBackPackGameObjectBehavior::TBackPackGameObjectBehavior;
  std::string GetName() const override { return ""; }
  std::string GetAttributeNames() const override { return "OnBackPackMouseDown"; }
  void MouseDown(TGameObject* object, int32_t button) override;
};

class TActableBackPackBehavior : public TBackPackGameObjectBehavior {
 public:
  using TBackPackGameObjectBehavior::TBackPackGameObjectBehavior;
  std::string GetName() const override { return "Actable"; }
  std::string GetAttributeNames() const override;
  // The tool goes onto the cursor, then its press snippet runs.
  void MouseDown(TGameObject* tool, int32_t button) override;
  // The target's ID is one of the tool's BackPackTargetObject parts.
  bool IsTarget(TGameObject* tool, TGameObject* target) override;
  bool UseOn(TGameObject* tool, TGameObject* target) override;
};

// A registry of behaviours in registration order; it owns them.
template <class B>
class TBehaviorCollection : public TGObject {
 public:
  using TGObject::TGObject;
  void Add(B* behavior) {
    behavior->SetOwner(this);
    items_.push_back(behavior);
  }
  // The first behaviour registered under exactly that name, or none.
  B* Find(std::string_view name) const {
    for (B* b : items_)
      if (b->GetName() == name) return b;
    return nullptr;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  B* Items(int i) const { return items_.at(i); }

 private:
  std::vector<B*> items_;
};
using TLocationGameObjectBehaviorCollection = TBehaviorCollection<TLocationGameObjectBehavior>;
using TBackPackGameObjectBehaviorCollection = TBehaviorCollection<TBackPackGameObjectBehavior>;

// The two registries, made with one behaviour of each class on first use.
TLocationGameObjectBehaviorCollection& LocationBehaviors();
TBackPackGameObjectBehaviorCollection& BackPackBehaviors();
// The behaviour an object names (the custom one for an empty name); none for a name nothing
// is registered under, and callers then ignore the press.
TLocationGameObjectBehavior* LocationBehaviorOf(const TGameObject* object);
TBackPackGameObjectBehavior* BackPackBehaviorOf(const TGameObject* object);
// Whether `id` is one of the comma-separated parts of `list` (exact comparison).
bool ListsID(const std::string& list, const std::string& id);
