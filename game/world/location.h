// Locations: one scene of the game, described by one ".loc" file in the resource folder "loc":
// its game objects in drawing order, the goal shown to the player, the script snippets that
// give it its logic, meta properties scripts read and write, a master item, a puzzle timer,
// the statistics of the player's stay, and the flow control that sequences what happens.
// Special scenes are location classes of their own, chosen by the file's "Class" attribute
// from the location class registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/resource/resource.h"
#include "game/flow/flow_control.h"
#include "game/script/dyn_properties.h"
#include "game/world/cursor_state.h"
#include "game/world/game_object_collection.h"
#include "game/world/goal_stack.h"

class TGameObject;
class TGFileSystem;
class TGXMLWriter;

// What a location's saved text takes from the rest of the game: each meta property's type and
// stored text (a JSON value asks the script engine) and the flow control's node (flow states
// are of any class). Made on the game's thread, they let the text be written on another.
struct TLocationSaveParts {
  struct Meta {
    int32_t Type;
    std::string Stored;
  };
  std::vector<Meta> MetaProperties;
  std::unique_ptr<TGXMLNode> Flow;
};

class TLocation : public TGResource, public TFlowHost {
 public:
  explicit TLocation(TGObject* owner = nullptr);
  ~TLocation() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TLocation(owner); }
  // Objects (cloned), scripts, texts, goals and meta properties.
  void AssignTo(TGObject* target) const override;
  std::string GetDirectory() const override { return "loc"; }
  std::vector<std::string> GetExtensions() const override { return {".loc"}; }

  // A "Location" element. The objects are created owned by the registry; registering and
  // publishing them and the flow control are the loader's (LoadLocations). Errors name the
  // object that failed.
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  // The saved state as a node, and as the text of a ".loc" file; both are what WriteXML
  // writes, which compiled location classes extend.
  TGXMLNode* SaveToXML() const override;
  std::string SaveToString() const;
  // Writing an object fills in its icon when it is a tool that names none: so does this.
  void WriteXML(TGXMLWriter& out) const;
  // Writing as a save does: the parts on the game's thread; then the text from them, which
  // only reads the location and its objects, on any thread while the game's waits; then the
  // tools' icons (FillToolIcon of the objects), on the game's thread again.
  TLocationSaveParts PrepareSave() const;
  virtual void WriteXML(TGXMLWriter& out, const TLocationSaveParts& parts) const;
  void LoadFromString(TGResourceLibrary* library, const std::string& data);

  // The hooks and operations compiled location classes override.
  virtual std::string HintSelectingGoal() { return "Select the item to find."; }
  virtual bool IsFullFade() { return false; }
  virtual bool IsPuzzleLocation() { return false; }
  virtual void Activate();
  virtual void ActivateEx();
  virtual void Deactivate();
  virtual void Draw();
  // The topmost object under `point` that takes the mouse; else the topmost of `allowObjects`
  // (IDs) under it whatever it takes; else none.
  virtual TGameObject* HitObject(TGVec2 point, const std::vector<std::string>& allowObjects);
  virtual void DrawOverHUD() {}
  virtual bool StandartToolGoal(const std::string& /*objectName*/) { return true; }
  virtual void DoBeforeObjectPick(const std::string& objectName);
  virtual void DoAfterObjectPick(const std::string& /*objectName*/) {}
  virtual void DoAfterObjectPickEx(const std::string& objectName);
  virtual void DoGroupCollected(const std::string& /*groupName*/) {}
  virtual void DoOnGroupCollected(const std::string& /*groupName*/) {}
  virtual void DoOnAllItemsCollected();
  virtual void DoOnHotSpot(const std::string& objectName);
  virtual void DoOnHotSpotWithTool(const std::string& objectName);
  virtual void DoOnBeforeMasterItem() {}
  virtual void DoOnAfterMasterItem();
  virtual void DoOnObjectTaken(const std::string& /*objectName*/) {}
  // The game cursor changed its mode or object: the magnifier's "Click to magnify." goes, and
  // tool messages go when the cursor leaves a hot spot; an object whose own cursor is the
  // magnifier brings the message back, unless the meta property "ManualMagnifyHint" says the
  // location shows it itself.
  virtual void DoOnCursorChange(TGameCursorState oldState, TGameCursorState newState,
                                TGameObject* oldObject, TGameObject* newObject);
  virtual bool DoHint();
  virtual std::string SecretItemGoal();
  virtual void Update(int32_t interval);
  // Puts a new idle game state into the empty "Main" channel.
  virtual void FillFlow();

  void AddGameObject(TGameObject* object) { Objects->Add(object); }
  int RemoveGameObject(TGameObject* object) { return Objects->Remove(object); }
  int BringToFront(TGameObject* object);
  int SendToBack(TGameObject* object);
  void ChangeMasterItem(TGameObject* object, const std::string& newGoal);
  void IncrementUsedHintsCounter() { ++hintsUsed_; }
  void StartPuzzleTimer(const std::string& hintObject);
  void ResetPuzzleTimer() { puzzleRemaining_ = 10000; }
  void StopPuzzleTimer();
  std::string GetCannotCarryMessage() const;

  // The base goal: setting it replaces every goal.
  std::string Goal() const { return GoalStack->CurrentGoal(); }
  void SetGoal(const std::string& text);

  const std::string& ID() const { return id_; }
  const std::string& ClassName() const { return className_; }
  const std::string& ScriptText() const { return scriptText_; }
  const std::string& MasterObjectID() const { return masterObjectID_; }
  TGameObject* MasterObject() const { return masterObject_; }
  int32_t VisitCount() const { return visitCount_; }
  bool MasterItemSearch() const { return masterItemSearch_; }
  bool PuzzleHintShown() const { return puzzleHintShown_; }
  bool PuzzleTimerRunning() const { return puzzleRunning_; }
  float Playtime() const { return playtime_; }
  int32_t HintsUsed() const { return hintsUsed_; }

  // TFlowHost.
  const std::string& HostID() const override { return id_; }
  const std::string& HostInteractionScript() const override { return InteractionScript; }
  TFlowControl* HostFlow() override { return FC; }

  TGameObjectCollection* Objects;
  TFlowControl* FC;
  TGoalStack* GoalStack;
  TDynProperties* MetaProperties;

  std::string ActivateScript, UpdateScript, LoadScript, MasterItemAppearScript, HintScript,
      HintObjectScript, InteractionScript, ActivateExScript, MusicHandlerScript,
      SecretItemCrutchScript, AfterObjectPickScript, HotSpotScript;
  std::string GameAvatar = "Tamsire";
  std::string ChapterText, BriefText;
  std::string BriefAvatar = "Corwel";
  std::string CannotCarryMsg;
  std::string LoopedSfxURL;

 protected:
  TScriptValue Run(const std::string& snippet, std::string_view source);

 private:
  void MasterObjectFreed(TGObject*) { masterObject_ = nullptr; }
  void SetMasterObject(TGameObject* object);
  float playtime_ = 0;
  int32_t hintsUsed_ = 0;
  bool puzzleRunning_ = false;
  int32_t puzzleRemaining_ = 0;
  bool puzzleHintShown_ = false;
  std::string puzzleHintObject_;
  std::string scriptText_;
  std::string id_;
  std::string className_ = "TLocation";
  bool loadScriptDone_ = false;
  std::string masterObjectID_;
  bool goalSetExplicitly_ = false;
  int32_t visitCount_ = 0;
  int32_t idleTime_ = 0;
  bool masterItemSearch_ = false;
  bool masterCountdownRunning_ = false;
  int32_t masterCountdown_ = 0;
  TGameObject* masterObject_ = nullptr;
};

// The location classes by exact name; TLocation is the first.
using TLocationFactory = TLocation* (*)(TGObject* owner);
class TLocationClassRegistry {
 public:
  TLocationClassRegistry();
  void Register(const std::string& name, TLocationFactory factory);
  // "Wrong location class name: " and the name.
  TLocationFactory FindClass(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::vector<std::pair<std::string, TLocationFactory>> classes_;
};
TLocationClassRegistry& LocationClasses();

// Registers the location resource class, the flow classes and publishes the locations'
// classes to the scripts (once).
void RegisterLocationClasses();

// Loads every "loc\*.loc" of the library's file system, in name order (so the script text,
// and with it which of two functions of one name wins, never depends on the file system), or
// only `only` when given: the saved state from `profile` where it holds one, else the
// resource file. Registers and publishes each location's objects and the location, loads its
// flow control, and appends its script text to `scriptText`. Errors name the file.
std::vector<TLocation*> LoadLocations(TGResourceLibrary& library, TGFileSystem* profile,
                                      std::string& scriptText,
                                      const std::vector<std::string>& only = {});
