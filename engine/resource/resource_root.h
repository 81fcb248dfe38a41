// The resource root: the folder or archive the resources come from, opened and mounted in
// one step by the game and by the tools alike.
#pragma once

#include <cstdint>
#include <string>

class TGResourceLibrary;
class TGAbstractStartupLog;

// Opens the resource root at `location` and mounts it in `library`, which owns it from then
// on. An archive wins over a folder of the same name: the location with its extension
// replaced by ".sfs" is tried first as an archive, then without its extension as a folder,
// then as given, as a folder or an archive. False when none of them exists; a root that
// exists but does not open or mount is an error. `usageStatistics` counts every file opened.
bool MountResourceRoot(TGResourceLibrary& library, const std::string& location,
                       bool usageStatistics = false, TGAbstractStartupLog* log = nullptr,
                       int64_t requiredCacheSpace = 0);

// Mounts exactly the folder or archive at `path`, for a tool that was given its root or
// found it beside the file it works on: nothing else is tried in its place. False when
// nothing is there; otherwise as MountResourceRoot.
bool MountFolderOrArchive(TGResourceLibrary& library, const std::string& path,
                          bool usageStatistics = false, TGAbstractStartupLog* log = nullptr,
                          int64_t requiredCacheSpace = 0);
