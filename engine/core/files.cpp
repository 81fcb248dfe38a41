/*
 * Implements the path and log helpers on POSIX calls. The string helpers split and join names
 * without touching the disk, while existence tests, folder creation, tree deletion and free-space
 * queries go through stat, mkdir, opendir and statvfs. ForceFolders and FreeDiskSpace both climb
 * through parent folders with PathOf. Log hands each line to a function-local sink and falls back
 * to stderr only when QUILL_LOG is set.
 */
#include "engine/core/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A function-local static, so the sink is constructed on first use, whenever that comes.
TGLogSink& Sink() {
  static TGLogSink sink;
  return sink;
}

}  // namespace

std::string PathOf(std::string_view name) {
  // The loop stops at i == 2, so a separator at index 0 is never found: "/abc" gives "", while
  // "a/b" gives "a/".
  for (size_t i = name.size(); i >= 2; --i)
    if (name[i - 1] == '\\' || name[i - 1] == '/') return std::string(name.substr(0, i));
  return {};
}

std::string ExtractFileName(std::string_view name) {
  size_t p = name.find_last_of("\\/");
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

std::string ExtractFileExt(std::string_view name) {
  // Separators are searched too, so a dot in a folder name is not an extension: "a.b/c" gives "".
  size_t p = name.find_last_of(".\\/");
  if (p == std::string_view::npos || name[p] != '.') return {};
  return std::string(name.substr(p));
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  size_t p = name.find_last_of(".\\/");
  std::string base(p != std::string_view::npos && name[p] == '.' ? name.substr(0, p) : name);
  return base + std::string(ext);
}

std::string ToNativePath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string s(a);
  if (s.back() != '/') s += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  return s + std::string(b);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceFolders(const std::string& path) {
  std::string p = ToNativePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  std::string parent = PathOf(p);
  // Parents are created first by recursion; PathOf keeps the parent's trailing slash, which the
  // recursive call trims.
  if (!parent.empty() && parent != p && !ForceFolders(parent)) return false;
  // EEXIST still counts as success when the folder appeared in the meantime, but only if it really
  // is a folder.
  return ::mkdir(p.c_str(), 0755) == 0 || (errno == EEXIST && DirectoryExists(p));
}

void DeleteFolderTree(const std::string& path) {
  std::string root = ToNativePath(path);
  if (DIR* dir = ::opendir(root.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = JoinPath(root, name);
      struct stat st {};
      // lstat rather than stat, so a link to a folder is unlinked as a file and its target is left
      // untouched.
      if (::lstat(full.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        DeleteFolderTree(full);
      else
        ::unlink(full.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(root.c_str());
}

int64_t FreeDiskSpace(const std::string& path) {
  struct statvfs st {};
  std::string p = ToNativePath(path);
  // The folder may not exist yet: ask for the nearest one that does.
  while (::statvfs(p.c_str(), &st) != 0) {
    std::string parent = PathOf(p);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // A relative path runs out at an empty parent and gives -1; the current folder itself is never
    // asked.
    if (parent.empty() || parent == p) return -1;
    p = parent;
  }
  // f_bavail counts blocks available to unprivileged users in units of f_frsize; both are widened
  // so the product is taken in 64 bits.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

void GrantAllPermissions(const std::string& file) {
  std::string p = ToNativePath(file);
  if (!FileExists(p)) {
    LogFmt("GrantAllPermissions: file %s does not exists.", file);
    return;
  }
  // The file is only checked and logged; its permissions are never changed.
  if (::access(p.c_str(), W_OK) != 0)
    LogFmt("GrantAllPermissions: file %s is not accessible for writing", file);
}

void Log(std::string_view text) {
  // A set sink takes every line, even when QUILL_LOG is set.
  if (Sink()) {
    Sink()(text);
    return;
  }
  if (std::getenv("QUILL_LOG")) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
  }
}

TGLogSink SetLogSink(TGLogSink sink) {
  // The old sink is moved out before the new one is stored, so the caller gets it back for
  // restoring.
  TGLogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}
