/*
 * Works out where the program and its per-user data live. The program folder comes from
 * /proc/self/exe unless SetProgramFolder overrides it. TGAppInfo reads the names and version from
 * VersionInfo.xml in that folder. DataRoot is the data home joined with the sanitised company and
 * product names and the short version. Each folder accessor creates its folder again on every call
 * and throws when that fails.
 */
#include "engine/app/app_info.h"

#include <unistd.h>

#include <cstdlib>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/core/xml_node.h"

namespace {

std::string g_programFolder;

// Names from the version file become folder names: a separator or a dot-name there could
// put the data anywhere on disk.
std::string FolderName(std::string_view name) {
  // Empty, "." and ".." become "_", and slashes and backslashes become underscores, so "A/B" gives
  // "A_B".
  std::string_view t = Trim(name);
  if (t.empty() || t == "." || t == "..") return std::string(1, '_');
  std::string s(t);
  for (char& c : s)
    if (c == '/' || c == '\\') c = '_';
  return s;
}

std::string Forced(std::string path) {
  if (!ForceFolders(path))
    throw EngineErrorFmt("Cannot create the folder %s; make sure it is writable", path);
  return path;
}

// A missing or blank part counts as 0, so "" gives "0.00" and "3" gives "3.00".
int32_t VersionPart(const std::vector<std::string>& parts, size_t i) {
  if (i >= parts.size() || Trim(parts[i]).empty()) return 0;
  return ParseInt(parts[i]);
}

}  // namespace

std::string ProgramFolder() {
  // An empty override falls back to the executable's own folder; when the link cannot be read, the
  // current folder "." is used.
  if (!g_programFolder.empty()) return g_programFolder;
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  std::string folder = PathOf(exe);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "." : folder;
}

void SetProgramFolder(std::string folder) {
  g_programFolder = std::move(folder);
}

std::string ShortVersion(std::string_view productVersion) {
  std::vector<std::string> parts = SplitString(productVersion, '.');
  return Format("%d.%.2d", VersionPart(parts, 0), VersionPart(parts, 1));
}

std::string DataHome() {
  // The base directory rules: a relative $XDG_DATA_HOME is invalid and ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return JoinPath(home, ".local/share");
  char buf[4096];
  // The last fallback is the working directory, or "." when it cannot be read.
  return ::getcwd(buf, sizeof buf) ? buf : ".";
}

TGAppInfo::TGAppInfo() : ExePath(ProgramFolder()) {
  std::string file = JoinPath(ExePath, "VersionInfo.xml");
  if (!FileExists(file)) throw EngineErrorFmt("File %s not found", file);
  TGXMLNode node;
  node.LoadFromFile(file);
  CompanyName = node.GetText("CompanyName");
  ProductName = node.GetText("ProductName");
  ProductVersion = node.GetText("ProductVersion");
  // Creating DataRoot here means a data home that cannot be written makes construction throw.
  DataRoot = Forced(
      JoinPath(JoinPath(JoinPath(DataHome(), FolderName(CompanyName)), FolderName(ProductName)),
               ShortVersion(ProductVersion)));
}

std::string TGAppInfo::CacheFolder() const {
  return Forced(JoinPath(DataRoot, "Cache"));
}

std::string TGAppInfo::DataFolder() const {
  return Forced(JoinPath(DataRoot, PlaybackMode ? "PlaybackData" : "Data"));
}

std::string TGAppInfo::RecordingsFolder() const {
  return Forced(JoinPath(DataRoot, "Recordings"));
}

std::string TGAppInfo::TempFolder() const {
  return Forced(JoinPath(DataRoot, "Temp"));
}
