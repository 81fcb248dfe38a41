/*
 * Exercises the engine's virtual file system in its two kinds, a folder on disk and a single-file
 * archive, against the small tree that MakeTree writes. Paths may use backslashes or slashes in
 * any letter case, and they resolve to each name as it is stored; a path that climbs above the
 * root is refused. ListFiles must return the same sorted, breadth-first list from both kinds.
 * Usage statistics count each open under the stored name and are written to a ".statdb" file
 * beside the root when the file system is destroyed. The next EnableStatistics on the same root
 * reads them back.
 */
#include "engine/fs/file_system.h"
#include "support/error_message.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/fs/usage_statistics.h"
#include "support/temp_dir.h"

namespace {

// Opens the path for reading and returns the whole contents, so a failed resolve or open reaches
// the test as whatever OpenStream throws.
std::string ReadAll(TGFileSystem& fs, std::string_view path) {
  return fs.OpenStream(path, fmOpenRead)->ReadToEnd();
}

// The same small tree, on disk and in an archive.
void MakeTree(const std::string& root) {
  // Mixed case in the folder and file names (Gfx, cfg, A.png beside b.png) lets the tests check
  // both lookup without regard to case and the order of listings.
  ForceFolders(root + "/Gfx/Sub");
  ForceFolders(root + "/cfg");
  SaveStringToFile(root + "/Gfx/b.png", "b");
  SaveStringToFile(root + "/Gfx/A.png", "a");
  SaveStringToFile(root + "/Gfx/Sub/c.png", "c");
  SaveStringToFile(root + "/cfg/Game.cfg", "cfg");
  SaveStringToFile(root + "/top.txt", "top");
}

TEST(FileSystemTest, NativeResolvesWithoutRegardToCase) {
  TempDir dir;
  MakeTree(dir / "res");
  TGNativeFileSystem fs(nullptr, dir / "res");
  EXPECT_EQ(fs.GetRoot(), dir / "res");
  // An empty path resolves to the root itself.
  EXPECT_EQ(fs.ResolvePath(""), dir / "res");
  // Each component is matched without regard to case against what is on disk, and the result uses
  // the stored spelling, so "gfx\\SUB\\C.PNG" becomes ".../Gfx/Sub/c.png".
  EXPECT_EQ(fs.ResolvePath("gfx\\SUB\\C.PNG"), dir / "res/Gfx/Sub/c.png");
  // A leading backslash and forward slashes give the same result as the plain form.
  EXPECT_EQ(fs.ResolvePath("\\gfx\\a.png"), fs.ResolvePath("GFX/A.png"));
  EXPECT_EQ(ReadAll(fs, "CFG\\game.CFG"), "cfg");
  EXPECT_TRUE(fs.DirectoryExists("gfx\\sub"));
  EXPECT_FALSE(fs.FileExists("gfx\\none.png"));
  // A missing file reports age -1 instead of throwing.
  EXPECT_EQ(fs.FileAge("gfx\\none.png"), -1);
  EXPECT_NE(fs.FileAge("top.txt"), -1);
  // The two ".." steps from gfx climb one level above the root, so the open is refused with a
  // message that names both the path and the root.
  EXPECT_EQ(ErrorMessage([&] { fs.OpenStream("gfx\\..\\..\\secret.txt", fmOpenRead); }),
            "Path \"gfx\\..\\..\\secret.txt\" leads outside the folder \"" + dir / "res" + "\"");
  // New names join the index, so they resolve in any case too.
  EXPECT_TRUE(fs.ForceDirectories("gfx\\New"));
  // Only the folder exists at this point. The file is created through a path in a different case,
  // and each stored name keeps the case used when it was first made (New, Made.txt).
  fs.OpenStream("GFX\\NEW\\Made.txt", fmCreate)->WriteString("m");
  EXPECT_EQ(fs.ResolvePath("gfx\\new\\made.TXT"), dir / "res/Gfx/New/Made.txt");
}

TEST(FileSystemTest, NativeCreatesDeletesAndRefusesDeleteTree) {
  TempDir dir;
  MakeTree(dir / "res");
  TGNativeFileSystem fs(nullptr, dir / "res");
  // Both levels are created in one call.
  EXPECT_TRUE(fs.ForceDirectories("Saves\\Slot1"));
  fs.OpenStream("saves\\slot1\\Game.xml", fmCreate)->WriteString("saved");
  EXPECT_EQ(ReadAll(fs, "SAVES\\SLOT1\\game.XML"), "saved");
  // The file written through a lower-case path lands on disk under the stored spelling of its
  // folders.
  EXPECT_TRUE(FileExists(dir / "res/Saves/Slot1/Game.xml"));
  EXPECT_TRUE(fs.DeleteFile("saves\\slot1\\game.xml"));
  EXPECT_TRUE(fs.RemoveDir("SAVES\\SLOT1"));
  // RemoveDir returns false on a folder that still holds files; it does not throw.
  EXPECT_FALSE(fs.RemoveDir("gfx"));
  // The native kind does not support DeleteTree, although the archive kind below does.
  EXPECT_EQ(ErrorMessage([&] { fs.DeleteTree("gfx"); }), "Not implemented");
  EXPECT_THROW(fs.OpenStream("missing.txt", fmOpenRead), EGFileOpenError);
  EXPECT_EQ(ErrorMessage([&] {
              // The base class answers every query by throwing, so only derived kinds can be used.
              TGFileSystem base;
              base.FileExists("x");
            }),
            "Not implemented");
}

TEST(FileSystemTest, ListFilesIsSortedAndBreadthFirstInBothKinds) {
  TempDir dir;
  MakeTree(dir / "res");
  SaveStringToFile(dir / "res/.hidden", "h");
  TGNativeFileSystem native(nullptr, dir / "res");
  // The files of a folder come before its subfolders, and names sort without regard to case: cfg
  // before Gfx, and A.png before b.png. Hidden names are left out by default.
  const std::vector<std::string> expected = {"top.txt", "cfg\\Game.cfg", "Gfx\\A.png", "Gfx\\b.png",
                                             "Gfx\\Sub\\c.png"};
  std::vector<std::string> list;
  ListFiles(&native, list);
  EXPECT_EQ(list, expected);
  list.clear();
  ListFiles(&native, list, "", true);
  // With the fourth argument true, ".hidden" is listed, and it sorts first.
  EXPECT_EQ(list.front(), ".hidden");
  list.clear();
  // Listing below a folder keeps the caller's spelling of that folder in the prefix and the stored
  // spelling for the names below it.
  ListFiles(&native, list, "gfx");
  EXPECT_EQ(list, (std::vector<std::string>{"gfx\\A.png", "gfx\\b.png", "gfx\\Sub\\c.png"}));

  {
    TGSingleFileSystem packed(nullptr, false, fmCreate, dir / "res.sfs");
    // The archive is filled from the same disk tree, .hidden included, so that file is deleted to
    // make both listings equal. Closing the block closes the archive before it is reopened
    // read-only.
    packed.Archive().ImportFiles(dir / "res/*", "");
    EXPECT_TRUE(packed.DeleteFile(".hidden"));
  }
  TGSingleFileSystem archive(nullptr, false, fmOpenRead, dir / "res.sfs");
  list.clear();
  ListFiles(&archive, list);
  EXPECT_EQ(list, expected);
}

// Links to folders are followed only where they neither lead back into the tree nor go
// round in a cycle outside it, so listing a tree with such links ends, and lists each file
// once.
TEST(FileSystemTest, FolderLinksThatLoopAreNotFollowed) {
  TempDir dir;
  ForceFolders(dir / "res/gfx");
  ForceFolders(dir / "shared/Music");
  SaveStringToFile(dir / "res/gfx/a.png", "a");
  SaveStringToFile(dir / "shared/Music/Theme.ogg", "t");
  SaveStringToFile(dir / "shared/b.png", "b");
  auto link = [&](const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), (dir / at).c_str()), 0) << at;
  };
  link("..", "res/gfx/up");                          // back to the root
  link(".", "res/gfx/self");                         // onto its own folder
  link(dir / "res/gfx", "res/again");                // into the tree from outside it
  link(dir / "shared", "res/sfx");                   // out of the tree: followed
  link(dir / "shared", "shared/Music/loop");         // a cycle outside the tree
  link(dir / "res", "shared/home");                  // back into the tree from outside
  link(dir.Path(), "res/all");                       // round the whole tree
  link(dir / "res/gfx/a.png", "res/gfx/alias.png");  // a file: followed
  TGNativeFileSystem fs(nullptr, dir / "res");
  std::vector<std::string> list;
  // Of the eight links, only the one leading out of the tree (sfx) and the file link (alias.png)
  // are followed. Inside sfx, the loop back to shared and the link home into res are skipped, so
  // each file appears once.
  ListFiles(&fs, list);
  EXPECT_EQ(list, (std::vector<std::string>{"gfx\\a.png", "gfx\\alias.png", "sfx\\b.png",
                                            "sfx\\Music\\Theme.ogg"}));
  // Names below a followed link resolve without regard to case like any other.
  EXPECT_EQ(ReadAll(fs, "SFX\\music\\theme.OGG"), "t");
}

TEST(FileSystemTest, ArchiveFileSystemPathsAndModes) {
  TempDir dir;
  std::string path = dir / "p.plr";
  {
    // Creating a new archive makes its own path the root.
    TGSingleFileSystem fs(nullptr, true, fmCreate, path);
    EXPECT_EQ(fs.GetRoot(), path);
    EXPECT_EQ(fs.Archive().PageSize(), 1024);
    EXPECT_TRUE(fs.ForceDirectories("Locations"));
    fs.OpenStream("Locations\\L1.xml", fmCreate)->WriteString("state");
  }
  {
    TGSingleFileSystem fs(nullptr, true, fmOpenReadWrite, path);
    // The archive written when the previous block closed is reopened here for reading and writing.
    EXPECT_EQ(ReadAll(fs, "locations/l1.xml"), "state");  // no leading "\" needed
    EXPECT_EQ(ReadAll(fs, "\\Locations\\L1.xml"), "state");
    // DeleteTree returns true when it removed something and false when the folder is already gone.
    EXPECT_TRUE(fs.DeleteTree("locations"));
    EXPECT_FALSE(fs.DeleteTree("locations"));
  }
  {
    TGSingleFileSystem fs(nullptr, true, fmOpenRead, path);
    // After the delete the file is gone. The error shows the name normalised with a leading
    // backslash.
    EXPECT_EQ(ErrorMessage([&] { fs.OpenStream("Locations\\L1.xml", fmOpenRead); }),
              "TSFSUserFileStream.Create - unable to open file \"\\Locations\\L1.xml\"");
    EXPECT_FALSE(fs.FileExists("Locations\\L1.xml"));
    // The statistics file is created beside the archive path.
    fs.EnableStatistics();
  }
  EXPECT_TRUE(FileExists(path + ".statdb"));  // beside the archive, which stays as it was
}

TEST(UsageStatisticsTest, CountsSavesAndReports) {
  TempDir dir;
  MakeTree(dir / "res");
  std::string report = dir / "ResourcesUsage.txt";
  {
    TGNativeFileSystem fs(nullptr, dir / "res");
    fs.EnableStatistics();
    fs.EnableStatistics();  // one is enough
    ReadAll(fs, "gfx\\a.png");
    // Two spellings of one file add to a single count under its stored name, Gfx\\A.png.
    ReadAll(fs, "\\GFX/A.png");  // the same file, counted under one name
    ReadAll(fs, "top.txt");
    // Count accepts a name that does not exist in the tree.
    fs.Statistics()->Count("not\\listed.png");  // opened elsewhere, absent from the tree
    EXPECT_EQ(fs.Statistics()->CountOf("Gfx\\A.png"), 2);
    // The report lists the tree files that were never opened, in listing order, with CRLF line
    // ends.
    fs.WriteUnusedReport(report);
  }
  EXPECT_EQ(LoadStringFromFile(report),
            "Files that are not used:\r\n------------------------\r\ncfg\\Game.cfg\r\n"
            "Gfx\\b.png\r\nGfx\\Sub\\c.png\r\n\r\nTotal 3 of 6 files are not used\r\n");
  // Closing the block above destroyed fs, which wrote res.statdb beside the root folder.
  ASSERT_TRUE(FileExists(dir / "res.statdb"));
  TGNativeFileSystem again(nullptr, dir / "res");
  again.EnableStatistics();
  // Reloaded counts are looked up without regard to case.
  EXPECT_EQ(again.Statistics()->CountOf("gfx\\a.png"), 2);
  EXPECT_EQ(again.Statistics()->CountOf("not\\listed.png"), 1);
  // A file that was never opened counts 0.
  EXPECT_EQ(again.Statistics()->CountOf("cfg\\game.cfg"), 0);
}

TEST(UsageStatisticsTest, EncodingAndDamagedFile) {
  // Entries with a count of 0 are dropped when encoding, so three entries go in and two come out,
  // in their original order.
  std::string bytes = TGFSUsageStatistics::Encode({{"a.png", 1}, {"b.png", 0}, {"c.png", 300}});
  auto back = TGFSUsageStatistics::Decode(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1], (std::pair<std::string, int32_t>("c.png", 300)));
  TempDir dir;
  MakeTree(dir / "res");
  // Writing half of the encoded bytes leaves a damaged statistics file where EnableStatistics
  // reads.
  SaveStringToFile(dir / "res.statdb", bytes.substr(0, bytes.size() / 2));
  TGNativeFileSystem fs(nullptr, dir / "res");
  EXPECT_NE(ErrorMessage([&] { fs.EnableStatistics(); }).find("delete it to start counting afresh"),
            std::string::npos);
  // A failed load leaves statistics off instead of partly loaded.
  EXPECT_EQ(fs.Statistics(), nullptr);
}

}  // namespace
