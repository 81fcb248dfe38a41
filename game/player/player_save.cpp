// The profile archive: the brief information, the game state, and saving the whole profile.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/core/xml_writer.h"
#include "engine/fs/archive.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/graphics_device.h"
#include "game/player/museum_items.h"
#include "game/player/player.h"
#include "game/player/player_screen.h"
#include "game/player/playlist.h"
#include "game/player/profile_file.h"
#include "game/player/save_jobs.h"
#include "game/player/speech.h"
#include "game/script/script_processor.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/game_object_collection.h"
#include "game/world/location.h"

namespace {

// The brief times count half-seconds from 16 August 1988.
constexpr double kBriefEpochDate = 32371.0;
// A day has 24 hours of 86,400 seconds, counted here in two units per second: 2 × 86,400 = 172,800
// half-seconds.
constexpr double kHalfSecondsPerDay = 172800.0;

// Reads an integer with a default and pins it into [lo, hi]. For MusicVolume, a stored 150 becomes
// 100 and a missing value gives 65.
int32_t ClampedInt(const TGXMLNode& node, std::string_view name, int32_t def, int32_t lo, int32_t hi) {
  return std::clamp(node.GetInt(name, def), lo, hi);
}

// True only when the path continues past the folder name with a backslash. With folder "loc",
// "loc\x" matches, while "loc" alone and "locx" do not.
bool StartsWithFolder(const std::string& path, std::string_view folder) {
  return path.size() > folder.size() && StartsWithText(path, folder) && path[folder.size()] == '\\';
}

}  // namespace

// Converts a date counted in days to whole half-seconds after kBriefEpochDate, rounded to the
// nearest. Example: kBriefEpochDate + 1.5 gives 1.5 × 172,800 = 259,200. Dates at or before the
// epoch give 0, and so does NaN, because the negated test fails for it. Anything beyond the
// uint32_t range saturates at its maximum.
uint32_t BriefTimeFromDate(double date) {
  double v = std::nearbyint((date - kBriefEpochDate) * kHalfSecondsPerDay);
  if (!(v > 0)) return 0;
  return v >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max() : uint32_t(v);
}

// Inverse of BriefTimeFromDate up to the half-second rounding. A stored 0, which is also the
// default for absent times, reads back as kBriefEpochDate itself.
double DateFromBriefTime(uint32_t stored) {
  return stored / kHalfSecondsPerDay + kBriefEpochDate;
}

// Builds the brief record from a "Player" element and throws for any other root name. Absent
// values fall back to the defaults given here, and both volumes are clamped to 0..100.
TBriefPlayerInfo ReadBriefInfo(const TGXMLNode& node) {
  if (node.Name != "Player") throw EngineErrorFmt("\"Brief.cfg\" holds a \"%s\" element instead of \"Player\"", node.Name);
  TBriefPlayerInfo info;
  info.PlayerName = node.GetText("PlayerName", "Player");
  info.DefaultProfile = node.GetBool("DefaultProfile", false);
  info.CreationTime = DateFromBriefTime(node.GetCardinal("CreationTime", 0));
  info.SavingTime = DateFromBriefTime(node.GetCardinal("SavingTime", 0));
  info.LocationURL = node.GetText("LocationURL", "");
  info.MusicVolume = ClampedInt(node, "MusicVolume", 65, 0, 100);
  info.SoundVolume = ClampedInt(node, "SoundVolume", 100, 0, 100);
  info.FullScreenMode = node.GetBool("FullScreenMode", true);
  info.ScannerVisible = node.GetBool("ScannerVisible", true);
  info.Played = node.GetBool("Played", false);
  info.GameFinished = node.GetBool("GameFinished", false);
  return info;
}

// Mirror of ReadBriefInfo with the same keys. The node is allocated here and the caller owns it.
// Times go through BriefTimeFromDate, so they lose anything finer than half a second; volumes are
// written unclamped.
TGXMLNode* WriteBriefInfo(const TBriefPlayerInfo& info) {
  auto* node = new TGXMLNode("Player");
  node->SetText("PlayerName", info.PlayerName);
  node->SetBool("DefaultProfile", info.DefaultProfile);
  node->SetCardinal("CreationTime", BriefTimeFromDate(info.CreationTime));
  node->SetCardinal("SavingTime", BriefTimeFromDate(info.SavingTime));
  node->SetText("LocationURL", info.LocationURL);
  node->SetInt("MusicVolume", info.MusicVolume);
  node->SetInt("SoundVolume", info.SoundVolume);
  node->SetBool("FullScreenMode", info.FullScreenMode);
  node->SetBool("ScannerVisible", info.ScannerVisible);
  node->SetBool("Played", info.Played);
  node->SetBool("GameFinished", info.GameFinished);
  return node;
}

// Copies a brief record into the player's members; nothing is validated beyond what ReadBriefInfo
// did.
void TPlayer::ReadBrief(const TBriefPlayerInfo& info) {
  name_ = info.PlayerName;
  defaultProfile_ = info.DefaultProfile;
  creationTime_ = info.CreationTime;
  savingTime_ = info.SavingTime;
  savedLocationURL_ = info.LocationURL;
  musicVolume_ = info.MusicVolume;
  soundVolume_ = info.SoundVolume;
  fullScreen_ = info.FullScreenMode;
  ScannerVisible = info.ScannerVisible;
  Played = info.Played;
  gameFinished_ = info.GameFinished;
}

// The location the brief names: LastLocationURL while IgnoreBriefSaving is set, else a pending
// afterload location, else the current one.
std::string TPlayer::BriefLocationURL() const {
  if (IgnoreBriefSaving) return LastLocationURL;
  if (!AfterloadLocationURL.empty()) return AfterloadLocationURL;
  return CurrentLocationURL;
}

// Snapshot for Brief.cfg. SavingTime is the current time rather than savingTime_, which
// WriteProfile updates only after the save commits. Full-screen mode comes from the graphics
// device when one exists, else from the stored flag.
TBriefPlayerInfo TPlayer::Brief() {
  TBriefPlayerInfo info;
  info.PlayerName = name_;
  info.DefaultProfile = defaultProfile_;
  info.CreationTime = creationTime_;
  info.SavingTime = NowDate();
  info.LocationURL = BriefLocationURL();
  info.MusicVolume = musicVolume_;
  info.SoundVolume = soundVolume_;
  info.FullScreenMode = GraphicsDevice() ? GraphicsDevice()->FullScreen() : fullScreen_;
  info.ScannerVisible = ScannerVisible;
  info.Played = Played;
  info.GameFinished = gameFinished_;
  return info;
}

// --- saving ---------------------------------------------------------------------------------

void TPlayer::Save() {
  // A full save requires a loaded profile. Every flight is landed first, so saved objects are not
  // mid-flight; the single-backpack and no-puzzle checks follow.
  if (!Loaded()) throw EngineErrorFmt("The profile \"%s\" is not loaded; there is no game to save", path_);
  Screen().FinishAllFlights();
  // Refused before anything is written: a puzzle's own backpack is not the player's.
  if (backpacks_->Count() != 1 || Puzzles().OpenCount() > 0)
    throw EngineError("All puzzles must be closed before saving a player");
  WriteProfile(true);
}

// Writes only Brief.cfg anew and copies every other entry of the old archive. It has none of
// Save's checks and also runs on a profile that is not loaded.
void TPlayer::SaveBriefInfo() {
  WriteProfile(false);
}

// The job runner is created on first use and reused afterwards.
TSaveJobs& TPlayer::Jobs() {
  if (!jobs_) jobs_ = std::make_unique<TSaveJobs>();
  return *jobs_;
}

void TPlayer::WriteProfile(bool game) {
  // Only a full save of a finished game restarts it; a brief-only save leaves the finished state
  // as it is.
  bool finishing = game && gameFinished_;
  // A finished game starts again at the beginning; the old state comes back if the save fails.
  std::string oldSaved = savedLocationURL_, oldLast = LastLocationURL, oldCurrent = CurrentLocationURL;
  // Every location URL is reset to the first location and the finished flag is cleared. The catch
  // block puts back all four values if anything below throws.
  if (finishing) {
    savedLocationURL_ = LastLocationURL = CurrentLocationURL = "01_Athens.loc";
    gameFinished_ = false;
  }
  // The archive written, kept open as the profile's archive.
  std::unique_ptr<TSingleFileSystem> saved;
  try {
    std::vector<size_t> written;
    std::unique_ptr<TGSingleFileSystem> source;
    TGSingleFileSystem* old = profileArchive_.get();
    // With no archive open, an existing file at path_ is opened read-only for this save alone, so
    // its untouched entries can still be copied.
    if (!old && FileExists(path_)) {
      source = std::make_unique<TGSingleFileSystem>(nullptr, true, fmOpenRead, path_);
      old = source.get();
    }
    if (game) Jobs().Expect();
    TProfileWriter out(path_);
    // The entries in the order they are written. A compressed entry whose text is the one
    // saved last time is written from the bytes packed then; the others are packed anew.
    struct Entry {
      // Text is the new text and stays empty for an unchanged compressed entry. Last points into
      // packedEntries_ at the previous save of a compressed entry. Same marks that the old packed
      // bytes are reused, Packed holds fresh packing, and Calls holds the recorded writer calls
      // when they differ.
      std::string Name, Text;
      bool Compressed = false;
      const PackedEntry* Last = nullptr;
      bool Same = false;
      std::string Packed, Calls;
    };
    // A deque, so the references handed out by add stay valid as later entries are appended.
    std::deque<Entry> entries;
    // Appends an entry. Only compressed entries look for their last packing, matched by exact name
    // in packedEntries_.
    auto add = [&](std::string name, bool compressed) -> Entry& {
      Entry& e = entries.emplace_back();
      e.Name = std::move(name);
      e.Compressed = compressed;
      if (compressed) {
        auto last = packedEntries_.find(e.Name);
        if (last != packedEntries_.end()) e.Last = &last->second;
      }
      return e;
    };
    // Compares and packs; runs on either thread.
    auto settle = [](Entry& e, std::string_view text, TGXMLWriter* writer) {
      // For unchanged text nothing is copied or packed, and the entry is later written from
      // Last->Stored. Otherwise the text is taken out of the writer when there is one, avoiding a
      // copy, and then packed.
      if (e.Last && e.Last->Text == text) {
        e.Same = true;
        return;
      }
      e.Text = writer ? writer->Take() : std::string(text);
      e.Packed = TProfileWriter::Pack(e.Text);
    };
    if (game) {
      // The locations' texts are written and packed on two threads, from parts gathered here.
      // The writer's calls are recorded first: a location that makes the same calls as when it
      // was saved last would write the same text, and is not written again.
      std::vector<TLocationSaveParts> parts;
      for (size_t i = 0; i < locations_.size(); ++i) {
        if (finishing || !locations_[i].Touched) continue;
        // Location entries are appended first and in the same order as parts and written, so job k
        // finds its entry at entries[k]. A location that is not Touched gets no entry and is
        // copied from the old archive instead.
        add("loc\\" + locations_[i].URL, true);
        parts.push_back(locations_[i].Location->PrepareSave());
        written.push_back(i);
      }
      // Writing fills in the icons of tools that name none; the jobs find them, this thread
      // fills them in.
      std::vector<std::vector<TGameObject*>> icons(written.size());
      // Each job fills only its own icons[k], so the jobs share no list. FillToolIcon runs on this
      // thread only after Run has returned.
      Jobs().Run(written.size(), [&](size_t k) {
        TLocation* location = locations_[written[k]].Location;
        Entry& e = entries[k];
        {
          TGXMLWriter calls{TGXMLWriter::RecordCalls{}};
          location->WriteXML(calls, parts[k]);
          // Matching calls mean the location's text would repeat the last save, so the full write
          // and packing are skipped. Otherwise the recorded calls are kept and the location is
          // written for real. settle may still find the text unchanged; then Same is set with new
          // Calls, which are stored below.
          if (e.Last && e.Last->Calls == calls.Written())
            e.Same = true;
          else
            e.Calls = calls.Take();
        }
        if (!e.Same) {
          TGXMLWriter writer;
          location->WriteXML(writer, parts[k]);
          settle(e, writer.Written(), &writer);
        }
        for (int i = 0; i < location->Objects->Count(); ++i)
          if (location->Objects->Items(i)->LacksToolIcon())
            icons[k].push_back(location->Objects->Items(i));
      });
      for (const auto& list : icons)
        for (TGameObject* o : list) o->FillToolIcon();
      // Entries handed to WriteProfileEntry join this save uncompressed; a finishing save drops
      // them.
      if (!finishing)
        for (const auto& [name, data] : pendingEntries_) add(name, false).Text = data;
      std::unique_ptr<TGXMLNode> config(SavePlayerConfig());
      // Player.cfg is made after the location jobs, and SavePlayerConfig itself moves a held
      // object back into the backpack.
      Entry& e = add("Player.cfg", true);
      settle(e, config->SaveToString(), nullptr);
    }
    TBriefPlayerInfo brief = Brief();
    std::unique_ptr<TGXMLNode> briefNode(WriteBriefInfo(brief));
    // Brief.cfg is always written, uncompressed, and last.
    add("Brief.cfg", false).Text = briefNode->SaveToString();
    // Writes follow entry order. Compressed entries go out as packed bytes, new or reused, through
    // the same WriteStored call.
    for (Entry& e : entries) {
      if (!e.Compressed)
        out.WriteStored(e.Name, e.Text);
      else
        out.WriteStored(e.Name, e.Same ? e.Last->Stored : e.Packed);
    }
    // Packing depends on the text alone, so what was packed stands whether or not this save
    // gets to its end.
    for (Entry& e : entries) {
      if (!e.Compressed) continue;
      // A changed entry replaces its record. An unchanged one whose calls were recorded anew keeps
      // its packing and only takes the new calls.
      if (!e.Same)
        packedEntries_[e.Name] = {std::move(e.Text), std::move(e.Packed), std::move(e.Calls)};
      else if (!e.Calls.empty())
        packedEntries_[e.Name].Calls = std::move(e.Calls);
    }
    if (old) {
      out.CopyFrom(old->Archive(), [&](const std::string& name) {
        if (SameText(name, "Brief.cfg")) return false;
        if (!game) return true;
        if (SameText(name, "Player.cfg")) return false;
        if (finishing && (StartsWithFolder(name, "loc") || StartsWithFolder(name, "win"))) return false;
        for (size_t i : written)
          if (SameText(name, "loc\\" + locations_[i].URL)) return false;
        for (const auto& [pending, data] : pendingEntries_)
          if (SameText(name, pending)) return false;
        return true;
      });
    }
    // The read-only source is closed once its entries are copied, before Commit puts the new file
    // at path_.
    source.reset();
    out.Commit();
    saved = out.TakeArchive();
    // The written locations are unmarked, pending entries cleared and the saved time and location
    // updated only after Commit. A failed save therefore leaves them to be written next time.
    for (size_t i : written) locations_[i].Touched = false;
    if (game) pendingEntries_.clear();
    savingTime_ = brief.SavingTime;
    savedLocationURL_ = brief.LocationURL;
  } catch (...) {
    if (finishing) {
      savedLocationURL_ = oldSaved;
      LastLocationURL = oldLast;
      CurrentLocationURL = oldCurrent;
      gameFinished_ = true;
    }
    throw;
  }
  // On a profile that is not loaded, the new archive is dropped here and profileArchive_ stays
  // unset.
  if (!Loaded()) return;
  // The file just replaced is let go on the worker: its last close frees its blocks, which
  // takes a while on some disks, and the save is complete without it.
  int replaced = profileArchive_ ? profileArchive_->Archive().ShareFile() : -1;
  profileArchive_ = std::make_unique<TGSingleFileSystem>(nullptr, std::move(saved));
  if (replaced >= 0) Jobs().Later([replaced] { ::close(replaced); });
}

// Pending entries, matched with SameText, are checked first. Otherwise the open archive decides,
// and with no archive the answer is false.
bool TPlayer::ProfileEntryExists(const std::string& path) {
  for (const auto& [name, data] : pendingEntries_)
    if (SameText(name, path)) return true;
  return profileArchive_ && profileArchive_->FileExists(path);
}

// A pending entry wins over the archive's copy. Reading from the archive needs an open profile and
// reads the whole entry into one string.
std::string TPlayer::ReadProfileEntry(const std::string& path) {
  for (const auto& [name, data] : pendingEntries_)
    if (SameText(name, path)) return data;
  if (!profileArchive_) throw EngineErrorFmt("The profile \"%s\" is not loaded", path_);
  auto stream = profileArchive_->OpenStream(path, fmOpenRead);
  std::string data(size_t(stream->Size()), '\0');
  stream->ReadBuffer(data.data(), data.size());
  return data;
}

// A pending entry with a matching name is overwritten in place and keeps its first spelling;
// otherwise a new one is added. Nothing reaches the file before the next full save.
void TPlayer::WriteProfileEntry(const std::string& path, std::string data) {
  for (auto& [name, old] : pendingEntries_) {
    if (SameText(name, path)) {
      old = std::move(data);
      return;
    }
  }
  pendingEntries_.emplace(path, std::move(data));
}

// --- the game state ("Player.cfg") ----------------------------------------------------------

bool TPlayer::IsLocationObject(const TGameObject* object, TListOwners& owners) const {
  // True when any collection holding the object is owned by a TLocation. owners caches the answer
  // per collection across calls, and Last skips the map lookup when consecutive checks meet the
  // same collection.
  TGameObjectCollectionCollection* lists = object->Collections();
  for (int i = 0; i < lists->Count(); ++i) {
    TGameObjectCollection* list = lists->Items(i);
    if (list != owners.Last) {
      auto [at, added] = owners.Known.try_emplace(list, false);
      if (added) at->second = dynamic_cast<TLocation*>(list->Owner()) != nullptr;
      owners.Last = list;
      owners.LastIsLocation = at->second;
    }
    if (owners.LastIsLocation) return true;
  }
  return false;
}

// Has side effects: a held object is recorded into the backpack and the cursor is set back to
// pointer_ before anything is written. Returns a new node the caller owns.
TGXMLNode* TPlayer::SavePlayerConfig() {
  if (TGameObject* held = HeldObject()) {
    BackPack()->RecordObject(held, true);
    cursor_ = pointer_;
  }
  auto node = std::make_unique<TGXMLNode>("Player");
  node->SetText("Name", name_);
  node->SetCardinal("HintsCount", hintsCount_);
  node->SetBool("ScannerTipShown", ScannerTipShown);
  node->SetBool("CorwelAvail", CorwelAvail);
  node->SetBool("ThornvaleAvail", ThornvaleAvail);
  // KallidraAvail is stored under the key "AthensAvail", which LoadPlayerConfig reads back.
  node->SetBool("AthensAvail", KallidraAvail);
  node->AddChild(museumItems_->SaveToXML());
  auto* chapters = node->AddChild(new TGXMLNode("ChapterStates"));
  for (int i = 0; i < kChapterCount; ++i) {
    auto* c = chapters->AddChild(new TGXMLNode("Chapter"));
    c->SetInt("Index", i);
    c->SetInt("State", chapters_[i]);
  }
  auto* objects = node->AddChild(new TGXMLNode("Objects"));
  TScriptProcessor* scripts = ScriptProcessor();
  TGObject* placeholder = scripts ? scripts->Placeholder() : nullptr;
  TListOwners owners;
  for (const auto& e : GameObjectRegistry()) {
    TGameObject* o = e.Object;
    // Skips the pointer, the script placeholder, and objects in any location's collection, since
    // the location entries save those.
    if (o == pointer_ || o == placeholder || IsLocationObject(o, owners)) continue;
    objects->AddChild(o->SaveToXML());
  }
  node->AddChild(BackPack()->SaveToXML());
  auto* speech = node->AddChild(new TGXMLNode("SpeechQueue"));
  speechQueue_->SaveToXML(*speech);
  node->AddChild(playList_->SaveToXML());
  auto* scanner = node->AddChild(new TGXMLNode("Scanner"));
  scanner->SetBool("Broken", Scanner.Broken);
  scanner->SetInt("RepairClock", Scanner.RepairClock);
  scanner->SetInt("RepairTime", Scanner.RepairTime);
  scanner->SetInt("MissCount", Scanner.MissCount);
  scanner->SetBool("RadarOn", Scanner.RadarOn);
  // Seconds are kept as thousandths, capped at 1,000,000 seconds first so the product fits an
  // int32; 2.5 becomes 2500.
  scanner->SetInt("HintCooldown", static_cast<int32_t>(std::lround(std::min(Scanner.HintCooldown, 1e6f) * 1000)));
  scanner->SetInt("MessageLeft", Scanner.MessageLeft);
  return node.release();
}

// Reads only the first MuseumItems, BackPack, PlayList and Scanner child, but every ChapterStates
// and SpeechQueue child. Missing values take the defaults given here, such as three hints.
void TPlayer::LoadPlayerConfig(const TGXMLNode& node) {
  CorwelAvail = node.GetBool("CorwelAvail", false);
  ThornvaleAvail = node.GetBool("ThornvaleAvail", false);
  KallidraAvail = node.GetBool("AthensAvail", false);
  ScannerTipShown = node.GetBool("ScannerTipShown", false);
  TGXMLCollection& museum = node.Children("MuseumItems");
  if (museum.Count() > 0) museumItems_->LoadFromXML(*museum.Node(0));
  SetHintsCount(node.GetInt("HintsCount", 3));
  for (TGXMLNode* list : node.Children("ChapterStates")) {
    for (TGXMLNode* c : list->Children("Chapter")) {
      int32_t index = c->GetInt("Index");
      // Any out-of-range index aborts loading. States are clamped into a byte, so 300 becomes 255.
      if (index < 0 || index >= kChapterCount) throw EngineErrorFmt("Chapter index %d is out of range 0..6", index);
      chapters_[index] = static_cast<uint8_t>(std::clamp(c->GetInt("State", 0), 0, 255));
    }
  }
  TScriptProcessor* scripts = ScriptProcessor();
  for (TGXMLNode* list : node.Children("Objects")) {
    for (TGXMLNode* o : list->Children("Object")) {
      std::string id = o->GetText("ID");
      // An ID already in the registry keeps the existing object, and the saved one is skipped.
      if (GameObjectRegistry().Find(id)) continue;
      auto* object = new TGameObject(&GameObjectRegistry());
      try {
        object->LoadFromXML(*o);
      } catch (const EGException& e) {
        delete object;
        throw EngineErrorFmt("Object \"%s\": %s", id, e.Message());
      }
      GameObjectRegistry().Add(object);
      if (scripts) scripts->RegisterObject(object->ID(), object, nullptr, false);
    }
  }
  TGXMLCollection& backpack = node.Children("BackPack");
  if (backpack.Count() > 0) BackPack()->LoadFromXML(*backpack.Node(0));
  for (TGXMLNode* list : node.Children("SpeechQueue")) speechQueue_->LoadFromXML(*list);
  TGXMLCollection& playList = node.Children("PlayList");
  if (playList.Count() > 0) playList_->LoadFromXML(*playList.Node(0));
  // Profiles saved before the scanner was kept have no element: a working scanner.
  Scanner = TScannerState();
  TGXMLCollection& scanner = node.Children("Scanner");
  if (scanner.Count() > 0) {
    const TGXMLNode& s = *scanner.Node(0);
    Scanner.Broken = s.GetBool("Broken", false);
    Scanner.RepairTime = std::clamp(s.GetInt("RepairTime", 0), 0, 600000);
    // Clamped against the RepairTime just read, so RepairTime must be loaded first. With
    // RepairTime 1000, a clock of 5000 becomes 1600.
    Scanner.RepairClock = std::clamp(s.GetInt("RepairClock", 0), 0, Scanner.RepairTime + 600);
    Scanner.MissCount = std::clamp(s.GetInt("MissCount", 0), 0, 6);
    Scanner.RadarOn = s.GetBool("RadarOn", false);
    // Inverse of the saved thousandths: 2500 reads as 2.5 seconds, and the absent default of 10000
    // gives 10 seconds.
    Scanner.HintCooldown = float(std::clamp(s.GetInt("HintCooldown", 10000), 0, 1000000000)) / 1000.0f;
    Scanner.MessageLeft = std::clamp(s.GetInt("MessageLeft", 0), 0, 5000);
  }
}
