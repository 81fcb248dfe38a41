// The player: the whole state of one game in progress, and the script object "Player".
//
// A player is one profile: its name and settings, every location with its objects, the
// backpack, the object on the cursor, the speech queue, the music playlist, the chapters, the
// counters and the museum collection. It loads and saves all of it in one profile archive
// ("ProfileNN.plr"):
//
//   Brief.cfg       the brief information the profile list shows (plain XML)
//   Player.cfg      the game state (XML, compressed)
//   loc\<URL>       the saved state of each location played (its ".loc" XML, compressed)
//   win\...         puzzle window states
//
// Every save writes a whole new archive beside the old one and renames it over it
// (profile_file.h), so the file on disk always holds one completed save. The archive held open
// during play is only read, and is reopened on the new file after each save.
//
// Its published methods are the main script interface of the game: travel, speech, cut-scenes,
// the backpack, sounds. What reaches the screens goes through TPlayerScreen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio_state.h"
#include "engine/core/object.h"
#include "game/script/script_value.h"
#include "game/world/world_links.h"

class TBackPack;
class TBackPackStack;
class TSaveJobs;
class TGSingleFileSystem;
class TGXMLNode;
class TGameObject;
class TGameObjectCollection;
class TLocation;
class TMuseumItems;
class TPlayList;
class TPlayerScreen;
class TPuzzleHost;
class TSingleFileSystem;
class TSpeechPositionRegistry;
class TSpeechQueue;

enum TGameState : uint8_t {
  gsMainMenu,
  gsLogo,
  gsGame,
  gsTip,
  gsPuzzle,
  gsInGameMenu,
  gsComix,
  gsMapScreen,
};

inline constexpr int kChapterCount = 7;

// What "Brief.cfg" holds: all the profile list needs to show a profile without loading it.
struct TBriefPlayerInfo {
  std::string PlayerName = "Player";
  bool DefaultProfile = false;
  double CreationTime = 0, SavingTime = 0;  // days since 30 December 1899
  std::string LocationURL;
  int32_t MusicVolume = 65, SoundVolume = 100;
  bool FullScreenMode = true;
  bool ScannerVisible = true;
  bool Played = false;
  bool GameFinished = false;
};
// Reads a "Player" element, values clamped to their ranges. Writes one.
TBriefPlayerInfo ReadBriefInfo(const TGXMLNode& node);
TGXMLNode* WriteBriefInfo(const TBriefPlayerInfo& info);
// Brief times: half-seconds since 16 August 1988, as an unsigned 32-bit number.
uint32_t BriefTimeFromDate(double date);
double DateFromBriefTime(uint32_t stored);
// Now, in days since 30 December 1899 (UTC); tests may replace the clock.
double NowDate();
void SetDateClock(std::function<double()> clock);

// Lines of the statistics log; they go to the debug log.
void StatisticsLog(const std::string& line);

class TPlayer : public TGObject, public TGameLinks {
 public:
  // A new profile: named `name` (unnamed: "Tamsire", marked as the default profile), starting
  // at the start location with the default settings, written at once as `path`.
  static TPlayer* CreateNew(TGObject* owner, const std::string& path, const std::string& name);
  // A profile read from its file (only "Brief.cfg"). Fails on a file that is no profile.
  static TPlayer* CreateFromFile(TGObject* owner, const std::string& path);
  ~TPlayer() override;

  // --- life cycle ---------------------------------------------------------------------------
  // Loads every location (with the saved state of those played), the game state and the
  // scripts, and lets the game screen fade to the current location.
  void Load();
  // Saves the game into a new archive that replaces the old one. Refused with a puzzle open,
  // before anything is written.
  void Save();
  // Saves, then frees the game; the player stays in the profile list.
  void Unload();
  // Writes "Brief.cfg" (the whole archive is rewritten beside the old one).
  void SaveBriefInfo();
  void DeleteProfileFile();
  // Applies the volumes and the full-screen setting.
  void Activate();
  void SaveProfileStatistics();
  bool Loaded() const { return profileArchive_ != nullptr; }

  // --- published: travel --------------------------------------------------------------------
  TLocation* CurrentLocation();
  void GoToLocation(const std::string& LocationURL);
  void GoToLocationEx(const std::string& LocationURL, bool ClearBackPack);
  void GoToLocationEx2(const std::string& LocationURL, bool ClearBackPack, bool ClearIgnoreBriefSaving);
  void SwitchToLocation(const std::string& LocationURL, bool ClearBackPack, bool ClearIgnoreBriefSaving = false);
  void SetAfterloadLocation(const std::string& URL) { AfterloadLocationURL = URL; }
  // The game screen calls it at every update with CurrentLocation; Unload with none.
  void SetActiveLocation(TLocation* location);
  TLocation* ActiveLocation() const { return activeLocation_; }
  int32_t GoToPuzzle(const std::string& PuzzleClassName);

  // --- published: speech, screens, sounds ---------------------------------------------------
  void Say(const std::string& PositionID, const std::string& Text);
  bool PlayComix(const std::string& URL, int32_t Fading);
  bool PlayComixEx(const std::string& URL, int32_t Fading, bool Skipping);
  bool PlayComixExEx(const std::string& URL, const std::string& URL2, int32_t Fading, bool Skipping);
  void PlayBriefing(const std::string& ABriefText, const std::string& AAvatar);
  void PlayMapScreen();
  void MoveToLevel(int32_t AIndex);
  bool ShowStageCompletionScreen(const std::string& ShowWidget);
  void ShowCredits();
  void ExitGame();
  void FinishGame() { gameFinished_ = true; }
  TGAudioStateRef PlaySfx(const std::string& URL);
  void StartLoopedSfx(const std::string& URL);
  void StopLoopedSfx();
  void Alert(const TScriptValue& V);
  void FileAlert(const TScriptValue& V);

  // --- published: the backpack and the cursor -----------------------------------------------
  void MoveToBackPack(TGameObject* GameObject) override;
  void MoveToBackPackEx(TGameObject* GameObject);
  void RemoveFromBackPack(TGameObject* GameObject);
  void AssignToCursor(TGameObject* GameObject) override;
  void ResetCursor(bool ReturnToBackPack) override;
  void ResetCursorToMuseum();
  bool InBackPack(TGameObject* GameObject);
  bool InLocation(TGameObject* GameObject);
  bool InDisposal(TGameObject* GameObject);
  bool IsEverythingCollected();
  int32_t NotTakenCount();
  bool OnlyHiddenObjectsLeft();
  void AnalyzeLocation();
  void AnalyzeMasterHotSpot();
  void DoBeforeObjectPick(const std::string& ObjectName);
  void DoAfterObjectPick(const std::string& ObjectName);
  void DoAfterObjectPickEx(const std::string& ObjectName);
  void DoGroupCollected(const std::string& GroupName);
  void PushState(TGameState AState);
  void PopState(TGameState AState);
  void IncrementSessionPlaytime(float Time) { SessionPlaytime += Time; }

  // --- state --------------------------------------------------------------------------------
  TGameObject* Cursor() const { return cursor_; }
  TGameObject* PointerObject() const { return pointer_; }
  TBackPack* BackPack() const;
  TBackPackStack* BackPacks() const { return backpacks_; }
  TSpeechQueue* SpeechQueue() const { return speechQueue_; }
  TSpeechPositionRegistry* SpeechPositionRegistry() const { return speechPositions_; }
  TPlayList* PlayList() const { return playList_; }
  TMuseumItems* MuseumItems() const { return museumItems_; }
  // Every loaded location by URL, in URL order.
  int32_t LocationCount() const { return static_cast<int32_t>(locations_.size()); }
  TLocation* Locations(int32_t index) const { return locations_.at(index).Location; }
  TLocation* FindLocation(const std::string& url) const;
  bool Touched(int32_t index) const { return locations_.at(index).Touched; }
  const std::vector<TGameState>& GameStateStack() const { return states_; }
  bool CheatMode() override;

  const std::string& ProfilePath() const { return path_; }
  const std::string& PlayerName() const { return name_; }
  // A new value (or any while the profile carries the default name) clears the default flag
  // and rewrites the brief information.
  void SetPlayerName(const std::string& name);
  bool DefaultProfile() const { return defaultProfile_; }
  bool Blank() const { return blank_; }
  double CreationTime() const { return creationTime_; }
  double SavingTime() const { return savingTime_; }
  const std::string& SavedLocationURL() const { return savedLocationURL_; }
  int32_t MusicVolume() const { return musicVolume_; }
  int32_t SoundVolume() const { return soundVolume_; }
  // Clamped to 0..100 and applied at once.
  void SetMusicVolume(int32_t volume);
  void SetSoundVolume(int32_t volume);
  bool FullScreen() const { return fullScreen_; }
  void SetFullScreen(bool on);
  bool ScannerVisible = false;
  bool ScannerState = true;
  bool Played = false;
  bool GameFinished() const { return gameFinished_; }
  // 0..99.
  int32_t HintsCount() const { return hintsCount_; }
  void SetHintsCount(int32_t count);
  // 0..6: 0 closed, 1 just opened, 2 open.
  uint8_t ChapterState(int32_t index) const;
  void SetChapterState(int32_t index, uint8_t state);
  bool ScannerTipShown = false;
  // The scanner and the hint button as the game screen leaves them: kept in "Player.cfg", so
  // a reload at any moment neither repairs a broken scanner early, nor leaves it broken for
  // good, nor lets the hint button skip its pause.
  struct TScannerState {
    bool Broken = false;
    int32_t RepairClock = 0;  // ms since it broke
    int32_t RepairTime = 0;   // ms the repair takes
    int32_t MissCount = 0;    // misses in a row
    bool RadarOn = false;     // the last 500 ms of a repair show the radar coming back
    float HintCooldown = 10;  // seconds since the hint button was used
    int32_t MessageLeft = 0;  // ms the broken-scanner message still shows
  };
  TScannerState Scanner;

  bool IgnoreBriefSaving = false;
  std::string AfterloadLocationURL;
  std::string CurrentLocationURL;
  std::string LastLocationURL;
  bool InMuseum = false;
  bool QuennaVisible = true, DorvikVisible = true, TalvoVisible = true;
  bool ThornvaleAvail = false, KallidraAvail = false, CorwelAvail = false;
  double SessionPlaytime = 0;

  // The screens (not owned); none gives the stand-ins.
  void SetScreen(TPlayerScreen* screen);
  TPlayerScreen& Screen();
  void SetPuzzles(TPuzzleHost* puzzles);
  TPuzzleHost& Puzzles();

  // Puzzle window states: kept with the next save ("win\<name>").
  bool ProfileEntryExists(const std::string& path);
  std::string ReadProfileEntry(const std::string& path);
  void WriteProfileEntry(const std::string& path, std::string data);

  // --- TGameLinks ---------------------------------------------------------------------------
  TGameObject* HeldObject() override;
  TGameObject* MasterObject() override;
  void AddMuseumItem(const std::string& id) override;
  void Say(const std::string& position, const std::string& text, const std::string& script) override;
  bool SpeechDone() override;
  void PlaySound(const std::string& url) override { PlaySfx(url); }
  bool FlyFromPlace(TGameObject* object, TFlightClass kind, const std::function<void()>& beforeTakeOff) override;
  void FlyToWidget(TGameObject* object, const std::string& widget, std::function<void(TGameObject*)> onArrive) override;
  void CancelUnfixedFlights() override;
  void AddHint() override { SetHintsCount(hintsCount_ + 1); }
  void ShowGameInterface() override;
  void HighlightObject(TGameObject* object) override;
  void GroupCollected(const std::string& groupID) override { DoGroupCollected(groupID); }
  void AllItemsCollected() override;
  void StartClearingItems() override;
  void MasterItemSearchStarts(TGameObject* master) override;
  void CheatPickAll() override {}
  void CheatAddHint() override;
  void AddSessionPlaytime(float ms) override { SessionPlaytime += ms; }
  void StatisticsLine(const std::string& line) override { StatisticsLog(line); }

 private:
  explicit TPlayer(TGObject* owner);
  struct LocationEntry {
    std::string URL;
    TLocation* Location;
    bool Touched;
  };
  void ReadBrief(const TBriefPlayerInfo& info);
  TBriefPlayerInfo Brief();
  // The location the brief information resumes at.
  std::string BriefLocationURL() const;
  TGXMLNode* SavePlayerConfig();
  void LoadPlayerConfig(const TGXMLNode& node);
  // Writes the whole profile: the game (when `game`), the brief information, and what the old
  // archive holds that is still current. A loaded profile then reads from the archive written.
  void WriteProfile(bool game);
  // The save's worker, started with the first save that needs it.
  TSaveJobs& Jobs();
  void FreeGame();
  void MarkToolTargets(TGameObject* object);
  void UpdateTutorialGoals();
  void WriteObjectList();
  // Whether each list an object is in belongs to a location, found once per list. Objects
  // come list by list, so the list asked about last is answered first.
  struct TListOwners {
    std::unordered_map<const TGameObjectCollection*, bool> Known;
    const TGameObjectCollection* Last = nullptr;
    bool LastIsLocation = false;
  };
  bool IsLocationObject(const TGameObject* object, TListOwners& owners) const;
  void LocationFreed(TGObject* sender);
  void CursorFreed(TGObject* sender);

  // Profile.
  bool blank_ = false;
  bool defaultProfile_ = false;
  std::string path_;
  std::string name_;
  double creationTime_ = 0, savingTime_ = 0;
  std::string savedLocationURL_;
  int32_t musicVolume_ = 65, soundVolume_ = 100;
  bool fullScreen_ = true;
  bool gameFinished_ = false;
  uint32_t hintsCount_ = 3;
  uint8_t chapters_[kChapterCount] = {};

  // The loaded game.
  std::unique_ptr<TGSingleFileSystem> profileArchive_;
  std::map<std::string, std::string> pendingEntries_;
  // The last text each compressed entry was saved with, and its packed bytes: an entry whose
  // text comes out the same again is written as it was, without compressing it again. A
  // location's entry also keeps the record of the writer's calls that gave its text (see
  // TGXMLWriter): when the calls come out the same, so would the text, and it is not written.
  struct PackedEntry {
    std::string Text, Stored, Calls;
  };
  std::map<std::string, PackedEntry> packedEntries_;
  std::unique_ptr<TSaveJobs> jobs_;
  std::vector<LocationEntry> locations_;
  TLocation* activeLocation_ = nullptr;
  TGameObject* cursor_ = nullptr;
  TGameObject* pointer_ = nullptr;
  TBackPackStack* backpacks_ = nullptr;
  TSpeechQueue* speechQueue_ = nullptr;
  TSpeechPositionRegistry* speechPositions_ = nullptr;
  TPlayList* playList_ = nullptr;
  TMuseumItems* museumItems_ = nullptr;
  std::vector<TGameState> states_;
  TGAudioStateRef loopedSfx_;
  TPlayerScreen* screen_ = nullptr;
  TPuzzleHost* puzzles_ = nullptr;
  std::unique_ptr<TPlayerScreen> standInScreen_;
  std::unique_ptr<TPuzzleHost> noPuzzles_;
};

// The player whose game is loaded (installed as the world's links), or none.
TPlayer* LoadedPlayer();

// Publishes the player's class to the scripts (once).
void PublishPlayerClass();
