/*
 * Tests path string helpers that accept both kinds of slash, then file system helpers inside a
 * TempDir: creating folders, removing a folder tree, free disk space, and GrantAllPermissions,
 * whose log lines are caught through SetLogSink. The last test checks that GrantAllPermissions
 * leaves a read-only file's mode as it was.
 */
#include "engine/core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/stream.h"
#include "support/temp_dir.h"

TEST(Files, PathHelpers) {
  struct Case {
    const char* name;
    const char* path;
    const char* file;
    const char* ext;
  } cases[] = {
      {"a\\b/c.txt", "a\\b/", "c.txt", ".txt"},
      {"c.txt", "", "c.txt", ".txt"},
      {"\\x", "", "x", ""},  // the search stops at the second character
      {"a\\b.d\\c", "a\\b.d\\", "c", ""},
  };
  // Either slash separates folders, and a dot inside a folder name is not taken as an extension.
  for (const Case& c : cases) {
    EXPECT_EQ(PathOf(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
  }
  EXPECT_EQ(ChangeFileExt("Resources.sfs", ".statdb"), "Resources.statdb");
  // The dot in dir.x belongs to a folder, so the extension is appended instead of replacing
  // anything.
  EXPECT_EQ(ChangeFileExt("dir.x/Resources", ".sfs"), "dir.x/Resources.sfs");
  EXPECT_EQ(ToNativePath("gfx\\ui\\a.png"), "gfx/ui/a.png");
  // Where both parts bring a slash, JoinPath keeps one.
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
}

TEST(Files, ForceFoldersAndDeleteFolderTree) {
  TempDir dir;
  std::string deep = dir / "x/y/z";
  ASSERT_TRUE(ForceFolders(deep));
  EXPECT_TRUE(ForceFolders(deep + "/"));  // already there
  SaveStringToFile(deep + "/f.txt", "1");
  SaveStringToFile(dir / "x/.hidden", "2");
  ::chmod((deep + "/f.txt").c_str(), 0444);
  // A link out of the tree must be removed, not followed.
  std::string outside = dir / "keep.txt";
  SaveStringToFile(outside, "keep");
  // The link points back at the temporary directory itself, so following it would also delete
  // keep.txt.
  ASSERT_EQ(::symlink(dir.Path().c_str(), (dir / "x/link").c_str()), 0);
  // The tree includes a read-only file and a hidden entry, and both go with it.
  DeleteFolderTree(dir / "x");
  EXPECT_FALSE(DirectoryExists(dir / "x"));
  EXPECT_TRUE(FileExists(outside));
  EXPECT_FALSE(ForceFolders(outside + "/sub"));  // a file stands in the way
}

TEST(Files, FreeDiskSpaceAndPermissionsLog) {
  TempDir dir;
  EXPECT_GT(FreeDiskSpace(dir.Path()), 0);
  // A path that does not exist yet still reports some free space.
  EXPECT_GT(FreeDiskSpace(dir / "not/yet/made"), 0);
  std::vector<std::string> lines;
  // SetLogSink returns the previous sink, which is put back below so later tests log as before.
  TGLogSink old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  GrantAllPermissions(dir / "none.plr");
  SaveStringToFile(dir / "p.plr", "x");
  ::chmod((dir / "p.plr").c_str(), 0444);
  GrantAllPermissions(dir / "p.plr");
  SetLogSink(old);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "GrantAllPermissions: file " + dir / "none.plr" + " does not exists.");
  if (::geteuid() != 0) {  // root may write anything
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "GrantAllPermissions: file " + dir / "p.plr" + " is not accessible for writing");
  }
  struct stat st {};
  ::stat((dir / "p.plr").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // never widened
}
