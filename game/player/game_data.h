// The game data: every player profile on the machine, which one is selected, and what belongs
// to the installation rather than to a profile: the total running time and whether the
// one-time cliffhanger dialogue has been shown ("data.xml").
//
// Profiles are "ProfileNN.plr" archives in the "Profiles" folder of the data folder. A profile
// whose file cannot be read is moved aside as "ProfileNN.plr.damaged" (never deleted), logged
// and listed in Damaged so the menu can tell the player; the others still load. A "data.xml"
// that cannot be read counts as the defaults and is written anew.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"

class TFileConfigManager;
class TPlayer;

// The known profiles, owned.
class TPlayerCollection : public TGObject {
 public:
  using TGObject::TGObject;
  // The collection owns what is added.
  void Add(TPlayer* player);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TPlayer* Items(int32_t index) const { return items_.at(index); }
  int32_t IndexOf(const TPlayer* player) const;
  // Oldest creation first.
  void Sort();
  // The profile saved last, or -1 for an empty collection.
  int32_t LastPlayed() const;

 protected:
  void ChildLeft(TGObject* child, bool destroyed) override;

 private:
  std::vector<TPlayer*> items_;
};

struct TDamagedProfile {
  std::string Path;     // where the profile was
  std::string MovedTo;  // where it is now
  std::string Reason;
};

class TGameData : public TGObject {
 public:
  // `dataFolder` holds "data.xml" and the "Profiles" folder; it is created when missing.
  explicit TGameData(const std::string& dataFolder, TGObject* owner = nullptr);

  TFileConfigManager* ConfigManager;
  TPlayerCollection* Players;
  int32_t CurrentIndex = -1;
  uint32_t SavedApplicationTime = 0;
  uint32_t StartTick = 0;
  bool CliffhangerPlayed = false;
  bool NoPortalLogo = true;
  // Profiles moved aside by the last LoadProfiles.
  std::vector<TDamagedProfile> Damaged;
  // Whether the game screen exists (selecting and deleting profiles is refused then).
  std::function<bool()> GameScreenExists;
  // Shows the cliffhanger dialogue with its pictures (the menu window's).
  std::function<void(const std::string& pictures)> ShowCliffhanger;

  const std::string& DataFolder() const { return dataFolder_; }
  // The profile folder, created with its parents.
  std::string ProfilesFolder() const;
  // The first "ProfileNN.plr" (NN from 01) that does not exist yet.
  std::string NewProfileFileName() const;
  // Running time of every run so far, in milliseconds (modulo 2^32).
  uint32_t ApplicationTime() const;

  // "Player must be reselected first" when none is selected.
  TPlayer* CurrentPlayer() const;
  // A new profile with that name ("Player must have a name" for none), appended, not selected.
  TPlayer* AddPlayer(const std::string& name);
  // Deletes the profile and its file; returns the previous CurrentIndex.
  int32_t DeletePlayer(int32_t index);
  void SelectPlayer(int32_t index);
  // Reads "data.xml" and every profile of the profile folder, oldest first.
  void ReadProfiles();
  // ReadProfiles; then makes an unnamed profile when there is none, and selects the one saved
  // last.
  void LoadProfiles();
  // Writes "data.xml" beside the old one and renames it over it.
  void SaveGameData();
  // Once per installation, after 55 minutes of play: the bonus character and the dialogue.
  void CheckCliffhanger();

  // The millisecond clock the application time counts by; tests may replace it.
  static void SetTickClock(std::function<uint32_t()> clock);
  static uint32_t Ticks();

 private:
  void ReadGameData();
  // Moves a profile that cannot be read aside and remembers why.
  void SetAside(const std::string& path, const std::string& reason);
  void CheckIndex(int32_t index) const;
  std::string dataFolder_;
};

// "data.xml": the "GameData" element's values; malformed input fails with an engine error.
struct TGameDataValues {
  uint32_t ApplicationTime = 0;
  bool CliffhangerPlayed = false;
};
TGameDataValues ParseGameData(std::string_view xml);
