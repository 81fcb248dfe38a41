// How the game world reaches what is built above it or beside it.
//
// The world's objects, behaviours, backpack, flow states and locations call on the player, the
// game screen and the animation layer, all of which sit above this layer. Each reaches the
// world through one of these interfaces: the layer that provides it installs its
// implementation, and until then the defaults here do the neutral thing (nothing held on the
// cursor, nothing said, no flight accepted, no graphic animated).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TGGraphic;
class TGResourceLibrary;
class TGameObject;

// The kinds of flight of the flying-object control: an ordinary find, one dropped from the
// cursor, the master item, the level's collectible, and a bonus that flies to a widget.
enum class TFlightClass : uint8_t { Object, ObjectEx, MasterObject, Lumet, HintObject };

// What the world asks of the player and the game screen.
class TGameLinks {
 public:
  virtual ~TGameLinks() = default;

  // The player's hand: the object held on the cursor (none for the empty hand), sending a
  // held tool back to the backpack (true) or dropping it, and taking an object into the hand.
  virtual TGameObject* HeldObject() { return nullptr; }
  virtual void ResetCursor(bool /*returnToBackPack*/) {}
  virtual void AssignToCursor(TGameObject* /*object*/) {}
  // Takes an object out of the current location and counts it as picked in the backpack.
  virtual void MoveToBackPack(TGameObject* /*object*/) {}
  // The current location's master object, or none.
  virtual TGameObject* MasterObject() { return nullptr; }
  virtual bool CheatMode() { return false; }
  // A taken object's ID goes to the museum collection, which keeps museum items only.
  virtual void AddMuseumItem(const std::string& /*id*/) {}

  // Speech: a line said at a speaker position, and whether everything queued has been said.
  virtual void Say(const std::string& /*position*/, const std::string& /*text*/,
                   const std::string& /*script*/) {}
  virtual bool SpeechDone() { return true; }
  // A sound played once.
  virtual void PlaySound(const std::string& /*url*/) {}

  // The flying-object control. A pick flight of an object from where it lies: the control may
  // refuse it (no room for another tool), and answers whether it flies. `beforeTakeOff` runs
  // once the flight is accepted and before it is made, so what it changes on the object flies
  // with it. On arrival the object goes into the backpack (MoveToBackPack).
  virtual bool FlyFromPlace(TGameObject* /*object*/, TFlightClass /*kind*/,
                            const std::function<void()>& /*beforeTakeOff*/) {
    return false;
  }
  // A bonus flight from the object's corner to the centre of a widget of the game screen
  // ("GameInterface\Hint"); `onArrive` runs when it lands.
  virtual void FlyToWidget(TGameObject* /*object*/, const std::string& /*widget*/,
                           std::function<void(TGameObject*)> /*onArrive*/) {}
  // Every flight is marked cancelled unless its object is Fixed (and those are un-cancelled).
  virtual void CancelUnfixedFlights() {}
  // A bonus hint has landed on the hint button: the hint count grows by one.
  virtual void AddHint() {}

  // The game screen's interface panel, shown when the player may play freely.
  virtual void ShowGameInterface() {}
  virtual void HighlightObject(TGameObject* /*object*/) {}
  // The backpack's reports: a group of the item list completed, the whole list completed.
  virtual void GroupCollected(const std::string& /*groupID*/) {}
  virtual void AllItemsCollected() {}
  // The master item: the found items are cleared from the list (the items page shows them
  // going), and later the list is emptied and the master object becomes the one to find.
  virtual void StartClearingItems() {}
  virtual void MasterItemSearchStarts(TGameObject* /*master*/) {}
  // Cheat keys of the idle game state.
  virtual void CheatPickAll() {}
  virtual void CheatAddHint() {}
  // Playtime of a location's visit, and its statistics line.
  virtual void AddSessionPlaytime(float /*ms*/) {}
  virtual void StatisticsLine(const std::string& /*line*/) {}
};

// What the world asks of the animation layer about a graphic instance: whether it is an
// animation, its elapsed time in milliseconds, and making its pictures resident.
class TAnimationLinks {
 public:
  virtual ~TAnimationLinks() = default;
  virtual bool IsAnimation(TGGraphic* /*instance*/) { return false; }
  virtual int32_t Elapsed(TGGraphic* /*instance*/) { return 0; }
  virtual void SetElapsed(TGGraphic* /*instance*/, int32_t /*ms*/) {}
  virtual void MakeResident(TGGraphic* /*instance*/) {}
};

// The installed links; none installed gives the defaults above. Installing none restores them.
TGameLinks& GameLinks();
void SetGameLinks(TGameLinks* links);
TAnimationLinks& AnimationLinks();
void SetAnimationLinks(TAnimationLinks* links);

// The resource library game objects resolve their graphics through; none until the game (or
// a tool) mounts its resources.
TGResourceLibrary* WorldLibrary();
void SetWorldLibrary(TGResourceLibrary* library);
