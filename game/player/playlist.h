// The game's background music: every ".ogg" of "sfx\Music", in a shuffled order, one after
// the other with cross-fades, skipping the tracks a level has disallowed. Level scripts reach
// it as the player's PlayList to play a particular track, a two-part sequence (an intro that
// hands over to a second part at a given position), or to keep the music to one track. Its
// state is saved in the profile as the "PlayList" element.
//
// Shuffling draws from a random generator of the playlist's own, so the music never moves
// the sequence that recordings replay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"

class TGAudio;
class TGAudioDevice;
class TGAudioState;
class TGResourceLibrary;

class TPlayList : public TGObject {
 public:
  struct TTrack {
    std::string URL;  // relative to "sfx": "Music\Theme.ogg"
    int32_t Order = 0;
  };

  // Fills the track list from the resource file system, sorted by URL, shuffles it and
  // preloads every track. Neither the library nor the device is owned. `musicOff` (the
  // "NoMusic" switch) keeps the playlist silent whatever is called.
  TPlayList(TGObject* owner, TGResourceLibrary* library, TGAudioDevice* device, bool musicOff);
  // The "NoMusic" developer switch.
  static bool NoMusicSwitch();
  // Fades the music out over 1.5 s.
  ~TPlayList() override;

  // Published to scripts.
  void Play();
  void Stop(int32_t FadeoutTime);
  void Next();
  void Prev();
  void PlayTrack(const std::string& URL);
  void PlayTrackEx(const std::string& URL, int32_t FadeTime, int32_t StartPos, bool AllowRestart);
  void PlayExclusively(const std::string& URL, int32_t StartPos);
  void PlaySequence(const std::string& Track1URL, int32_t Track1StartPos, int32_t Track1StopPos,
                    int32_t Fade1Time, const std::string& Track2URL, int32_t Track2StartPos,
                    int32_t Fade2Time);
  void ForceSequence(int32_t CrossFadeTime);
  // The track's index in the list, added (as the current place in the play order) when new.
  int32_t AddTrack(const std::string& URL);
  void AllowTrack(const std::string& URL);
  void DisallowTrack(const std::string& URL);
  void DisallowAllTracks(const std::string& AllowedTrack);
  void ClearDisallowedList();
  void SetVolume(int32_t Value, int32_t FadeTime);
  // Every frame, with the frame's time in seconds.
  void Update(float Interval);
  void LoadFromXML(const TGXMLNode& XML);
  // A new "PlayList" node the caller owns.
  TGXMLNode* SaveToXML() const;

  bool Shuffled() const { return shuffled_; }
  // True shuffles anew; false puts the tracks back in list order.
  void SetShuffled(bool value);
  bool Stopped = true;
  bool Enabled = true;
  int32_t Volume() const { return volume_; }

  bool MusicOff() const { return musicOff_; }
  const std::vector<TTrack>& Tracks() const { return tracks_; }
  const std::vector<std::string>& DisallowedTracks() const { return disallowed_; }
  int32_t CurrentOrder = 0;
  // The pending second part of a sequence and where the first hands over (seconds).
  float SequenceTrigger = 0;
  std::string SequenceTrack;
  float SequenceStart = 0;
  int32_t SequenceFade = 0;
  // A pending restart of the current track (seconds).
  float RestartDelay = 0;
  float RestartPosition = 0;
  // The playlist's own generator: seed := seed x 134775813 + 1, as the engine's.
  uint32_t RandomSeed = 0;

 private:
  int32_t IndexOfTrack(std::string_view url) const;
  int32_t IndexOfOrder(int32_t order) const;
  bool IsDisallowed(std::string_view url) const;
  int32_t RandomBelow(int32_t n);
  void Reshuffle();
  void Unshuffle();
  void LoadTracks();
  TGAudio* Audio(std::string_view url) const;
  TGAudioState* MusicState() const;
  bool PlayMusic(std::string_view url, float startSeconds, int32_t fadeMs);
  void StartQuietly(std::string_view url, int32_t startPosMs);
  // Step 3 of Next and its mirror in Prev: the next allowed track in `direction`.
  void Advance(int32_t direction);

  TGResourceLibrary* library_;
  TGAudioDevice* device_;
  bool musicOff_;
  bool shuffled_ = false;
  int32_t volume_ = 100;
  std::vector<TTrack> tracks_;
  // Sorted without regard to case; no duplicates.
  std::vector<std::string> disallowed_;
};
