// The player's life cycle: a new profile, one read from its file, loading and unloading the
// game, and the travel between locations.
#include "game/player/player.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/app/app_framework.h"
#include "engine/audio/audio_device.h"
#include "engine/core/file_config.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/graphics_device.h"
#include "engine/resource/config.h"
#include "engine/resource/resource_library.h"
#include "game/player/museum_items.h"
#include "game/player/player_screen.h"
#include "game/player/playlist.h"
#include "game/player/profile_file.h"
#include "game/player/save_jobs.h"
#include "game/player/screen_stand_in.h"
#include "game/player/speech.h"
#include "game/script/script_processor.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

// The one profile whose game is loaded; Load refuses a second. FreeGame and the destructor clear
// it.
TPlayer* gLoaded = nullptr;
// Empty unless SetDateClock sets it; NowDate then reads it instead of the system clock.
std::function<double()> gDateClock;

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDate = 25569.0;

// No puzzle framework: nothing opens.
class TNoPuzzles : public TPuzzleHost {
 public:
  int32_t OpenCount() const override { return 0; }
  bool OpenPuzzle(const std::string& name) override {
    LogFmt("There is no puzzle \"%s\"; nothing opens", name);
    return false;
  }
  void CloseAll() override {}
};

}  // namespace

double NowDate() {
  if (gDateClock) return gDateClock();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Days count from 30 December 1899: 1 January 1970 00:00 gives 25569.0, and noon of that day
  // gives 25569.5.
  return double(ms) / 86400000.0 + kUnixEpochDate;
}

void SetDateClock(std::function<double()> clock) {
  gDateClock = std::move(clock);
}

void StatisticsLog(const std::string& line) {
  Log(line);
}

TPlayer* LoadedPlayer() {
  return gLoaded;
}

TPlayer::TPlayer(TGObject* owner) : TGObject(owner) {
  museumItems_ = new TMuseumItems(this);
}

TPlayer::~TPlayer() {
  // A loaded profile frees its game first. An engine error there is only logged, because a
  // destructor must not throw.
  if (Loaded()) {
    try {
      FreeGame();
    } catch (const EGException& e) {
      LogFmt("Freeing the game of \"%s\": %s", path_, e.Message());
    }
  }
  // gLoaded must not be left pointing at a freed player.
  if (gLoaded == this) gLoaded = nullptr;
}

TPlayer* TPlayer::CreateNew(TGObject* owner, const std::string& path, const std::string& name) {
  auto* p = new TPlayer(owner);
  // blank_ marks a profile never played. defaultProfile_ marks an unnamed one, which shows the
  // fallback name until SetPlayerName.
  p->blank_ = true;
  p->defaultProfile_ = name.empty();
  p->path_ = path;
  p->CurrentLocationURL = TFileConfigManager().StartLocation(CommandLine());
  p->name_ = name.empty() ? "Tamsire" : name;
  p->creationTime_ = NowDate();
  p->savedLocationURL_ = p->CurrentLocationURL;
  p->musicVolume_ = 27;
  p->soundVolume_ = 80;
  // Takes the device's current mode when a device exists, and windowed otherwise.
  p->fullScreen_ = GraphicsDevice() && GraphicsDevice()->FullScreen();
  p->ScannerVisible = false;
  p->ScannerState = true;
  p->hintsCount_ = 3;
  try {
    // The brief information is written at once, so the profile exists on disk; if that fails, the
    // new object is freed and the error passes on.
    p->SaveBriefInfo();
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

TPlayer* TPlayer::CreateFromFile(TGObject* owner, const std::string& path) {
  auto* p = new TPlayer(owner);
  try {
    p->path_ = path;
    TGSingleFileSystem archive(nullptr, true, fmOpenRead, path);
    if (!archive.FileExists("Brief.cfg")) throw EngineError("The profile has no \"Brief.cfg\"");
    TGXMLNode node;
    node.LoadFromStream(*archive.OpenStream("Brief.cfg", fmOpenRead));
    p->ReadBrief(ReadBriefInfo(node));
  } catch (...) {
    delete p;
    throw;
  }
  // A profile read from disk resumes where it was saved, with the scanner shown as it was last.
  p->CurrentLocationURL = p->savedLocationURL_;
  p->ScannerState = p->ScannerVisible;
  return p;
}

void TPlayer::SetScreen(TPlayerScreen* screen) {
  screen_ = screen;
}

TPlayerScreen& TPlayer::Screen() {
  if (screen_) return *screen_;
  if (!standInScreen_) standInScreen_ = std::make_unique<TStandInGameScreen>(nullptr, this);
  return *standInScreen_;
}

void TPlayer::SetPuzzles(TPuzzleHost* puzzles) {
  puzzles_ = puzzles;
}

TPuzzleHost& TPlayer::Puzzles() {
  if (puzzles_) return *puzzles_;
  // The same fallback for puzzles: without a host, nothing opens and CloseAll does nothing.
  if (!noPuzzles_) noPuzzles_ = std::make_unique<TNoPuzzles>();
  return *noPuzzles_;
}

TBackPack* TPlayer::BackPack() const {
  return backpacks_ ? backpacks_->Top() : nullptr;
}

// --- loading and unloading ------------------------------------------------------------------

void TPlayer::Load() {
  // Every refusal happens before anything changes, so a refused Load leaves the player as it was.
  if (Loaded()) throw EngineErrorFmt("The profile \"%s\" is loaded already", path_);
  TGResourceLibrary* library = WorldLibrary();
  TScriptProcessor* scripts = ScriptProcessor();
  if (!library || !scripts) throw EngineError("The game's resources and scripts must be ready before a profile loads");
  if (gLoaded) throw EngineErrorFmt("Another profile is loaded; unload \"%s\" first", gLoaded->path_);
  if (scripts->Depth() > 0) throw EngineError("A script can not load a profile; the game loads it");
  // From here on, an engine error runs FreeGame, which undoes what was set up and clears gLoaded.
  gLoaded = this;
  SessionPlaytime = 0;
  Scanner = TScannerState();
  ScannerState = ScannerVisible;
  QuennaVisible = DorvikVisible = TalvoVisible = true;
  SetGameLinks(this);
  try {
    backpacks_ = new TBackPackStack(this);
    backpacks_->Push(new TBackPack);
    speechQueue_ = new TSpeechQueue(this);
    speechPositions_ = new TSpeechPositionRegistry(this);
    playList_ = new TPlayList(this, library, AudioDevice(), TPlayList::NoMusicSwitch());
    pointer_ = new TGameObject(&GameObjectRegistry());
    pointer_->SetID("Pointer");
    cursor_ = pointer_;
    // The archive stays open until FreeGame; the locations read their saved parts from it.
    profileArchive_ = std::make_unique<TGSingleFileSystem>(nullptr, true, fmOpenRead, path_);

    std::string script;
    // The common script is optional; without it, locations load with an empty script.
    if (library->FileSystem()->FileExists("cfg\\CommonScript.cfg"))
      script = library->Get<TGConfig>("CommonScript.cfg")->Node->Text;
    for (TLocation* l : LoadLocations(*library, profileArchive_.get(), script)) {
      locations_.push_back({l->URL(), l, false});
      // Each location reports its destruction, so one freed elsewhere drops out of locations_ and
      // activeLocation_ through LocationFreed.
      Connect(&Handle<&TPlayer::LocationFreed>, this, &ntDestroying, l);
    }
    // The CompareText order is what FindLocation and CurrentLocation binary-search in.
    std::sort(locations_.begin(), locations_.end(),
              [](const LocationEntry& a, const LocationEntry& b) { return CompareText(a.URL, b.URL) < 0; });

    if (profileArchive_->FileExists("Player.cfg")) {
      TGXMLNode node;
      node.LoadFromStream(*profileArchive_->OpenStream("Player.cfg", fmOpenRead));
      try {
        LoadPlayerConfig(node);
      } catch (const EGException& e) {
        // The file name is put in front, so the outer handler reports "Profile "…": Player.cfg:
        // …".
        throw EngineErrorFmt("Player.cfg: %s", e.Message());
      }
    }
    if (TFileConfigManager().Exists("ObjList")) WriteObjectList();

    GameObjectRegistry().Add(pointer_);
    scripts->RegisterObject("Pointer", pointer_, nullptr, false);
    // The placeholder is added only when absent, so it is not listed twice.
    if (auto* placeholder = dynamic_cast<TGameObject*>(scripts->Placeholder()))
      if (GameObjectRegistry().IndexOf(placeholder) < 0) GameObjectRegistry().Add(placeholder);

    scripts->AddCode(script, "scripts");
    PublishPlayerClass();
    scripts->RegisterObject("Player", this, nullptr, true);
    AfterloadLocationURL.clear();
    if (!FindLocation(CurrentLocationURL)) {
      // The content no longer has the place the profile was left at: start again at the start.
      std::string start = TFileConfigManager().StartLocation(CommandLine());
      LogFmt("Profile \"%s\": there is no location \"%s\" any more; the game resumes at \"%s\"", path_,
             CurrentLocationURL, start);
      CurrentLocationURL = start;
    }
    // ClearBackPack is false so the backpack just loaded is kept.
    GoToLocationEx(CurrentLocationURL, false);
  } catch (const EGException& e) {
    FreeGame();
    throw EngineErrorFmt("Profile \"%s\": %s", path_, e.Message());
  }
}

void TPlayer::Unload() {
  if (!Loaded()) return;
  if (ScriptProcessor() && ScriptProcessor()->Depth() > 0)
    throw EngineError("A script can not unload the profile it runs in; the game unloads it");
  if (Puzzles().OpenCount() > 0) Puzzles().CloseAll();
  // Save and leaving the location each run even when the other fails. The first failure is
  // rethrown only after FreeGame, so the game is freed in either case.
  std::exception_ptr failure;
  try {
    Save();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    SetActiveLocation(nullptr);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // SessionPlaytime is in milliseconds: 3725400 rounds to 3725 seconds and is logged as 01:02:05.
  float s = static_cast<float>(SessionPlaytime / 1000.0);
  auto whole = static_cast<int64_t>(std::nearbyint(s));
  StatisticsLog(Format("\r\nOverall session playtime: %s:%s:%s", TwoDigits(int(whole / 3600)),
                       TwoDigits(int(whole / 60 % 60)), TwoDigits(int(whole % 60))));
  FreeGame();
  if (failure) std::rethrow_exception(failure);
}

void TPlayer::FreeGame() {
  // The location is left first, so it deactivates while its objects, sounds and lists still exist;
  // a failure there is only logged so freeing goes on.
  if (activeLocation_) {
    try {
      SetActiveLocation(nullptr);
    } catch (const EGException& e) {
      LogFmt("Leaving the location: %s", e.Message());
    }
  }
  StopLoopedSfx();
  if (playList_) playList_->Stop(1500);
  if (speechQueue_) speechQueue_->Clear();
  if (BackPack()) BackPack()->ResetLists(true, true, true);
  cursor_ = nullptr;
  GameObjectRegistry().Clear();
  pointer_ = nullptr;
  // Each location is disconnected before it is deleted, so LocationFreed does not erase from
  // locations_ while this loop walks it.
  for (LocationEntry& e : locations_) {
    Disconnect(this, &ntDestroying, e.Location);
    delete e.Location;
  }
  locations_.clear();
  if (TScriptProcessor* p = ScriptProcessor()) p->Reset();
  delete playList_;
  playList_ = nullptr;
  delete speechQueue_;
  speechQueue_ = nullptr;
  delete speechPositions_;
  speechPositions_ = nullptr;
  delete backpacks_;
  backpacks_ = nullptr;
  Puzzles().CloseAll();
  pendingEntries_.clear();
  packedEntries_.clear();
  jobs_.reset();
  states_.clear();
  profileArchive_.reset();
  // gLoaded and the game links are cleared only when they point at this player.
  if (gLoaded == this) {
    gLoaded = nullptr;
    if (&GameLinks() == this) SetGameLinks(nullptr);
  }
}

void TPlayer::LocationFreed(TGObject* sender) {
  // The sender is half freed: compare it only as an address.
  if (static_cast<TGObject*>(activeLocation_) == sender) activeLocation_ = nullptr;
  std::erase_if(locations_, [&](const LocationEntry& e) { return static_cast<TGObject*>(e.Location) == sender; });
}

// --- locations ------------------------------------------------------------------------------

TLocation* TPlayer::FindLocation(const std::string& url) const {
  // Binary search in the CompareText order of locations_; SameText then confirms the hit, so a URL
  // that is absent gives null.
  auto at = std::lower_bound(locations_.begin(), locations_.end(), url,
                             [](const LocationEntry& e, const std::string& u) { return CompareText(e.URL, u) < 0; });
  return at != locations_.end() && SameText(at->URL, url) ? at->Location : nullptr;
}

TLocation* TPlayer::CurrentLocation() {
  auto at = std::lower_bound(locations_.begin(), locations_.end(), CurrentLocationURL,
                             [](const LocationEntry& e, const std::string& u) { return CompareText(e.URL, u) < 0; });
  // Unlike FindLocation, a missing URL is an error here.
  if (at == locations_.end() || !SameText(at->URL, CurrentLocationURL))
    throw EngineErrorFmt("There is no location with URL \"%s\"", CurrentLocationURL);
  at->Touched = true;
  return at->Location;
}

void TPlayer::SetActiveLocation(TLocation* location) {
  // The same location does nothing, so reactivating does not run Deactivate and Activate again.
  if (location == activeLocation_) return;
  if (TLocation* old = activeLocation_) {
    // Cleared before Deactivate, so if Deactivate throws, the old location is no longer the active
    // one.
    activeLocation_ = nullptr;
    old->Deactivate();
    if (speechPositions_) speechPositions_->RemoveOwner(old);
  }
  activeLocation_ = location;
  if (location) {
    location->Activate();
    // InMuseum is read by SwitchToLocation, which keeps a stopped playlist silent once it is set.
    if (location->ClassName() == "TMuseum_01") InMuseum = true;
  }
}

void TPlayer::GoToLocation(const std::string& LocationURL) {
  TLocation* l = CurrentLocation();
  TGameObject* master = l->MasterObject();
  // Leaving is refused while the master object is untaken or anything is left to collect; the
  // player hears a line instead.
  if ((master && !master->IsTaken()) || !IsEverythingCollected()) {
    Say("Quenna", "We can't leave this location until we find all the items");
    return;
  }
  GoToLocationEx(LocationURL, true);
}

void TPlayer::GoToLocationEx(const std::string& LocationURL, bool ClearBackPack) {
  GoToLocationEx2(LocationURL, ClearBackPack, false);
}

void TPlayer::GoToLocationEx2(const std::string& LocationURL, bool ClearBackPack, bool ClearIgnoreBriefSaving) {
  // Said here rather than once the screen is dark, where the script that asked is long gone.
  if (!FindLocation(LocationURL)) throw EngineErrorFmt("Location URL %s not found", LocationURL);
  Screen().FadeToLocation(LocationURL, ClearBackPack, ClearIgnoreBriefSaving);
}

void TPlayer::SwitchToLocation(const std::string& LocationURL, bool ClearBackPack, bool ClearIgnoreBriefSaving) {
  TLocation* target = FindLocation(LocationURL);
  if (!target) throw EngineErrorFmt("Location URL %s not found", LocationURL);
  // Save runs before anything about the current location changes.
  Save();
  if (ClearIgnoreBriefSaving) IgnoreBriefSaving = false;
  Screen().CloseSpeech();
  speechQueue_->Clear();
  Screen().KillSparks();
  if (ClearBackPack) BackPack()->ResetLists(true, true, false);
  // The location's own spelling of the URL is stored, because FindLocation matches regardless of
  // case.
  CurrentLocationURL = target->URL();
  savedLocationURL_ = CurrentLocationURL;
  TLocation* l = CurrentLocation();
  TScriptValue disable = l->MetaProperties->Get("DisableMusic");
  // Music stops only when DisableMusic is present and true. Otherwise a stopped playlist restarts,
  // except for the museum or once InMuseum is set.
  if (l->MetaProperties->IndexOf("DisableMusic") >= 0 && disable.AsBool()) {
    playList_->Stop(1500);
  } else if (playList_->Stopped && l->ClassName() != "TMuseum_01" && !InMuseum) {
    playList_->Play();
  }
  AnalyzeLocation();
  // After a cleared backpack that is complete and holds tools, the screen opens on page 1;
  // otherwise on page 0.
  bool tools = ClearBackPack && BackPack()->IsComplete() && BackPack()->ToolCount() > 0;
  Screen().GotoPage(tools ? 1 : 0, false);
  Screen().SetGameAvatar(l->GameAvatar);
  // Hints are corrected only on a first visit.
  if (l->VisitCount() == 0) Screen().CorrectHints();
}

// --- settings -------------------------------------------------------------------------------

void TPlayer::Activate() {
  if (TGAudioDevice* audio = AudioDevice()) {
    audio->SetMusicVolume(musicVolume_);
    audio->SetSoundVolume(soundVolume_);
  }
  if (GraphicsDevice()) GraphicsDevice()->SetFullScreen(fullScreen_);
}

void TPlayer::SetMusicVolume(int32_t volume) {
  // Out-of-range values are clamped: 130 becomes 100 and -5 becomes 0. An unchanged value does not
  // touch the device.
  volume = std::clamp(volume, 0, 100);
  if (volume == musicVolume_) return;
  musicVolume_ = volume;
  if (TGAudioDevice* audio = AudioDevice()) audio->SetMusicVolume(volume);
}

void TPlayer::SetSoundVolume(int32_t volume) {
  volume = std::clamp(volume, 0, 100);
  if (volume == soundVolume_) return;
  soundVolume_ = volume;
  if (TGAudioDevice* audio = AudioDevice()) audio->SetSoundVolume(volume);
}

void TPlayer::SetFullScreen(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  if (GraphicsDevice()) GraphicsDevice()->SetFullScreen(on);
}

void TPlayer::SetPlayerName(const std::string& name) {
  // An unnamed profile is saved even when the name is unchanged, so it stops being the default.
  if (name == name_ && !defaultProfile_) return;
  name_ = name;
  defaultProfile_ = false;
  SaveBriefInfo();
}

void TPlayer::SetHintsCount(int32_t count) {
  // Clamped to 0..99 before the unsigned store, so a negative count becomes 0.
  hintsCount_ = static_cast<uint32_t>(std::clamp(count, 0, 99));
}

uint8_t TPlayer::ChapterState(int32_t index) const {
  if (index < 0 || index >= kChapterCount) throw EngineErrorFmt("Chapter index %d is out of range 0..6", index);
  return chapters_[index];
}

void TPlayer::SetChapterState(int32_t index, uint8_t state) {
  if (index < 0 || index >= kChapterCount) throw EngineErrorFmt("Chapter index %d is out of range 0..6", index);
  chapters_[index] = state;
}

bool TPlayer::CheatMode() {
  return TFileConfigManager().Exists("Cheats") || name_ == "SYPZLUF_BWJ";
}

void TPlayer::DeleteProfileFile() {
  // Refused while loaded. The results of unlink are ignored, so a file that is already gone is not
  // an error.
  if (Loaded()) throw EngineError("Player must be unloaded before deletion");
  ::unlink(path_.c_str());
  ::unlink(ProfileTempPath(path_).c_str());
}

void TPlayer::SaveProfileStatistics() {
  StatisticsLog("Player name: " + (name_.empty() ? std::string("[not assigned]") : name_));
  // dd.mm.yy hh:mm of the creation time, to the minute.
  auto minutes = static_cast<int64_t>(std::nearbyint((creationTime_ - kUnixEpochDate) * 1440.0));
  auto t = static_cast<time_t>(minutes * 60);
  std::tm tm{};
  gmtime_r(&t, &tm);
  StatisticsLog(Format("Player profile: %s%s, created on %s.%s.%s %s:%s", ExtractFileName(path_),
                       blank_ ? " (blank)" : "", TwoDigits(tm.tm_mday), TwoDigits(tm.tm_mon + 1),
                       TwoDigits(tm.tm_year % 100), TwoDigits(tm.tm_hour), TwoDigits(tm.tm_min)));
}

void TPlayer::PushState(TGameState AState) {
  states_.push_back(AState);
}

void TPlayer::PopState(TGameState AState) {
  if (states_.empty()) {
    Log("Game state stack is empty");
    return;
  }
  // A mismatch is only logged; the top state is popped anyway.
  if (states_.back() != AState) Log("Poped state is not equal to the last pushed state");
  states_.pop_back();
}
