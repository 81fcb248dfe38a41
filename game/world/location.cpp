/*
 * Runs one scene: its objects in drawing order, its flow control, its goal stack, its meta
 * properties and the script snippets run at activation, update, hints, hot spots and pickups.
 * LoadFromXML builds all of these from a "Location" element, and WriteXML writes them back,
 * skipping fields that equal their load defaults. Activate and Deactivate bind and release the
 * objects' graphics around a visit, and Update drives objects, flow, the master item countdown and
 * the puzzle hint timer. LoadLocations reads every location file, prefers a profile copy,
 * registers each object in the global registry and with the scripts, and gathers the locations'
 * script text.
 */
#include "game/world/location.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/core/xml_writer.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"
#include "game/flow/flow_states.h"
#include "game/world/game_object.h"
#include "game/world/world_links.h"

namespace {

// Used whenever the file gives no goal or an empty one.
constexpr const char* kDefaultGoal = "Find everything in the item list.";

// "%s:%s:%s" of whole hours, minutes and seconds, each two digits below 10.
std::string Clock(float ms) {
  // Rounds to whole seconds first, e.g. 3723400 ms gives 3723 s, which is 1 hour, 2 minutes and 3
  // seconds.
  auto s = static_cast<int64_t>(std::nearbyint(ms / 1000.0));
  return Format("%s:%s:%s", TwoDigits(static_cast<int>(s / 3600)),
                TwoDigits(static_cast<int>(s / 60 % 60)), TwoDigits(static_cast<int>(s % 60)));
}

// Hands the text to the script engine through a temporary global, parses it as JSON and clears the
// global again. Without a processor the JSON text itself is returned.
TScriptValue MakeScriptArray(const std::string& json) {
  TScriptProcessor* p = ScriptProcessor();
  if (!p) return json;
  p->SetGlobal("__stored", json);
  TScriptValue v = p->Execute("JSON.parse(__stored)", "MetaProperties");
  p->SetGlobal("__stored", TScriptValue());
  return v;
}

}  // namespace

TLocation::TLocation(TGObject* owner) : TGResource(owner) {
  // Unsorted, so the list keeps drawing order and allows Move.
  Objects = new TGameObjectCollection(this, false);
  FC = new TFlowControl(this, this);
  FC->RegisterChannel("Parallel");
  MetaProperties = new TDynProperties(this);
  GoalStack = new TGoalStack(this);
}

// Frees the flow control before the base class frees the other children.
TLocation::~TLocation() {
  delete FC;
  FC = nullptr;
}

TScriptValue TLocation::Run(const std::string& snippet, std::string_view source) {
  TScriptProcessor* p = ScriptProcessor();
  // Gives an empty value when there is no processor or nothing to run; the source name reads
  // "<location ID>.<handler>", e.g. "Hall.OnLoad".
  if (!p || snippet.empty()) return {};
  return p->Execute(snippet, Format("%s.%s", id_, source));
}

void TLocation::AssignTo(TGObject* target) const {
  // Assigning to itself would clear its own objects first, hence the early return.
  auto* t = AssignTarget<TLocation>(target);
  if (t == this) return;
  t->Objects->Clear();
  for (const auto& e : *Objects) {
    // Each clone is owned by the registry, like the objects a location loads.
    auto* clone = static_cast<TGameObject*>(e->Clone(&GameObjectRegistry()));
    t->Objects->Add(clone);
  }
  t->scriptText_ = scriptText_;
  t->id_ = id_;
  t->className_ = className_;
  t->ActivateScript = ActivateScript;
  t->UpdateScript = UpdateScript;
  t->LoadScript = LoadScript;
  t->MasterItemAppearScript = MasterItemAppearScript;
  t->HintScript = HintScript;
  t->HintObjectScript = HintObjectScript;
  t->InteractionScript = InteractionScript;
  t->ActivateExScript = ActivateExScript;
  t->MusicHandlerScript = MusicHandlerScript;
  t->SecretItemCrutchScript = SecretItemCrutchScript;
  t->AfterObjectPickScript = AfterObjectPickScript;
  t->HotSpotScript = HotSpotScript;
  t->masterObjectID_ = masterObjectID_;
  t->ChapterText = ChapterText;
  t->BriefText = BriefText;
  t->GameAvatar = GameAvatar;
  t->BriefAvatar = BriefAvatar;
  t->CannotCarryMsg = CannotCarryMsg;
  t->masterItemSearch_ = masterItemSearch_;
  GoalStack->AssignTo(t->GoalStack);
  t->LoopedSfxURL = LoopedSfxURL;
  MetaProperties->AssignTo(t->MetaProperties);
}

void TLocation::LoadFromXML(TGResourceLibrary* /*library*/, const TGXMLNode& node) {
  id_ = node.GetText("ID", "");
  // Falls back to the file name without its extension, e.g. "Hall.loc" gives "Hall".
  if (id_.empty()) id_ = ChangeFileExt(ExtractFileName(URL()), "");
  masterObjectID_ = node.GetText("MasterObject", "");
  className_ = node.GetText("Class", "TLocation");
  // SetGoal resets the whole goal stack, so a loaded location starts with its base goal alone.
  SetGoal(node.GetText("Goal", ""));
  if (Goal().empty()) SetGoal(kDefaultGoal);
  visitCount_ = node.GetInt("VisitCount", 0);
  ActivateScript = node.GetText("OnActivate", "");
  ActivateExScript = node.GetText("OnActivateEx", "");
  AfterObjectPickScript = node.GetText("OnAfterObjectPick", "");
  UpdateScript = node.GetText("OnUpdate", "");
  InteractionScript = node.GetText("OnInteraction", "");
  LoadScript = node.GetText("OnLoad", "");
  HintScript = node.GetText("OnHint", "");
  HintObjectScript = node.GetText("OnHintObject", "");
  LoopedSfxURL = node.GetText("LoopedSfx", "");
  MasterItemAppearScript = node.GetText("OnMasterItemAppear", "");
  MusicHandlerScript = node.GetText("OnMusicHandler", "");
  masterItemSearch_ = node.GetBool("SearchingMasterItem", false);
  SecretItemCrutchScript = node.GetText("SecretItemCrutchScript", "");
  HotSpotScript = node.GetText("OnHotSpot", "");
  CannotCarryMsg = node.GetText("CannotCarryMsg", "");
  ChapterText = UnescapeLineBreaks(node.GetText("ChapterText", ""));
  BriefText = UnescapeLineBreaks(node.GetText("BriefText", ""));
  BriefAvatar = node.GetText("BriefAvatar", "Corwel");
  GameAvatar = node.GetText("GameAvatar", "Tamsire");
  puzzleHintShown_ = node.GetBool("PuzzleHintShown", false);

  scriptText_.clear();
  // Every "Script" element's text is joined without separators.
  for (TGXMLNode* s : node.Children("Script")) scriptText_ += s->Text;

  MetaProperties->Clear();
  // Only the first "MetaProperties" element counts. Each child's first node names one property,
  // and its Type, Value and Format give the stored value.
  TGXMLCollection& metaLists = node.Children("MetaProperties");
  if (metaLists.Count() > 0) {
    TGXMLNode* meta = metaLists.Node(0);
    for (int i = 0; i < meta->ChildCollectionCount(); ++i) {
      TGXMLCollection* list = meta->ChildCollection(i);
      if (list->Count() == 0) continue;
      TGXMLNode* p = list->Node(0);
      try {
        MetaProperties->Add(p->Name, TDynProperties::FromStored(p->GetInt("Type"), p->GetText("Value", ""),
                                                                p->GetText("Format", "") == "JSON",
                                                                &MakeScriptArray));
      } catch (const EGException& e) {
        // The message carries the property's name, so a bad entry in the file can be found.
        throw EngineErrorFmt("Meta property \"%s\": %s", p->Name, e.Message());
      }
    }
  }

  Objects->Clear();
  TGXMLCollection& objects = node.Children("Object");
  // Reserving room for every element avoids regrowing the list while hundreds of objects are
  // added.
  Objects->Reserve(objects.Count());
  int index = 0;
  for (TGXMLNode* child : objects) {
    ++index;
    auto* object = new TGameObject(&GameObjectRegistry());
    try {
      object->LoadFromXML(*child);
      Objects->Add(object);
    } catch (const EGException& e) {
      std::string name = child->GetText("ID", "");
      delete object;
      // The index counts from 1 in file order and the ID is added when the file gives one, e.g.
      // Object 3 "Key": followed by the cause.
      throw EngineErrorFmt("Object %d%s: %s", index, name.empty() ? std::string() : " \"" + name + "\"",
                           e.Message());
    }
  }
  // Looks only among this location's own objects; an unknown ID leaves the location without a
  // master object.
  SetMasterObject(masterObjectID_.empty() ? nullptr : Objects->Find(masterObjectID_));
}

TGXMLNode* TLocation::SaveToXML() const {
  auto node = std::make_unique<TGXMLNode>();
  // Builds the element by writing the text and parsing it back, so it matches the saved file
  // exactly.
  node->LoadFromString(SaveToString());
  return node.release();
}

std::string TLocation::SaveToString() const {
  TGXMLWriter out;
  WriteXML(out);
  return out.Take();
}

TLocationSaveParts TLocation::PrepareSave() const {
  // Converts the meta properties and the flow into storable form before any writing starts.
  // WriteXML with parts indexes these by the live property count, so the properties must not
  // change between the two calls.
  TLocationSaveParts parts;
  parts.MetaProperties.resize(size_t(MetaProperties->Count()));
  for (int i = 0; i < MetaProperties->Count(); ++i) {
    TLocationSaveParts::Meta& m = parts.MetaProperties[size_t(i)];
    TDynProperties::ToStored(MetaProperties->Items(i).Value, m.Type, m.Stored);
  }
  parts.Flow.reset(FC->SaveToXML());
  return parts;
}

void TLocation::WriteXML(TGXMLWriter& out) const {
  WriteXML(out, PrepareSave());
  // Fills tool icons only after writing; the text already shows them, because WriteSavedXML writes
  // as if they were filled in.
  for (int i = 0; i < Objects->Count(); ++i) Objects->Items(i)->FillToolIcon();
}

void TLocation::WriteXML(TGXMLWriter& out, const TLocationSaveParts& parts) const {
  auto text = [&](std::string_view name, const std::string& value) {
    // Empty texts are left out entirely, and loading reads a missing attribute back as empty.
    if (!value.empty()) out.SetText(name, value);
  };
  out.Open("Location");
  text("ID", id_);
  text("MasterObject", masterObjectID_);
  text("Class", className_);
  // The base goal: a passing message on top of it must not become the goal after loading.
  text("Goal", GoalStack->BaseGoal());
  if (visitCount_ > 0) out.SetInt("VisitCount", visitCount_);
  text("OnActivate", ActivateScript);
  text("OnActivateEx", ActivateExScript);
  text("OnAfterObjectPick", AfterObjectPickScript);
  text("OnUpdate", UpdateScript);
  text("OnInteraction", InteractionScript);
  text("OnLoad", LoadScript);
  text("OnHint", HintScript);
  text("OnHintObject", HintObjectScript);
  text("LoopedSfx", LoopedSfxURL);
  text("OnMasterItemAppear", MasterItemAppearScript);
  text("OnMusicHandler", MusicHandlerScript);
  if (masterItemSearch_) out.SetBool("SearchingMasterItem", true);
  text("SecretItemCrutchScript", SecretItemCrutchScript);
  text("OnHotSpot", HotSpotScript);
  text("CannotCarryMsg", CannotCarryMsg);
  text("ChapterText", EscapeLineBreaks(ChapterText));
  text("BriefText", EscapeLineBreaks(BriefText));
  // The avatars are written only when they differ from the defaults loading assumes.
  if (BriefAvatar != "Corwel") out.SetText("BriefAvatar", BriefAvatar);
  if (GameAvatar != "Tamsire") out.SetText("GameAvatar", GameAvatar);
  out.SetBool("PuzzleHintShown", puzzleHintShown_);
  // A script made of white space alone is not written; the rest goes out as CDATA, so its
  // characters need no escaping.
  if (!Trim(scriptText_).empty()) {
    out.Open("Script");
    out.ElementText(CDataSection(scriptText_), false);
    out.Close();
  }
  if (MetaProperties->Count() > 0) {
    out.Open("MetaProperties");
    for (int i = 0; i < MetaProperties->Count(); ++i) {
      const TLocationSaveParts::Meta& m = parts.MetaProperties[size_t(i)];
      out.Open(MetaProperties->Items(i).Name);
      out.SetInt("Type", m.Type);
      out.SetText("Value", m.Stored);
      // Marks these values so loading passes its JSON flag back and restores them as script
      // arrays.
      if (m.Type == 9) out.SetText("Format", "JSON");
      out.Close();
    }
    out.Close();
  }
  for (int i = 0; i < Objects->Count(); ++i) Objects->Items(i)->WriteSavedXML(out);
  out.Child(*parts.Flow);
  out.Close();
}

void TLocation::LoadFromString(TGResourceLibrary* library, const std::string& data) {
  TGXMLNode node;
  node.LoadFromString(data);
  LoadFromXML(library, node);
}

void TLocation::SetMasterObject(TGameObject* object) {
  // Moves the destroy notification from the old object to the new one, so MasterObjectFreed only
  // hears about the current master object.
  if (masterObject_) Disconnect(this, &ntDestroying, masterObject_);
  masterObject_ = object;
  if (object) Connect(&Handle<&TLocation::MasterObjectFreed>, this, &ntDestroying, object);
}

void TLocation::SetGoal(const std::string& text) {
  GoalStack->Clear();
  // The base goal has kind -1 and allows duplicates, so it is always pushed onto the cleared
  // stack.
  GoalStack->Push(text, -1, true);
}

void TLocation::Activate() {
  // Cleared at each visit, so a goal set through ChangeMasterItem during an earlier visit does not
  // hold back the secret item goal.
  goalSetExplicitly_ = false;
  // OnLoad runs only on the first activation of this location object; every later visit starts
  // with the music handler.
  if (!loadScriptDone_) {
    loadScriptDone_ = true;
    Run(LoadScript, "OnLoad");
  }
  Run(MusicHandlerScript, "OnMusicHandler");
  ++visitCount_;
  // Registered before OnActivate runs, so that script can reach the flow control as "FC".
  if (TScriptProcessor* p = ScriptProcessor()) p->RegisterObject("FC", FC, nullptr, true);
  Run(ActivateScript, "OnActivate");
  for (const auto& e : *Objects) e->CreateGfxInstance();
  // Playtime, hints and idle time are counted per visit; Deactivate reports them.
  playtime_ = 0;
  hintsUsed_ = 0;
  idleTime_ = 0;
}

void TLocation::ActivateEx() {
  Run(ActivateExScript, "OnActivateEx");
}

void TLocation::Deactivate() {
  GameLinks().AddSessionPlaytime(playtime_);
  // Logs the visit's playtime as hh:mm:ss, its hints used and its visit count.
  GameLinks().StatisticsLine(Format("Location %s playtime: %s, used hints: %d, visited at %d time", id_,
                                    Clock(playtime_), hintsUsed_, visitCount_));
  for (const auto& e : *Objects) e->ReleaseGfxInstance();
}

void TLocation::Draw() {
  for (const auto& e : *Objects) e->Draw();
}

TGameObject* TLocation::HitObject(TGVec2 point, const std::vector<std::string>& allowObjects) {
  // Searches from the end of the list, which is drawn last and so lies on top; BringToFront moves
  // an object there.
  for (int i = Objects->Count() - 1; i >= 0; --i) {
    TGameObject* o = Objects->Items(i);
    if (o->AllowMouse && o->Hit(point)) return o;
  }
  if (allowObjects.empty()) return nullptr;
  // Second pass: objects listed by exact ID are hit even when AllowMouse is off.
  for (int i = Objects->Count() - 1; i >= 0; --i) {
    TGameObject* o = Objects->Items(i);
    if (std::find(allowObjects.begin(), allowObjects.end(), o->ID()) != allowObjects.end() &&
        o->Hit(point))
      return o;
  }
  return nullptr;
}

void TLocation::Update(int32_t interval) {
  for (int i = 0; i < Objects->Count(); ++i) Objects->Items(i)->Update(interval);
  // Gives an empty main channel a basic game state, built on this location as its flow host.
  if (FC->MainChannel() && FC->MainChannel()->IsEmpty()) FillFlow();
  FC->Update(interval);
  if (!UpdateScript.empty() && ScriptProcessor()) {
    ScriptProcessor()->SetGlobal("UpdateInterval", interval);
    Run(UpdateScript, "OnUpdate");
  }
  if (masterCountdownRunning_) {
    masterCountdown_ += interval;
    // Counts game time from DoOnAllItemsCollected or ChangeMasterItem. With 16 ms updates, the
    // 63rd update reaches 1008 ms and starts the search.
    if (masterCountdown_ > 1000) {
      masterItemSearch_ = true;
      if (masterObject_) {
        GameLinks().MasterItemSearchStarts(masterObject_);
        // A hidden master object stays unclickable. An object without a behaviour becomes
        // pickable.
        masterObject_->AllowMouse = !masterObject_->Hidden;
        if (masterObject_->BehaviorName.empty()) masterObject_->BehaviorName = "Pickable";
      }
      // A goal given to ChangeMasterItem is kept; otherwise the secret item goal replaces the
      // stack.
      if (!goalSetExplicitly_) SetGoal(SecretItemGoal());
      goalSetExplicitly_ = false;
      DoOnAfterMasterItem();
      masterCountdownRunning_ = false;
    }
  }
  playtime_ += static_cast<float>(interval);
  if (puzzleRunning_) {
    puzzleRemaining_ -= interval;
    // Ten seconds after StartPuzzleTimer, the named object is highlighted once and the timer
    // stops.
    if (puzzleRemaining_ <= 0 && !puzzleHintObject_.empty()) {
      if (TGameObject* o = GameObjectRegistry().Find(puzzleHintObject_)) GameLinks().HighlightObject(o);
      StopPuzzleTimer();
    }
  }
}

void TLocation::FillFlow() {
  new TBasicGameState(static_cast<TFlowHost*>(this));
}

int TLocation::BringToFront(TGameObject* object) {
  int i = Objects->IndexOf(object);
  // Both moves return the object's former index, or -1 when it is not listed here.
  if (i >= 0) Objects->Move(i, Objects->Count() - 1);
  return i;
}

int TLocation::SendToBack(TGameObject* object) {
  int i = Objects->IndexOf(object);
  if (i >= 0) Objects->Move(i, 0);
  return i;
}

void TLocation::DoOnAllItemsCollected() {
  // Nothing happens without a master object or once it has been taken; otherwise the countdown in
  // Update takes over.
  if (!masterObject_ || masterObject_->IsTaken()) return;
  DoOnBeforeMasterItem();
  GameLinks().StartClearingItems();
  masterCountdownRunning_ = true;
  masterCountdown_ = 0;
}

void TLocation::ChangeMasterItem(TGameObject* object, const std::string& newGoal) {
  GameLinks().StartClearingItems();
  masterCountdownRunning_ = true;
  masterCountdown_ = 0;
  // Set so that Update's countdown keeps newGoal instead of replacing it with the secret item
  // goal.
  goalSetExplicitly_ = true;
  SetMasterObject(object);
  masterObjectID_ = object ? object->ID() : std::string();
  SetGoal(newGoal);
}

void TLocation::DoOnAfterMasterItem() {
  Run(MasterItemAppearScript, "OnMasterItemAppear");
}

std::string TLocation::SecretItemGoal() {
  if (SecretItemCrutchScript.empty()) return "Find the secret item.";
  // The script's result, as text, becomes the goal.
  return Run(SecretItemCrutchScript, "SecretItemCrutchScript").AsText();
}

void TLocation::DoBeforeObjectPick(const std::string& objectName) {
  if (objectName == masterObjectID_ && masterObject_ && !masterObject_->IsTaken()) {
    // Picking the untaken master object empties the goal stack, unless the location has a
    // "LeaveMasterGoal" meta property.
    if (MetaProperties->IndexOf("LeaveMasterGoal") < 0) GoalStack->Clear();
  }
  idleTime_ = 0;
}

void TLocation::DoAfterObjectPickEx(const std::string&) {
  Run(AfterObjectPickScript, "OnAfterObjectPick");
}

void TLocation::DoOnHotSpot(const std::string& objectName) {
  // Scripts read the clicked object as "HotSpotObject"; an ID the registry lacks gives a null
  // value.
  if (ScriptProcessor()) ScriptProcessor()->SetGlobal("HotSpotObject", GameObjectRegistry().Find(objectName));
  // With no script, or a script returning true, the tool hint is pushed as kind 3, which shows
  // once until popped.
  if (HotSpotScript.empty() || Run(HotSpotScript, "OnHotSpot") == TScriptValue(true))
    GoalStack->Push("A tool is needed for this area.", 3, false);
}

void TLocation::DoOnHotSpotWithTool(const std::string& objectName) {
  if (objectName.empty()) return;
  if (TGameObject* held = GameLinks().HeldObject()) {
    std::string targets = held->GetStrAttr("BackPackTargetObject");
    // The held tool names its targets separated by commas, compared exactly; e.g. "Door,Chest"
    // accepts "Chest" with no message, but "Door, Chest" does not, because the space stays part of
    // the name.
    if (!targets.empty())
      for (const std::string& part : SplitString(targets, ','))
        if (part == objectName) return;
  }
  GoalStack->Push("Try another tool here.", 3, false);
}

void TLocation::DoOnCursorChange(TGameCursorState oldState, TGameCursorState newState,
                                 TGameObject*, TGameObject* newObject) {
  // Kind 4 is the magnify hint and goes at every cursor change; leaving a tool or hot spot state
  // also drops the kind 3 tool messages.
  GoalStack->FullPop(4);
  if (oldState == gcsActBlue || oldState == gcsGameObjectHotSpot ||
      oldState == gcsGameObjectHotSpotWrong) {
    GoalStack->FullPop(3);
  } else if (newState == gcsGameCursor && newObject &&
             SameText(newObject->CursorURL, "Cursors\\Zoom.ani") &&
             MetaProperties->IndexOf("ManualMagnifyHint") < 0) {
    // In that mode the screen shows the object's own cursor, the one its CursorURL names.
    GoalStack->Push("Click to magnify.", 4, false);
  }
}

bool TLocation::DoHint() {
  // Without a hint script, hints are always allowed.
  if (HintScript.empty()) return true;
  return Run(HintScript, "OnHint").AsBool();
}

void TLocation::StartPuzzleTimer(const std::string& hintObject) {
  puzzleRemaining_ = 10000;
  puzzleRunning_ = true;
  puzzleHintShown_ = false;
  puzzleHintObject_ = hintObject;
}

void TLocation::StopPuzzleTimer() {
  puzzleRunning_ = false;
  puzzleHintShown_ = true;
  puzzleHintObject_.clear();
}

std::string TLocation::GetCannotCarryMessage() const {
  return CannotCarryMsg.empty() ? "Use some tools to make more room." : CannotCarryMsg;
}

// --- location classes -----------------------------------------------------------------------

TLocationClassRegistry::TLocationClassRegistry() {
  // The plain location class is always there; compiled location classes add theirs through
  // Register.
  Register("TLocation", [](TGObject* owner) { return new TLocation(owner); });
}

void TLocationClassRegistry::Register(const std::string& name, TLocationFactory factory) {
  classes_.emplace_back(name, factory);
}

TLocationFactory TLocationClassRegistry::FindClass(std::string_view name) const {
  for (const auto& [n, f] : classes_)
    if (n == name) return f;
  // Names match exactly and the earliest registration wins; an unknown name stops loading with
  // this error.
  throw EngineError("Wrong location class name: " + std::string(name));
}

std::vector<std::string> TLocationClassRegistry::Names() const {
  std::vector<std::string> names;
  for (const auto& [n, f] : classes_) names.push_back(n);
  return names;
}

TLocationClassRegistry& LocationClasses() {
  static TLocationClassRegistry registry;
  return registry;
}

// --- loading every location -----------------------------------------------------------------

std::vector<TLocation*> LoadLocations(TGResourceLibrary& library, TGFileSystem* profile,
                                      std::string& scriptText, const std::vector<std::string>& only) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> files;
  // A given list of file names skips the directory search and keeps its own order; otherwise the
  // files are sorted without regard to case.
  if (only.empty()) {
    TGSearchRec rec;
    TGFileSystem* fs = library.FileSystem();
    if (fs->FindFirst("loc\\*.loc", kListAttributes, rec) == 0) {
      do {
        if (!(rec.Attr & faDirectory)) files.push_back(rec.Name);
      } while (fs->FindNext(rec) == 0);
      fs->FindClose(rec);
    }
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  } else {
    files = only;
  }
  std::vector<TLocation*> loaded;
  TScriptProcessor* scripts = ScriptProcessor();
  for (const std::string& file : files) {
    std::string path = "loc\\" + file;
    TLocation* location = nullptr;
    try {
      TGXMLNode node;
      std::string text;
      // A copy in the profile takes the place of the library's file of the same path.
      if (profile && profile->FileExists(path)) {
        auto stream = profile->OpenStream(path, 0);
        node.LoadFromStream(*stream);
      } else {
        auto stream = library.FileSystem()->OpenStream(path, 0);
        node.LoadFromStream(*stream);
      }
      // The file's own Class decides which factory builds the location, and the library becomes
      // its owner.
      location = LocationClasses().FindClass(node.GetText("Class", "TLocation"))(&library);
      location->SetURL(file);
      location->LoadFromXML(&library, node);
      for (const auto& e : *location->Objects) {
        // IDs must be unique across all locations, so a second location reusing an ID aborts the
        // load.
        if (GameObjectRegistry().Find(e->ID()))
          throw EngineErrorFmt("Game object with ID \"%s\" is already registered", e->ID());
        GameObjectRegistry().Add(e);
        if (scripts) scripts->RegisterObject(e->ID(), e, nullptr, false);
      }
      TGXMLCollection& flows = node.Children("FlowControl");
      // The flow is loaded after the objects are registered, and only from the first "FlowControl"
      // element.
      if (flows.Count() > 0) location->FC->LoadFromXML(*flows.Node(0));
      if (scripts) scripts->RegisterObject(location->ID(), location, location->MetaProperties, true);
      // Each location's script text is appended after a CRLF line break.
      scriptText += "\r\n" + location->ScriptText();
      loaded.push_back(location);
    } catch (const EGException& e) {
      // A location that fails is freed, and the error names its path before going on.
      delete location;
      throw EngineErrorFmt("Location \"%s\": %s", path, e.Message());
    }
  }
  LogFmt("All locations loaded in %d ms",
         static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count()));
  return loaded;
}
