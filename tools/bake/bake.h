// The content baker: turns the hand-written sources under content/ and the assets made in
// code (fonts, pictures, sounds) into the game's resource root, then packs that root into
// the resource archive.
//
// Baking is a list of steps (steps.cpp), one file per kind of asset. A step plans jobs; a
// job names the files it reads, the settings it depends on and the files it writes under
// the root. The baker runs a job only when the stamp of all that (with the step's version)
// differs from the one kept from the last run or one of its outputs is missing, so a second
// bake with nothing changed does nothing. Files in the root that no job made are removed:
// the root is the baker's alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TBaker;

struct TBakeJob {
  // What progress lines show; also the job's key among the stamps. Usually its output URL.
  std::string Name;
  // Operating-system paths of the files the job reads.
  std::vector<std::string> Inputs;
  // Anything else the result depends on (sizes, character sets), as text.
  std::string Settings;
  // Paths under the root, "/" separated, that the job writes.
  std::vector<std::string> Outputs;
  std::function<void(TBaker&, const TBakeJob&)> Run;
};

struct TBakeStep {
  const char* Name;
  // Raise it whenever the step would make different output from the same inputs, so every
  // earlier result of the step is made again.
  int Version;
  void (*Plan)(TBaker& baker, std::vector<TBakeJob>& jobs);
};

// The steps in the order they run (steps.cpp).
const std::vector<TBakeStep>& BakeSteps();

struct TBakeOptions {
  std::string ContentDir;  // the hand-written sources
  std::string OutDir;      // the resource root made from them
  std::string StateDir;    // stamps of the last run; default OutDir + ".bake"
  std::string Archive;     // the archive packed from OutDir; empty: none
  bool Force = false;      // make everything again
  bool Quiet = false;      // no progress lines
};

struct TBakeSummary {
  int Made = 0, UpToDate = 0, Removed = 0;
  bool Packed = false;
};

class TBaker {
 public:
  explicit TBaker(TBakeOptions options);

  // Runs `steps` (BakeSteps() by default), removes what no job made, packs the archive when
  // anything changed or it is missing. Errors are engine errors naming the file and what
  // to do; the stamps of jobs finished before an error are kept.
  TBakeSummary Bake(const std::vector<TBakeStep>& steps = BakeSteps());

  const TBakeOptions& Options() const { return options_; }
  // Operating-system paths of a file under the sources and under the root.
  std::string ContentPath(std::string_view relative) const;
  std::string OutPath(std::string_view relative) const;
  // Every file below the sources, relative and "/" separated, sorted.
  const std::vector<std::string>& ContentFiles();
  // Marks a source under content/ as read by a step rather than copied into the root as it
  // is. Steps claim their sources while planning; the copy step plans last.
  void Claim(std::string_view relative) { claimed_.emplace(relative); }
  bool Claimed(const std::string& relative) const { return claimed_.count(relative) > 0; }

  // Writes an output of the running job: to a temporary file first, renamed into place.
  void WriteOutput(std::string_view relative, std::string_view bytes);
  // A progress line for slow work inside a job, at most two a second (0..1).
  void Progress(double fraction);
  void Say(std::string_view line);

 private:
  std::string Stamp(const TBakeStep& step, const TBakeJob& job) const;
  bool OutputsPresent(const TBakeJob& job) const;
  void LoadStamps();
  void SaveStamps() const;
  int RemoveStale(const std::map<std::string, std::string>& made);
  void Pack();

  TBakeOptions options_;
  std::map<std::string, std::string> stamps_;  // job key -> stamp
  std::vector<std::string> contentFiles_;
  std::set<std::string> claimed_;
  bool contentListed_ = false;
  const TBakeJob* running_ = nullptr;
  std::chrono::steady_clock::time_point lastProgress_;
};

// The archive made from a folder: written beside `archive` and renamed over it once whole.
void PackFolder(const std::string& folder, const std::string& archive);

// FNV-1a, 64 bits, as 16 hex digits: the stamps' hash.
std::string HashText(std::string_view text);
