/*
 * Keeps the installation's data and its profiles. The constructor makes the config manager and the
 * profile collection and notes the start tick. ReadProfiles reads data.xml, deletes what
 * interrupted saves left behind, loads each readable profile and sets aside those that fail to
 * parse. LoadProfiles then makes a fresh profile when none loaded and selects the one saved last.
 * Running time is the saved total plus the ticks since StartTick, so SaveGameData stores a total
 * that includes this run.
 */
#include "game/player/game_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "engine/core/file_config.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/core/xml_node.h"
#include "engine/fs/file_system.h"
#include "game/player/player.h"
#include "game/player/profile_file.h"

namespace {

// Empty unless SetTickClock sets it; Ticks then falls back to the steady clock.
std::function<uint32_t()> gTickClock;

// Compared with ApplicationTime in milliseconds; 55 minutes is 3300000, so the dialogue waits
// until just past that.
constexpr uint32_t kCliffhangerTime = 3300001;

bool IsProfileName(const std::string& path) {
  std::string lower = LowerAscii(path);
  // The path is lowered first, so "Profile03.PLR" becomes "profile03.plr" and passes. The name
  // must start with "profile" and end in ".plr".
  return StartsWithText(lower, "profile") && ExtractFileExt(lower) == ".plr";
}

// Whether the operating system lets us read the file at all: a profile we may not open is not
// a damaged one, and stays where it is.
bool Readable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

// --- the profile collection -----------------------------------------------------------------

void TPlayerCollection::Add(TPlayer* player) {
  player->SetOwner(this);
  items_.push_back(player);
}

int32_t TPlayerCollection::IndexOf(const TPlayer* player) const {
  auto at = std::find(items_.begin(), items_.end(), player);
  return at == items_.end() ? -1 : static_cast<int32_t>(at - items_.begin());
}

void TPlayerCollection::Sort() {
  // stable_sort keeps profiles with equal creation times in the order ReadProfiles added them,
  // which is the CompareText order of their file names.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TPlayer* a, const TPlayer* b) { return a->CreationTime() < b->CreationTime(); });
}

int32_t TPlayerCollection::LastPlayed() const {
  int32_t best = -1;
  for (int32_t i = 0; i < Count(); ++i)
    if (best < 0 || items_[i]->SavingTime() > items_[best]->SavingTime()) best = i;
  return best;
}

void TPlayerCollection::ChildLeft(TGObject* child, bool) {
  // The child may be half freed: compare it only as an address.
  std::erase_if(items_, [child](TPlayer* item) { return static_cast<TGObject*>(item) == child; });
}

// --- "data.xml" -----------------------------------------------------------------------------

TGameDataValues ParseGameData(std::string_view xml) {
  TGXMLNode node;
  node.LoadFromString(xml);
  // Only the root name is checked; missing values fall back to 0 and false.
  if (node.Name != "GameData") throw EngineErrorFmt("\"data.xml\" holds a \"%s\" element instead of \"GameData\"", node.Name);
  TGameDataValues v;
  v.ApplicationTime = node.GetCardinal("ApplicationTime", 0);
  v.CliffhangerPlayed = node.GetBool("CliffhangerPlayed", false);
  return v;
}

// --- the game data --------------------------------------------------------------------------

void TGameData::SetTickClock(std::function<uint32_t()> clock) {
  gTickClock = std::move(clock);
}

uint32_t TGameData::Ticks() {
  if (gTickClock) return gTickClock();
  // Milliseconds of the steady clock cut to 32 bits; only differences are used, and unsigned
  // subtraction keeps them right across a wrap.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

TGameData::TGameData(const std::string& dataFolder, TGObject* owner) : TGObject(owner), dataFolder_(dataFolder) {
  ConfigManager = new TFileConfigManager(this);
  Players = new TPlayerCollection(this);
  StartTick = Ticks();
  ForceFolders(dataFolder_);
}

std::string TGameData::ProfilesFolder() const {
  std::string folder = dataFolder_ + "/Profiles";
  if (!ForceFolders(folder)) throw EngineErrorFmt("Can not create the profile folder \"%s\"", folder);
  return folder;
}

std::string TGameData::NewProfileFileName() const {
  std::string folder = ProfilesFolder();
  // Takes the lowest free number, so gaps left by deleted profiles are filled first. With
  // Profile01 and Profile03 present, Profile02.plr is returned; past 99 the number simply grows to
  // three digits.
  for (int n = 1;; ++n) {
    std::string path = folder + "/" + Format("Profile%.2d.plr", n);
    if (!FileExists(path)) return path;
  }
}

uint32_t TGameData::ApplicationTime() const {
  // Unsigned subtraction gives the elapsed ticks even if the counter wrapped since StartTick; the
  // sum wraps at 2^32.
  return SavedApplicationTime + (Ticks() - StartTick);
}

void TGameData::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Players->Count()) throw EngineError("Player index out of bounds");
  if (GameScreenExists && GameScreenExists())
    throw EngineError("GameScreen object must be freed before reselecting player");
}

TPlayer* TGameData::CurrentPlayer() const {
  if (CurrentIndex < 0 || CurrentIndex >= Players->Count()) throw EngineError("Player must be reselected first");
  return Players->Items(CurrentIndex);
}

TPlayer* TGameData::AddPlayer(const std::string& name) {
  if (name.empty()) throw EngineError("Player must have a name");
  // The profile is created without an owner and then handed to the collection, which makes itself
  // the owner.
  TPlayer* p = TPlayer::CreateNew(nullptr, NewProfileFileName(), name);
  Players->Add(p);
  return p;
}

int32_t TGameData::DeletePlayer(int32_t index) {
  CheckIndex(index);
  int32_t previous = CurrentIndex;
  TPlayer* p = Players->Items(index);
  // DeleteProfileFile throws for a loaded profile, so a loaded profile is neither removed from
  // disk nor freed.
  p->DeleteProfileFile();
  delete p;
  // CurrentIndex follows the removal. Deleting index 1 while 3 is selected leaves 2; deleting the
  // selected one leaves none.
  if (CurrentIndex == index) {
    CurrentIndex = -1;
  } else if (CurrentIndex > index) {
    --CurrentIndex;
  }
  return previous;
}

void TGameData::SelectPlayer(int32_t index) {
  CheckIndex(index);
  CurrentIndex = index;
  Players->Items(index)->Activate();
}

void TGameData::ReadGameData() {
  std::string path = dataFolder_ + "/data.xml";
  // The defaults are set first, so a missing or unreadable file leaves the values of a new
  // installation.
  SavedApplicationTime = 0;
  CliffhangerPlayed = false;
  if (!FileExists(path)) return;
  try {
    TGameDataValues v = ParseGameData(LoadStringFromFile(path));
    SavedApplicationTime = v.ApplicationTime;
    CliffhangerPlayed = v.CliffhangerPlayed;
  } catch (const EGException& e) {
    LogFmt("\"%s\" can not be read (%s); it counts as new and is written again", path, e.Message());
    try {
      // The defaults are written over the unreadable file; a failure here is only logged, so
      // start-up goes on.
      SaveGameData();
    } catch (const EGException& write) {
      LogFmt("Writing \"%s\" failed: %s", path, write.Message());
    }
  }
}

void TGameData::SetAside(const std::string& path, const std::string& reason) {
  std::string target = path + ".damaged";
  // An earlier damaged copy is never overwritten: with "P.plr.damaged" taken, the next is
  // "P.plr.damaged2", then "P.plr.damaged3".
  for (int n = 2; FileExists(target); ++n) target = Format("%s.damaged%d", path, n);
  // When the rename fails, the profile stays in place and both the log and the record name its own
  // path.
  if (::rename(path.c_str(), target.c_str()) != 0) target = path;
  LogFmt("The profile \"%s\" can not be read (%s); it is kept as \"%s\"", path, reason, target);
  Damaged.push_back({path, target, reason});
}

void TGameData::ReadProfiles() {
  std::string portal = "logos/portallarge.png";
  // A relative path, so it is checked against the process's working folder, not the data folder.
  NoPortalLogo = !Readable(portal);
  ReadGameData();
  Damaged.clear();
  if (!ConfigManager->Exists("NoLoadProfile")) {
    std::string folder = ProfilesFolder();
    TGNativeFileSystem fs(nullptr, folder);
    std::vector<std::string> files;
    ListFiles(&fs, files);
    // Sorted with CompareText, so the order of loading does not depend on how the file system
    // lists the folder.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    for (const std::string& file : files) {
      std::string path = fs.ResolvePath(file);
      // What an interrupted save left beside a profile; its profile is whole without it.
      if (EndsWithText(file, ".plr.tmp") && IsProfileName(file.substr(0, file.size() - 4))) {
        ::unlink(path.c_str());
        continue;
      }
      if (!IsProfileName(file)) continue;
      // A file that cannot be opened is only skipped; a file that opens but fails to parse is
      // moved aside.
      if (!Readable(path)) {
        LogFmt("The profile \"%s\" can not be opened; it is left out", path);
        continue;
      }
      try {
        Players->Add(TPlayer::CreateFromFile(nullptr, path));
      } catch (const EGException& e) {
        SetAside(path, e.Message());
      }
    }
  }
  Players->Sort();
}

void TGameData::LoadProfiles() {
  ReadProfiles();
  if (Players->Count() == 0) {
    // When nothing loaded, an unnamed profile is made; it goes full screen unless NoLoadProfile is
    // set.
    TPlayer* p = TPlayer::CreateNew(nullptr, NewProfileFileName(), "");
    Players->Add(p);
    p->SetFullScreen(!ConfigManager->Exists("NoLoadProfile"));
  }
  // At least one profile exists here, so LastPlayed does not return -1.
  SelectPlayer(Players->LastPlayed());
}

void TGameData::SaveGameData() {
  TGXMLNode node("GameData");
  node.SetCardinal("ApplicationTime", ApplicationTime());
  node.SetBool("CliffhangerPlayed", CliffhangerPlayed);
  std::string path = dataFolder_ + "/data.xml";
  // Written beside the old file and renamed over it, so an interrupted write leaves either the old
  // or the new data.xml.
  SaveStringToFileSafely(path, node.SaveToString());
  SyncFolder(dataFolder_);
  GrantAllPermissions(path);
}

void TGameData::CheckCliffhanger() {
  // Runs once per installation: the flag is set before the reward and is stored by the next
  // SaveGameData.
  if (CliffhangerPlayed || ApplicationTime() < kCliffhangerTime) return;
  CliffhangerPlayed = true;
  CurrentPlayer()->ThornvaleAvail = true;
  if (ShowCliffhanger) ShowCliffhanger("CliffHanger\\Dialogue01, CliffHanger\\Dialogue02, CliffHanger\\Dialogue03");
}
