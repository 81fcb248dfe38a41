/*
 * Plays the game's background music from the `.ogg` files found under `sfx\Music`, each given a
 * 1-based play order that is either shuffled or follows the sorted list. CurrentOrder marks the
 * track playing; Next and Prev walk the orders and skip disallowed tracks, while PlayTrackEx and
 * PlaySequence jump to a chosen track. All sound goes through the audio device's music state.
 * Update must be called every frame: it moves on when a track stops, finishes a pending restart
 * and hands a sequence over to its second part. SaveToXML and LoadFromXML keep the orders, flags
 * and disallowed list.
 */
#include "game/player/playlist.h"

#include <algorithm>
#include <chrono>

#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"
#include "engine/core/file_config.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/file_system.h"
#include "engine/platform/clock.h"
#include "engine/resource/resource_library.h"

namespace {

// Fade-out in milliseconds that the destructor gives the music still playing.
constexpr int32_t kDestroyFade = 1500;
// Cross-fade in milliseconds when Advance moves from a playing track to the next one.
constexpr int32_t kTrackFade = 2000;
// Milliseconds over which a restarted track slides to silence; the 0.2 s RestartDelay set beside
// it lets that slide finish before Update replays the track.
constexpr int32_t kRestartSilence = 200;

// The ordering that disallowed_ is sorted by; std::lower_bound and std::binary_search over that
// list must use this same ordering, or their results are meaningless.
bool LessText(const std::string& a, const std::string& b) {
  return CompareText(a, b) < 0;
}

}  // namespace

// Only the presence of a "NoMusic" entry counts; its value is not read.
bool TPlayList::NoMusicSwitch() {
  return TFileConfigManager().Exists("NoMusic");
}

TPlayList::TPlayList(TGObject* owner, TGResourceLibrary* library, TGAudioDevice* device,
                     bool musicOff)
    : TGObject(owner), library_(library), device_(device), musicOff_(musicOff) {
  // Without a library or a file system the list stays empty, and every later look-up by order
  // finds nothing.
  if (library_ && library_->FileSystem()) {
    TGFileSystem* fs = library_->FileSystem();
    TGSearchRec rec;
    // FindFirst and FindNext return 0 while they find an entry. Folders are skipped, and so are
    // names whose extension fails SameText against ".ogg". Each URL is stored relative to "sfx"
    // and keeps order 0 until SetShuffled below.
    for (int32_t r = fs->FindFirst("sfx\\Music\\*.ogg", kListAttributes, rec); r == 0;
         r = fs->FindNext(rec))
      if (!(rec.Attr & faDirectory) && SameText(ExtractFileExt(rec.Name), ".ogg"))
        tracks_.push_back({"Music\\" + rec.Name, 0});
    // Called whether or not FindFirst found anything.
    fs->FindClose(rec);
    // The file system's order is whatever the disk gives; the list is the same everywhere.
    std::sort(tracks_.begin(), tracks_.end(),
              [](const TTrack& a, const TTrack& b) { return LessText(a.URL, b.URL); });
  }
  // Gives every track an order from 1 to n before CurrentOrder is reset.
  SetShuffled(true);
  // 0 means nothing chosen yet; Play turns it into 1.
  CurrentOrder = 0;
  volume_ = 100;
  // Blocks until the library has loaded every track, so no track loads in the middle of play.
  LoadTracks();
}

// Stop does nothing when the music is off or already stopped. Its exceptions are logged here
// instead of leaving the destructor.
TPlayList::~TPlayList() {
  try {
    Stop(kDestroyFade);
  } catch (const EGException& e) {
    LogFmt("Stopping the music failed: %s", e.Message());
  }
}

// ---- look-ups

int32_t TPlayList::IndexOfTrack(std::string_view url) const {
  // Linear search compared with SameText; -1 when absent.
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (SameText(tracks_[i].URL, url)) return static_cast<int32_t>(i);
  return -1;
}

// Returns the first track holding `order`. After a shuffle the orders form a permutation of 1..n,
// so 0 or any value above n gives -1.
int32_t TPlayList::IndexOfOrder(int32_t order) const {
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i].Order == order) return static_cast<int32_t>(i);
  return -1;
}

// Copied into a std::string because LessText takes strings.
bool TPlayList::IsDisallowed(std::string_view url) const {
  std::string key(url);
  return std::binary_search(disallowed_.begin(), disallowed_.end(), key, LessText);
}

// Null when there is no library, the URL is unknown to it, or its item is not a TGAudio.
TGAudio* TPlayList::Audio(std::string_view url) const {
  if (!library_ || !library_->FileSystem()) return nullptr;
  int i = library_->IndexOf(url);
  return i < 0 ? nullptr : dynamic_cast<TGAudio*>(library_->Items(i));
}

TGAudioState* TPlayList::MusicState() const {
  return device_ ? device_->MusicState().Get() : nullptr;
}

// Returns whatever the device reports. Next, PlayTrackEx and PlaySequence read false as the
// requested track already playing.
bool TPlayList::PlayMusic(std::string_view url, float startSeconds, int32_t fadeMs) {
  if (!device_) return false;
  // A track the library cannot load reaches the device as none: a silent state.
  return device_->PlayMusic(Audio(url), false, startSeconds, volume_, fadeMs);
}

// Audio is called only so the library loads each track; its result is thrown away, and the elapsed
// time is logged.
void TPlayList::LoadTracks() {
  auto start = std::chrono::steady_clock::now();
  for (const TTrack& t : tracks_) Audio(t.URL);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  LogFmt("Preloading music: done in %d ms", static_cast<int64_t>(ms.count()));
}

// ---- shuffling

int32_t TPlayList::RandomBelow(int32_t n) {
  // Linear congruential step; unsigned arithmetic wraps it modulo 2^32.
  RandomSeed = RandomSeed * 134775813u + 1u;
  // Takes the high 32 bits of seed × n, which falls in [0, n). For example, a seed of 0xC0000000
  // (three quarters of the range) with n = 10 gives 32212254720 >> 32 = 7.
  return static_cast<int32_t>((static_cast<uint64_t>(RandomSeed) * static_cast<uint32_t>(n)) >> 32);
}

// Track i gets order i + 1, so the play order follows the sorted list.
void TPlayList::Unshuffle() {
  for (size_t i = 0; i < tracks_.size(); ++i) tracks_[i].Order = static_cast<int32_t>(i) + 1;
}

// Seeded from the tick count, so each shuffle differs. Starting from list order, it swaps the
// orders of n random pairs. Swaps keep the orders a permutation of 1..n, and a pair that names the
// same track twice changes nothing.
void TPlayList::Reshuffle() {
  RandomSeed = Clock().TickCount();
  Unshuffle();
  int32_t n = static_cast<int32_t>(tracks_.size());
  for (int32_t k = 0; k < n; ++k) {
    int32_t a = RandomBelow(n), b = RandomBelow(n);
    std::swap(tracks_[a].Order, tracks_[b].Order);
  }
}

void TPlayList::SetShuffled(bool value) {
  shuffled_ = value;
  if (value)
    Reshuffle();
  else
    Unshuffle();
}

// ---- playing

void TPlayList::StartQuietly(std::string_view url, int32_t startPosMs) {
  // Fades in over 150 ms when nothing is playing, and cross-fades over 1000 ms from a track that
  // is playing; 2500 ms becomes 2.5 s.
  TGAudioState* state = MusicState();
  int32_t fade = !state || state->IsStopped() ? 150 : 1000;
  PlayMusic(url, static_cast<float>(startPosMs) / 1000.0f, fade);
  Stopped = false;
}

// Acts only from the stopped state. If no track holds CurrentOrder, nothing plays and Stopped
// stays true.
void TPlayList::Play() {
  if (musicOff_ || !Stopped) return;
  if (CurrentOrder < 1 && !tracks_.empty()) CurrentOrder = 1;
  int32_t i = IndexOfOrder(CurrentOrder);
  if (i >= 0) StartQuietly(tracks_[i].URL, 0);
}

// Setting Stopped keeps Update from moving on to the next track once the fade ends.
void TPlayList::Stop(int32_t FadeoutTime) {
  if (musicOff_ || Stopped) return;
  if (TGAudioState* state = MusicState()) state->FadeOut(FadeoutTime);
  Stopped = true;
}

// Steps CurrentOrder and wraps it: with n = 3, order 3 plus 1 gives 4 and then 1, and order 1
// minus 1 gives 0 and then 3. At most n orders are tried, so a list with every track disallowed
// ends without playing anything.
void TPlayList::Advance(int32_t direction) {
  const int32_t n = static_cast<int32_t>(tracks_.size());
  CurrentOrder += direction;
  for (int32_t tries = 0; tries < n; ++tries) {
    if (CurrentOrder > n) CurrentOrder = 1;
    if (CurrentOrder < 1) CurrentOrder = n;
    int32_t i = IndexOfOrder(CurrentOrder);
    // An order that no track holds, such as one left by a loaded save, ends the search.
    if (i < 0) return;
    if (!IsDisallowed(tracks_[i].URL)) {
      // With nothing playing there is nothing to cross-fade from, so the fade is 0.
      PlayMusic(tracks_[i].URL, 0, Stopped ? 0 : kTrackFade);
      Stopped = false;
      return;
    }
    CurrentOrder += direction;
  }
}

// A pending sequence part is used once, because SequenceTrack is cleared before it is used. It
// plays even while Enabled is false; an unknown sequence URL falls back to a normal advance.
void TPlayList::Next() {
  if (musicOff_) return;
  int32_t sequence = -1;
  bool hadSequence = !SequenceTrack.empty();
  if (hadSequence) {
    sequence = IndexOfTrack(SequenceTrack);
    SequenceTrack.clear();
  }
  if (!Enabled && sequence < 0) return;
  if (sequence < 0) {
    Advance(+1);
    return;
  }
  // Copied because SequenceTrack may be set from it below.
  const std::string url = tracks_[sequence].URL;
  CurrentOrder = tracks_[sequence].Order;
  // Nothing to fade from, so the part starts at once at SequenceStart.
  if (Stopped) {
    PlayMusic(url, SequenceStart, 0);
  } else if (!PlayMusic(url, SequenceStart, SequenceFade)) {
    // The second part is the track already playing: fade it out, and when it has stopped
    // Update comes back here and starts it from the sequence's position.
    if (TGAudioState* state = MusicState()) state->FadeOut(SequenceFade);
    // Re-armed so that when the fading state stops, Update's call to Next takes this branch again.
    SequenceTrack = url;
  }
  Stopped = false;
}

// Unlike Next, Prev has no sequence case, so Enabled alone decides.
void TPlayList::Prev() {
  if (musicOff_ || !Enabled) return;
  Advance(-1);
}

void TPlayList::PlayTrack(const std::string& URL) {
  PlayTrackEx(URL, 1500, 0, false);
}

void TPlayList::PlayTrackEx(const std::string& URL, int32_t FadeTime, int32_t StartPos,
                            bool AllowRestart) {
  // Unknown and disallowed tracks are ignored. So is a request for the current track while it
  // plays and no restart is allowed.
  if (musicOff_) return;
  int32_t i = IndexOfTrack(URL);
  if (i < 0 || IsDisallowed(URL)) return;
  if (tracks_[i].Order == CurrentOrder && !AllowRestart && !Stopped) return;
  // A fresh shuffle changes what follows the chosen track; CurrentOrder then takes the track's new
  // order.
  if (shuffled_) Reshuffle();
  // A direct request drops any pending sequence.
  SequenceTrigger = 0;
  SequenceTrack.clear();
  CurrentOrder = tracks_[i].Order;
  if (Stopped) {
    StartQuietly(tracks_[i].URL, StartPos);
  } else if (!PlayMusic(tracks_[i].URL, static_cast<float>(StartPos) / 1000.0f, FadeTime) &&
             AllowRestart) {
    // The device refused, meaning the same track is playing, so it is silenced over 200 ms and
    // Update replays it once RestartDelay runs down. A StartPos of 3000 restarts at 3.0 s.
    if (TGAudioState* state = MusicState()) state->SlideVolume(0, kRestartSilence);
    RestartPosition = static_cast<float>(StartPos) / 1000.0f;
    RestartDelay = 0.2f;
  }
  Stopped = false;
}

// Restart is allowed, so even the track already playing starts again from StartPos.
void TPlayList::PlayExclusively(const std::string& URL, int32_t StartPos) {
  DisallowAllTracks(URL);
  PlayTrackEx(URL, 1500, StartPos, true);
}

// The first track plays now, and the second is left for Next. Its stop position becomes a trigger
// in seconds: 45500 gives 45.5 s, and Update forces the handover when the play position reaches
// it. With a trigger of 0 the second part waits until the first track stops.
void TPlayList::PlaySequence(const std::string& Track1URL, int32_t Track1StartPos,
                             int32_t Track1StopPos, int32_t Fade1Time, const std::string& Track2URL,
                             int32_t Track2StartPos, int32_t Fade2Time) {
  if (musicOff_) return;
  int32_t i = IndexOfTrack(Track1URL);
  if (i < 0) return;
  if (shuffled_) Reshuffle();
  CurrentOrder = tracks_[i].Order;
  const float start = static_cast<float>(Track1StartPos) / 1000.0f;
  if (Stopped) {
    PlayMusic(tracks_[i].URL, start, 0);
  } else if (!PlayMusic(tracks_[i].URL, start, Fade1Time)) {
    if (TGAudioState* state = MusicState()) state->SlideVolume(0, kRestartSilence);
    RestartPosition = start;
    RestartDelay = 0.2f;
  }
  Stopped = false;
  SequenceTrigger = static_cast<float>(Track1StopPos) / 1000.0f;
  SequenceTrack = Track2URL;
  SequenceStart = static_cast<float>(Track2StartPos) / 1000.0f;
  SequenceFade = Fade2Time;
}

// Clearing the trigger keeps Update from firing again. The cross-fade given here replaces the one
// PlaySequence stored.
void TPlayList::ForceSequence(int32_t CrossFadeTime) {
  if (SequenceTrack.empty()) return;
  SequenceTrigger = 0;
  SequenceFade = CrossFadeTime;
  Next();
}

// ---- the list

int32_t TPlayList::AddTrack(const std::string& URL) {
  // An existing track returns its index. A new track takes CurrentOrder, and every order at or
  // after it moves one later: with orders 1..3 and CurrentOrder 2, the old 2 and 3 become 3 and 4.
  int32_t i = IndexOfTrack(URL);
  if (i >= 0) return i;
  // An empty list would make the first track's order 0, which nothing ever plays.
  if (CurrentOrder <= 0) CurrentOrder = std::max<int32_t>(1, static_cast<int32_t>(tracks_.size()));
  for (TTrack& t : tracks_)
    if (t.Order >= CurrentOrder) ++t.Order;
  tracks_.push_back({NormalizeURL(URL), CurrentOrder});
  return static_cast<int32_t>(tracks_.size()) - 1;
}

void TPlayList::AllowTrack(const std::string& URL) {
  // lower_bound only finds the place, so SameText confirms the match. At most one entry is
  // removed, since the list holds no duplicates.
  auto it = std::lower_bound(disallowed_.begin(), disallowed_.end(), URL, LessText);
  if (it != disallowed_.end() && SameText(*it, URL)) disallowed_.erase(it);
}

void TPlayList::DisallowTrack(const std::string& URL) {
  auto it = std::lower_bound(disallowed_.begin(), disallowed_.end(), URL, LessText);
  // Inserting at the sorted place only when absent keeps the list sorted and free of duplicates.
  if (it == disallowed_.end() || !SameText(*it, URL)) disallowed_.insert(it, URL);
  int32_t current = IndexOfOrder(CurrentOrder);
  // If the current track has just been disallowed, Next moves away from it, with the same sequence
  // and Enabled rules Next always applies.
  if (current >= 0 && IsDisallowed(tracks_[current].URL)) Next();
}

// Rebuilds the list from the tracks, sorts it and drops SameText duplicates. An AllowedTrack that
// is not in the list leaves every track disallowed.
void TPlayList::DisallowAllTracks(const std::string& AllowedTrack) {
  disallowed_.clear();
  for (const TTrack& t : tracks_)
    if (!SameText(t.URL, AllowedTrack)) disallowed_.push_back(t.URL);
  std::sort(disallowed_.begin(), disallowed_.end(), LessText);
  disallowed_.erase(
      std::unique(disallowed_.begin(), disallowed_.end(),
                  [](const std::string& a, const std::string& b) { return SameText(a, b); }),
      disallowed_.end());
}

void TPlayList::ClearDisallowedList() {
  disallowed_.clear();
}

void TPlayList::SetVolume(int32_t Value, int32_t FadeTime) {
  // 150 becomes 100 and -5 becomes 0. The stored value also sets the volume of every later
  // PlayMusic call.
  volume_ = std::clamp(Value, 0, 100);
  if (TGAudioState* state = MusicState()) state->SlideVolume(volume_, FadeTime);
}

// ---- every frame

void TPlayList::Update(float Interval) {
  // The checks run in this order: a stopped state first, then a pending restart, then the sequence
  // trigger.
  if (musicOff_ || Stopped) return;
  TGAudioState* state = MusicState();
  if (!state) return;
  // The track has ended or faded out. The device's music is released, and Next plays the pending
  // sequence part or advances.
  if (state->IsStopped()) {
    device_->StopMusic();
    Next();
    return;
  }
  // Counts down in seconds, and the 0.001 margin absorbs float rounding. 0.2 s at 0.016 s a frame
  // fires on the 13th frame.
  if (RestartDelay > 0.001f) {
    RestartDelay -= Interval;
    if (RestartDelay <= 0.001f) {
      // Replays from the stored position and brings the volume back within 50 ms.
      state->Play(RestartPosition);
      state->SlideVolume(volume_, 50);
    }
  }
  // Both sides are in seconds; a trigger of 0 or below never fires.
  if (SequenceTrigger > 0 && state->GetPosition() >= SequenceTrigger) ForceSequence(SequenceFade);
}

// ---- saving

TGXMLNode* TPlayList::SaveToXML() const {
  auto* node = new TGXMLNode("PlayList");
  // Stores the order playing, not a list index.
  node->SetInt("CurrentItem", CurrentOrder);
  node->SetBool("Shuffled", shuffled_);
  node->SetBool("Stopped", Stopped);
  node->SetBool("Enabled", Enabled);
  node->SetInt("Volume", volume_);
  for (const TTrack& t : tracks_) {
    auto* track = node->AddChild(new TGXMLNode("Track"));
    track->SetText("URL", t.URL);
    track->SetInt("Order", t.Order);
  }
  for (const std::string& url : disallowed_)
    node->AddChild(new TGXMLNode("DisallowedTrack"))->SetText("URL", url);
  return node;
}

void TPlayList::LoadFromXML(const TGXMLNode& XML) {
  // The saved track list replaces the scanned one entirely.
  tracks_.clear();
  disallowed_.clear();
  // Each default is the present value, so a missing key leaves that setting as it was.
  CurrentOrder = XML.GetInt("CurrentItem", CurrentOrder);
  shuffled_ = XML.GetBool("Shuffled", shuffled_);
  Stopped = XML.GetBool("Stopped", Stopped);
  Enabled = XML.GetBool("Enabled", Enabled);
  volume_ = std::clamp(XML.GetInt("Volume", volume_), 0, 100);
  // A track without an "Order" gets whatever GetInt returns when the key is missing.
  for (TGXMLNode* t : XML.Children("Track"))
    tracks_.push_back({NormalizeURL(t->GetText("URL")), t->GetInt("Order")});
  for (TGXMLNode* d : XML.Children("DisallowedTrack")) {
    std::string url = d->GetText("URL");
    // Inserted sorted and without duplicates, whatever order the file lists them in.
    auto it = std::lower_bound(disallowed_.begin(), disallowed_.end(), url, LessText);
    if (it == disallowed_.end() || !SameText(*it, url)) disallowed_.insert(it, url);
  }
  LoadTracks();
  // A saved playing state restarts the current track from its beginning, not from where it was.
  if (!Stopped && !musicOff_) {
    int32_t i = IndexOfOrder(CurrentOrder);
    if (i >= 0) StartQuietly(tracks_[i].URL, 0);
  }
}
