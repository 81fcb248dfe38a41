// Paths, folders and the debug log. Operating-system paths use "/"; the helpers that take
// engine paths accept "\" too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/text.h"

// The part of `name` up to and including its last "\" or "/" (searching from the end down to
// the second character); empty when there is none.
std::string PathOf(std::string_view name);
// The last component of a path ("a/b/c.txt" -> "c.txt").
std::string ExtractFileName(std::string_view name);
// The extension with its dot ("c.txt" -> ".txt"), empty when there is none.
std::string ExtractFileExt(std::string_view name);
std::string ChangeFileExt(std::string_view name, std::string_view ext);
// "\" turned into "/" for the operating system.
std::string ToNativePath(std::string_view path);
// Joins two operating-system path parts with one "/".
std::string JoinPath(std::string_view a, std::string_view b);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates a folder with every missing parent; false when that is not possible.
bool ForceFolders(const std::string& path);
// Deletes every file in `path`, recurses into every sub-folder, then removes `path`.
// Symbolic links are removed, never followed.
void DeleteFolderTree(const std::string& path);
// Bytes available to this user on the volume of `path`; -1 when it cannot be told.
int64_t FreeDiskSpace(const std::string& path);
// Files in the data folder are this user's own here, so nothing is changed; the two log
// lines for a missing or unwritable file stay, since callers read them when diagnosing.
void GrantAllPermissions(const std::string& file);

// The debug log: one line per call. By default lines go to stderr when the environment
// variable QUILL_LOG is set, and nowhere otherwise; SetLogSink redirects them (tests).
void Log(std::string_view text);
template <typename... Args>
void LogFmt(std::string_view format, const Args&... args) {
  Log(Format(format, args...));
}
using TGLogSink = std::function<void(std::string_view)>;
// Returns the previous sink; an empty sink restores the default.
TGLogSink SetLogSink(TGLogSink sink);
