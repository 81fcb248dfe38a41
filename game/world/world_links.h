// How the game world reaches what is built above it or beside it.
//
// The world's objects, flow states and locations call on the player, the game screen, the
// behaviours and the animation layer, all of which sit above this layer or are not written
// yet. Each reaches the world through one of these interfaces: the layer that provides it
// installs its implementation, and until then the defaults here do the neutral thing (nothing
// held on the cursor, nothing said, no graphic animated).
#pragma once

#include <cstdint>
#include <string>

class TGGraphic;
class TGResourceLibrary;
class TGameObject;

// What the world asks of the player and the game screen.
class TGameLinks {
 public:
  virtual ~TGameLinks() = default;
  // The object the player holds on the cursor; none for the empty hand.
  virtual TGameObject* HeldObject() { return nullptr; }
  // Sends a held tool back to the backpack (true) or drops it.
  virtual void ResetCursor(bool /*returnToBackPack*/) {}
  virtual bool CheatMode() { return false; }
  // A taken object's ID goes to the museum collection, which keeps museum items only.
  virtual void AddMuseumItem(const std::string& /*id*/) {}
  // Speech: a line said at a speaker position, and whether everything queued has been said.
  virtual void Say(const std::string& /*position*/, const std::string& /*text*/,
                   const std::string& /*script*/) {}
  virtual bool SpeechDone() { return true; }
  // The game screen's interface panel, shown when the player may play freely.
  virtual void ShowGameInterface() {}
  virtual void HighlightObject(TGameObject* /*object*/) {}
  // The behaviours named by an object (tool use, press in the scene, press in the backpack).
  virtual void UseTool(TGameObject* /*tool*/, TGameObject* /*target*/) {}
  virtual void LocationMouseDown(TGameObject* /*object*/, int32_t /*button*/) {}
  virtual void BackPackMouseDown(TGameObject* /*object*/, int32_t /*button*/) {}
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
