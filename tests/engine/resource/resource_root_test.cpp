#include "engine/resource/resource_root.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"
#include "support/temp_dir.h"

namespace {

// What a location mounts: the game's rule first (an archive beside a folder of the same name
// wins), then the location as the tools are given it, a folder or an archive of any name.
TEST(ResourceRoot, MountsTheFolderOrArchiveALocationNames) {
  TempDir dir;
  ForceFolders(dir / "res");
  ForceFolders(dir / "folder.only");
  { TGSingleFileSystem made(nullptr, false, fmCreate, dir / "res.sfs"); }
  { TGSingleFileSystem made(nullptr, false, fmCreate, dir / "pack.dat"); }
  ForceFolders(dir / "solo");
  struct Case {
    std::string location, root;
  } cases[] = {
      {dir / "res.sfs", dir / "res.sfs"},   {dir / "res", dir / "res.sfs"},
      {dir / "solo.sfs", dir / "solo"},     {dir / "folder.only", dir / "folder.only"},
      {dir / "pack.dat", dir / "pack.dat"},
  };
  for (const Case& c : cases) {
    TGResourceLibrary library;
    library.NoCaching = library.NoPreloading = true;
    ASSERT_TRUE(MountResourceRoot(library, c.location)) << c.location;
    EXPECT_EQ(library.FileSystem()->GetRoot(), c.root) << c.location;
  }
  TGResourceLibrary library;
  EXPECT_FALSE(MountResourceRoot(library, dir / "missing"));
  EXPECT_EQ(library.FileSystem(), nullptr);
}

// A tool's own root is mounted as named, even beside the archive the game would prefer.
TEST(ResourceRoot, AToolsRootIsMountedAsNamed) {
  TempDir dir;
  ForceFolders(dir / "res");
  { TGSingleFileSystem made(nullptr, false, fmCreate, dir / "res.sfs"); }
  for (const std::string& path : {dir / "res", dir / "res.sfs"}) {
    TGResourceLibrary library;
    library.NoCaching = library.NoPreloading = true;
    ASSERT_TRUE(MountFolderOrArchive(library, path)) << path;
    EXPECT_EQ(library.FileSystem()->GetRoot(), path);
  }
  TGResourceLibrary library;
  EXPECT_FALSE(MountFolderOrArchive(library, dir / "res.dat"));
  EXPECT_EQ(library.FileSystem(), nullptr);
}

// A root the library refuses is freed, not leaked; usage statistics come with the root.
TEST(ResourceRoot, ARefusedRootIsFreed) {
  TempDir dir;
  ForceFolders(dir / "a");
  ForceFolders(dir / "b");
  TGResourceLibrary library;
  library.NoCaching = library.NoPreloading = true;
  ASSERT_TRUE(MountResourceRoot(library, dir / "a", true));
  EXPECT_NE(library.FileSystem()->Statistics(), nullptr);
  EXPECT_THROW(MountResourceRoot(library, dir / "b"), EGException);  // a second mount
  EXPECT_EQ(library.FileSystem()->GetRoot(), dir / "a");
}

}  // namespace
