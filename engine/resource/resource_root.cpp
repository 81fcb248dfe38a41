/*
 * Opens a resource root as a native folder or a single-file archive and hands it to the library's
 * Mount. MountResourceRoot tries several paths derived from one location, while
 * MountFolderOrArchive tries only the path given. Both pass through MountOwned, which releases
 * ownership into the library and, if Mount throws, deletes the file system only when the library
 * did not keep it.
 */
#include "engine/resource/resource_root.h"

#include <memory>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"

namespace {

// The library owns the file system once it has mounted it; one it refused is freed here.
void MountOwned(TGResourceLibrary& library, std::unique_ptr<TGFileSystem> fs,
                bool usageStatistics, TGAbstractStartupLog* log, int64_t requiredCacheSpace) {
  // Statistics are switched on before mounting, so files opened while Mount builds the cache and
  // preloads are counted too.
  if (usageStatistics) fs->EnableStatistics();
  TGFileSystem* root = fs.get();
  try {
    library.Mount(fs.release(), log, requiredCacheSpace);
  } catch (...) {
    // If the library's file system is the released pointer, Mount stored it before throwing and
    // the library owns it, so deleting it here as well would free it twice.
    if (library.FileSystem() != root) delete root;  // refused before the library took it
    throw;
  }
}

std::unique_ptr<TGFileSystem> OpenFolderOrArchive(const std::string& native) {
  if (DirectoryExists(native)) return std::make_unique<TGNativeFileSystem>(nullptr, native);
  if (FileExists(native))
    return std::make_unique<TGSingleFileSystem>(nullptr, false, fmOpenRead, native);
  return nullptr;
}

}  // namespace

bool MountResourceRoot(TGResourceLibrary& library, const std::string& location,
                       bool usageStatistics, TGAbstractStartupLog* log,
                       int64_t requiredCacheSpace) {
  // For example, "Data\Res.dat" gives base "Data\Res", so "Data\Res.sfs" is tried first, then the
  // folder "Data\Res", then "Data\Res.dat" itself.
  std::string base = ToNativePath(ChangeFileExt(location, ""));
  std::unique_ptr<TGFileSystem> fs;
  if (FileExists(base + ".sfs"))
    fs = std::make_unique<TGSingleFileSystem>(nullptr, false, fmOpenRead, base + ".sfs");
  else if (DirectoryExists(base))
    fs = std::make_unique<TGNativeFileSystem>(nullptr, base);
  else
    fs = OpenFolderOrArchive(ToNativePath(location));
  if (!fs) return false;
  MountOwned(library, std::move(fs), usageStatistics, log, requiredCacheSpace);
  return true;
}

bool MountFolderOrArchive(TGResourceLibrary& library, const std::string& path,
                          bool usageStatistics, TGAbstractStartupLog* log,
                          int64_t requiredCacheSpace) {
  std::unique_ptr<TGFileSystem> fs = OpenFolderOrArchive(ToNativePath(path));
  if (!fs) return false;
  MountOwned(library, std::move(fs), usageStatistics, log, requiredCacheSpace);
  return true;
}
