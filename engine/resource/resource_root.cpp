#include "engine/resource/resource_root.h"

#include <memory>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"

bool MountResourceRoot(TGResourceLibrary& library, const std::string& location,
                       bool usageStatistics, TGAbstractStartupLog* log,
                       int64_t requiredCacheSpace) {
  std::string native = ToNativePath(location);
  std::string base = ToNativePath(ChangeFileExt(location, ""));
  std::unique_ptr<TGFileSystem> fs;
  if (FileExists(base + ".sfs"))
    fs = std::make_unique<TGSingleFileSystem>(nullptr, false, fmOpenRead, base + ".sfs");
  else if (DirectoryExists(base))
    fs = std::make_unique<TGNativeFileSystem>(nullptr, base);
  else if (DirectoryExists(native))
    fs = std::make_unique<TGNativeFileSystem>(nullptr, native);
  else if (FileExists(native))
    fs = std::make_unique<TGSingleFileSystem>(nullptr, false, fmOpenRead, native);
  else
    return false;
  if (usageStatistics) fs->EnableStatistics();
  TGFileSystem* root = fs.get();
  try {
    library.Mount(fs.release(), log, requiredCacheSpace);
  } catch (...) {
    if (library.FileSystem() != root) delete root;  // refused before the library took it
    throw;
  }
  return true;
}
