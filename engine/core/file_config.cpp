/*
 * Resolves a switch name to a path afresh on every call: the exact relative path first, then a
 * case-blind search of the working folder for "configs" and of that folder for "<name>.cnf".
 * Exists, both readers and WriteText all go through that resolution, so a file added, renamed or
 * removed is seen at the next call.
 */
#include "engine/core/file_config.h"

#include <dirent.h>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"

namespace {

// The entry of `folder` named `name` without regard to case ("" when there is none).
std::string FindEntry(const std::string& folder, std::string_view name) {
  std::string found;
  // An empty folder means the current working directory.
  if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      // An exact name ends the scan at once; otherwise the first case-blind match read is kept, so
      // "Configs" is used only while no entry named exactly "configs" turns up.
      if (e->d_name == name) {
        found = e->d_name;
        break;
      }
      if (found.empty() && SameText(e->d_name, name)) found = e->d_name;
    }
    ::closedir(dir);
  }
  return found;
}

// The switch file on disk, or "" when it does not exist.
std::string Resolve(std::string_view name) {
  std::string exact = TFileConfigManager::SwitchPath(name);
  if (FileExists(exact)) return exact;
  std::string folder = FindEntry("", "configs");
  if (folder.empty()) return {};
  std::string file = FindEntry(folder, std::string(name) + ".cnf");
  if (file.empty()) return {};
  std::string path = folder + "/" + file;
  return FileExists(path) ? path : std::string();
}

}  // namespace

std::string TFileConfigManager::SwitchPath(std::string_view name) {
  return Format("configs/%s.cnf", name);
}

bool TFileConfigManager::Exists(std::string_view name) const {
  return !Resolve(name).empty();
}

std::string TFileConfigManager::ReadText(std::string_view name) const {
  std::string path = Resolve(name);
  if (path.empty()) throw EngineErrorFmt("File %s not found", SwitchPath(name));
  return LoadStringFromFile(path);
}

std::string TFileConfigManager::ReadTextDefault(std::string_view name, std::string_view def) const {
  std::string path = Resolve(name);
  if (path.empty()) return std::string(def);
  try {
    return LoadStringFromFile(path);
  } catch (const EGException&) {
    return std::string(def);  // removed between the test and the read
  }
}

void TFileConfigManager::WriteText(std::string_view name, std::string_view text) const {
  std::string path = Resolve(name);
  // A file found under another letter case keeps its own name; only when none is found is the path
  // written as "configs/<name>.cnf".
  SaveStringToFile(path.empty() ? SwitchPath(name) : path, text);
}

std::string TFileConfigManager::StartLocation(const std::vector<std::string>& args) const {
  // The i + 1 < size bound keeps args[i + 1] in range, so a trailing "-startloc" with nothing
  // after it falls through to the switch file.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (LowerAscii(Trim(args[i])) == "-startloc") return args[i + 1];
  return std::string(Trim(ReadTextDefault("StartLoc", "01_Athens.loc")));
}
