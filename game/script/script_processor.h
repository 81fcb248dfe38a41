// The script processor: one script engine (Duktape) that runs the game's JavaScript against
// the engine objects published to it.
//
// Scripts reach game objects as O.<ID> (IDs without regard to case; a name that names nothing
// gives the "UndefinedObject" placeholder), top-level objects by name (each location by its ID,
// Player, GameScreen, Tips, FC), and read and write their published properties and call their
// published methods by their exact names (reflection.h). Every engine object reaches a script
// as one wrapper for its whole life, so identities compare (Sender == O.Key); a wrapper of a
// freed object raises a clear error when used.
//
// Errors travel both ways: an engine error inside a call from a script becomes a script error
// with the engine's message (a script may catch it), and a script error reaching the engine is
// an EGScriptError with the message and the script's line. No C++ exception crosses the
// engine's frames. A snippet that runs longer than the time budget is stopped with an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "game/script/dyn_properties.h"
#include "game/script/script_value.h"

class TScriptEngine;
class TScriptProcessor;

// A script failed: a syntax error, an error it raised or did not catch, or the time budget.
class EGScriptError : public EGException {
 public:
  EGScriptError(std::string message, std::string bare, std::string source, int line,
                TGSourceLocation where);
  // The script's own message, without the place.
  const std::string& ScriptMessage() const { return bare_; }
  const std::string& Source() const { return source_; }
  int Line() const { return line_; }

 private:
  std::string bare_;
  std::string source_;
  int line_;
};

// Named members the scripts reach as <container>.<Name>: the global "O" with every game
// object, and each location's flow control with its channels. Names compare without regard
// to case; a name that names no member resolves through ResolveMissing, else to the
// placeholder.
class TScriptObjects : public TGObject {
 public:
  explicit TScriptObjects(TGObject* owner = nullptr);
  ~TScriptObjects() override;
  // A second member of the same name fails with "Script object \"%s\" is already registered".
  void AddMember(const std::string& name, TGObject* object);
  bool RemoveMember(std::string_view name);
  void RenameMember(std::string_view oldName, const std::string& newName);
  TGObject* FindMember(std::string_view name) const;
  int MemberCount() const { return static_cast<int>(members_.size()); }
  const std::string& MemberName(int i) const { return members_.at(i)->Name; }
  TGObject* MemberObject(int i) const { return members_.at(i)->Object; }
  void ClearMembers();
  // A member the container makes up on demand; the base has none.
  virtual TGObject* ResolveMissing(std::string_view name);

 private:
  void MemberFreed(TGObject* sender);
  struct Member {
    std::string Name;
    std::string Key;
    TGObject* Object;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  void Unindex(const Member& m);
  std::vector<std::unique_ptr<Member>> members_;
  // By exact name (the common case) and by folded name.
  std::unordered_map<std::string, Member*, Hash, std::equal_to<>> byName_, byKey_;
};

class TScriptProcessor : public TGObject {
 public:
  explicit TScriptProcessor(TGObject* owner = nullptr);
  ~TScriptProcessor() override;

  // Drops all code, globals and wrappers and starts a clean engine; "O" stays, emptied, with
  // only the placeholder.
  void Reset();
  // Function and variable definitions for later snippets.
  void AddCode(std::string_view text, std::string_view source = "code");
  // Runs a snippet (statements or an expression) and returns the value of its last
  // expression; empty for an empty snippet. `source` names it in error messages.
  TScriptValue Execute(std::string_view snippet, std::string_view source = "snippet");
  // Calls a global script function by name.
  TScriptValue Call(std::string_view function, const std::vector<TScriptValue>& args);

  // Publishes an object: under "O" (topLevel false) or as a global of that name (topLevel
  // true; a second registration of a name rebinds it). `dyn` (not owned) gives the object
  // dynamic properties. An object freed later leaves "O" and its globals.
  void RegisterObject(const std::string& name, TGObject* object, TDynProperties* dyn,
                      bool topLevel);
  // Takes a global off.
  void UnregisterGlobal(const std::string& name);
  // A global variable of the scripts (Sender, Target, UpdateInterval, ...).
  void SetGlobal(std::string_view name, const TScriptValue& value);
  TScriptValue GetGlobal(std::string_view name);

  TScriptObjects& Objects() { return *objects_; }
  // The object O.<Name> gives for a name that names nothing; set by the game world
  // (the "UndefinedObject" game object). Owned by the processor from then on.
  void SetPlaceholder(TGObject* placeholder);
  TGObject* Placeholder() const { return placeholder_; }

  // Script time a snippet may run before it is stopped; time spent in long calls of the engine
  // (a modal window opened by the script) counts only briefly.
  int32_t TimeBudgetMs = 5000;
  // Nesting depth of running snippets (0: none runs).
  int Depth() const;

  TScriptEngine& Engine() { return *engine_; }
  // What the engine keeps for wrappers of engine objects: their records, the script objects
  // it knows them by, and the objects its stash holds (with the classes' prototypes). They
  // come back down as wrapped objects are freed and scripts let go of their wrappers.
  struct TWrapperCounts {
    int Records = 0;
    int Known = 0;
    int Stashed = 0;
  };
  TWrapperCounts WrapperCounts();

 private:
  void ObjectsFreed(TGObject*);
  std::unique_ptr<TScriptEngine> engine_;
  TScriptObjects* objects_;
  TGObject* placeholder_ = nullptr;
};

// The processor of this process (the one created last and not yet freed), or none.
TScriptProcessor* ScriptProcessor();
// Renames a published object under "O" when the object is published there.
void RenamePublished(TGObject* object, const std::string& oldName, const std::string& newName);
