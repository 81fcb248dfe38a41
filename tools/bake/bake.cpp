/*
 * Runs the bake incrementally. Bake has every step plan its jobs and refuses any output planned
 * twice. It then runs each job whose stamp differs from the stored one or whose outputs are
 * missing; the stamp hashes the step's name and version, the job's name, settings and outputs, and
 * the size and modification time of each input. Stamps are saved after every finished job, so an
 * interrupted run keeps its progress. Files in the output folder that no job lists are then
 * deleted, and the folder is repacked into the archive when anything changed.
 */
#include "tools/bake/bake.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"

namespace {

// Lives in the state folder; each line is the 16-digit stamp, one space, then the job key.
constexpr const char* kStampsFile = "stamps.txt";
// The stamps file's key for the archive: the stamp of every output it was packed from.
constexpr const char* kArchiveKey = "*archive";

// Files below `dir`, relative to `base` and "/" separated. Names starting with "." (editor
// and version-control litter) are not content.
void ListTree(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
  // A folder that is missing or unreadable adds nothing and raises no error, so a missing output
  // folder lists as empty.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Names are gathered and the handle closed before recursing, so at most one directory handle is
  // open at a time.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name, rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is descended into; entries that vanish or
    // cannot be read are skipped.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListTree(path, rel, out);
    else if (S_ISREG(st.st_mode))
      out.push_back(rel);
  }
}

// Removes empty folders below `dir` (not `dir` itself).
void RemoveEmptyFolders(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    std::string path = dir + "/" + name;
    // lstat does not follow links, so a link to a folder is never descended into or removed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(path);
  }
  ::closedir(d);
  for (const std::string& f : folders) {
    // Children go first, so a chain of folders holding nothing else empties from the bottom up:
    // for a/b with b empty, b is removed, then a.
    RemoveEmptyFolders(f);
    ::rmdir(f.c_str());  // fails, harmlessly, while something is left inside
  }
}

// Only for names shown in messages; paths used on disk keep their "/" separators.
std::string Escaped(std::string_view relative) {
  std::string s(relative);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

}  // namespace

// FNV-1a's offset basis and prime: each byte is xored in, then multiplied. The two halves are each
// printed as 8 hex digits, giving the fixed 16 characters that LoadStamps relies on.
std::string HashText(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return Format("%.8x%.8x", uint32_t(h >> 32), uint32_t(h));
}

// The default sits beside the root, e.g. "build/res" gives "build/res.bake", so RemoveStale never
// sees the stamps file as a stale output.
TBaker::TBaker(TBakeOptions options) : options_(std::move(options)) {
  if (options_.StateDir.empty()) options_.StateDir = options_.OutDir + ".bake";
}

std::string TBaker::ContentPath(std::string_view relative) const {
  return JoinPath(options_.ContentDir, relative);
}

std::string TBaker::OutPath(std::string_view relative) const {
  return JoinPath(options_.OutDir, relative);
}

// Listed once and cached, so files added to the sources later in the same run are not seen.
const std::vector<std::string>& TBaker::ContentFiles() {
  if (!contentListed_) {
    ListTree(options_.ContentDir, {}, contentFiles_);
    std::sort(contentFiles_.begin(), contentFiles_.end());
    contentListed_ = true;
  }
  return contentFiles_;
}

void TBaker::Say(std::string_view line) {
  if (options_.Quiet) return;
  std::printf("quillbake: %.*s\n", int(line.size()), line.data());
  std::fflush(stdout);
}

// lastProgress_ is set to the job's start in Bake, so the first line appears only after half a
// second of work. A fraction of 0.374 prints as 37%.
void TBaker::Progress(double fraction) {
  auto now = std::chrono::steady_clock::now();
  if (now - lastProgress_ < std::chrono::milliseconds(500)) return;
  lastProgress_ = now;
  if (running_) Say(Format("  %s %d%%", running_->Name, int(std::clamp(fraction, 0.0, 1.0) * 100)));
}

void TBaker::WriteOutput(std::string_view relative, std::string_view bytes) {
  std::string path = OutPath(relative);
  if (!ForceFolders(PathOf(path)))
    throw EngineErrorFmt("Cannot create folder \"%s\"; check the permissions of the build folder",
                         PathOf(path));
  // Written beside the old file and renamed over it, so an interrupted bake never leaves a
  // half-written output that looks finished.
  SaveStringToFileSafely(path, bytes);
}

// Inputs are judged by size and nanosecond modification time, not by content. A missing input gets
// its own line, so its later appearance changes the stamp. Listing outputs makes a renamed output
// re-run the job.
std::string TBaker::Stamp(const TBakeStep& step, const TBakeJob& job) const {
  std::string material = Format("%s %d\n%s\n%s\n", step.Name, step.Version, job.Name, job.Settings);
  for (const std::string& out : job.Outputs) material += "> " + out + "\n";
  for (const std::string& in : job.Inputs) {
    struct stat st {};
    if (::stat(in.c_str(), &st) == 0)
      material += Format("< %s %d %d.%d\n", in, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                         int64_t(st.st_mtim.tv_nsec));
    else
      material += "< " + in + " missing\n";
  }
  return HashText(material);
}

bool TBaker::OutputsPresent(const TBakeJob& job) const {
  for (const std::string& out : job.Outputs)
    if (!FileExists(OutPath(out))) return false;
  return true;
}

void TBaker::LoadStamps() {
  stamps_.clear();
  std::string text;
  try {
    text = LoadStringFromFile(JoinPath(options_.StateDir, kStampsFile));
  } catch (const EGException&) {
    return;  // no stamps (or unreadable ones) only means everything is made again
  }
  // A line counts only if it holds a space at position 16 and a non-empty key after it; any other
  // line is ignored, and its job simply runs again.
  for (const std::string& line : SplitString(text, '\n'))
    if (line.size() > 17 && line[16] == ' ') stamps_[line.substr(17)] = line.substr(0, 16);
}

void TBaker::SaveStamps() const {
  std::string text;
  for (const auto& [key, stamp] : stamps_) text += stamp + " " + key + "\n";
  if (!ForceFolders(options_.StateDir))
    throw EngineErrorFmt("Cannot create folder \"%s\"", options_.StateDir);
  SaveStringToFileSafely(JoinPath(options_.StateDir, kStampsFile), text);
}

// `made` maps every planned output path; anything else under the root, including files put there
// by hand, is deleted. A failed unlink is neither reported nor counted.
int TBaker::RemoveStale(const std::map<std::string, std::string>& made) {
  std::vector<std::string> present;
  ListTree(options_.OutDir, {}, present);
  int removed = 0;
  for (const std::string& rel : present) {
    if (made.count(rel)) continue;
    if (::unlink(OutPath(rel).c_str()) == 0) {
      Say("removed " + Escaped(rel) + " (no source makes it any more)");
      ++removed;
    }
  }
  RemoveEmptyFolders(options_.OutDir);
  return removed;
}

TBakeSummary TBaker::Bake(const std::vector<TBakeStep>& steps) {
  if (!DirectoryExists(options_.ContentDir))
    throw EngineErrorFmt(
        "Content folder \"%s\" not found; run the baker from the project's top "
        "folder or pass --content",
        options_.ContentDir);
  if (!ForceFolders(options_.OutDir))
    throw EngineErrorFmt("Cannot create folder \"%s\"", options_.OutDir);
  // With Force nothing is loaded, so no key matches and every job runs.
  if (!options_.Force) LoadStamps();
  std::map<std::string, std::string> keep;  // stamps of every job planned this run
  std::map<std::string, std::string> made;  // output -> the step that makes it
  // Every step plans before anything runs, so a plan that makes one file twice costs
  // nothing.
  std::vector<std::vector<TBakeJob>> plans(steps.size());
  // Steps plan in list order, which lets the copy step, planned last, see everything earlier steps
  // claimed.
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].Plan(*this, plans[i]);
    for (const TBakeJob& job : plans[i])
      for (const std::string& out : job.Outputs) {
        auto [it, fresh] = made.emplace(out, steps[i].Name);
        if (!fresh)
          throw EngineErrorFmt(
              "\"%s\" is made twice, by the %s step and the %s step; remove "
              "one of its sources",
              Escaped(out), it->second, steps[i].Name);
      }
  }
  TBakeSummary summary;
  for (size_t i = 0; i < steps.size(); ++i) {
    const TBakeStep& step = steps[i];
    for (const TBakeJob& job : plans[i]) {
      // The key is prefixed with the step's name, so two steps may use the same job name.
      std::string key = std::string(step.Name) + ":" + job.Name;
      std::string stamp = Stamp(step, job);
      keep[key] = stamp;
      auto old = stamps_.find(key);
      if (old != stamps_.end() && old->second == stamp && OutputsPresent(job)) {
        ++summary.UpToDate;
        continue;
      }
      auto start = std::chrono::steady_clock::now();
      // Progress reads running_ to name the job. It points into `plans`, which does not change
      // while jobs run.
      running_ = &job;
      lastProgress_ = start;
      try {
        job.Run(*this, job);
      } catch (...) {
        running_ = nullptr;
        stamps_.erase(key);
        SaveStamps();
        throw;
      }
      running_ = nullptr;
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds >= 0.2)
        Say(Format("%s %s (%.1f s)", step.Name, Escaped(job.Name), seconds));
      else
        Say(Format("%s %s", step.Name, Escaped(job.Name)));
      stamps_[key] = stamp;
      ++summary.Made;
      // Saved after every job so that finished work survives an interrupted bake.
      SaveStamps();
    }
  }
  summary.Removed = RemoveStale(made);

  if (!options_.Archive.empty()) {
    std::string material;
    // keep is sorted, so the material comes out in a fixed order; the archive's own key is added
    // only below, so it never feeds its own hash.
    for (const auto& [key, stamp] : keep) material += stamp + key + "\n";
    std::string packStamp = HashText(material);
    auto old = stamps_.find(kArchiveKey);
    // Packs when any job ran, any file was removed, the archive is missing, or the set of job
    // stamps differs from the one it was last packed from.
    if (summary.Made || summary.Removed || !FileExists(options_.Archive) || old == stamps_.end() ||
        old->second != packStamp) {
      auto start = std::chrono::steady_clock::now();
      PackFolder(options_.OutDir, options_.Archive);
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      Say(Format("packed %s (%d files, %.1f s)", options_.Archive, int(made.size()), seconds));
      summary.Packed = true;
      keep[kArchiveKey] = packStamp;
    } else {
      keep[kArchiveKey] = old->second;
    }
  }
  // Swapping in keep drops the stamps of jobs that are no longer planned.
  stamps_ = std::move(keep);
  SaveStamps();
  return summary;
}

void PackFolder(const std::string& folder, const std::string& archive) {
  if (!ForceFolders(PathOf(archive)))
    throw EngineErrorFmt("Cannot create folder \"%s\"", PathOf(archive));
  // The archive is built under a temporary name and renamed over the old one, so a failure never
  // leaves a half-written archive at the real path.
  std::string temp = archive + ".tmp";
  try {
    { TSingleFileSystem::Create(temp)->ImportFiles(folder + "/*", ""); }
    if (::rename(temp.c_str(), archive.c_str()) != 0)
      throw EngineErrorFmt("Cannot replace \"%s\": %s", archive, std::strerror(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}
