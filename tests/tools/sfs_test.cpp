// The sfs program end to end: a real folder tree packed, listed, read, changed, extracted
// and checked, and the exit status and one-line message of each failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "fuzz/sfs_repair.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Result = TProgramRun;

// Runs the sfs program in `dir` through the shell. Callers single-quote archive paths so that the
// backslashes reach it intact.
Result Sfs(const std::string& args, const TempDir& dir) {
  return RunProgram(std::string(SFS_PROGRAM) + " " + args, dir);
}

// Every file and folder below `root` with its content (folders as "/").
std::map<std::string, std::string> Tree(const std::string& root) {
  // Keyed by path relative to `root` and ordered, so two trees compare equal regardless of the
  // order in which they were walked.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "/" : LoadStringFromFile(e.path().string());
  }
  return out;
}

// lamp.png's 70000 bytes follow i * 7919 % 251, values 0 to 250, so they span many 1024-byte
// pages. Café.txt tests a non-ASCII name, zero.loc an empty file, and loc/empty a folder that
// holds nothing.
void MakeTree(const std::string& root) {
  ForceFolders(root + "/gfx/items");
  ForceFolders(root + "/loc/empty");
  std::string noise(70000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 7919 % 251);
  SaveStringToFile(root + "/gfx/items/lamp.png", noise);
  SaveStringToFile(root + "/gfx/Café.txt", "latin-1 name");
  SaveStringToFile(root + "/loc/zero.loc", "");
  SaveStringToFile(root + "/Attributes.xml", "<Attributes/>");
}

TEST(SfsToolTest, PacksListsReadsAndExtractsARealTree) {
  TempDir dir;
  MakeTree(dir / "src");
  for (const char* compression : {"0", "2", "8"}) {
    SCOPED_TRACE(compression);
    std::string archive = dir / "res.sfs";
    // With 1024-byte pages and --ppe 4, an uncompressed lamp.png needs at least 69 pages.
    Result r = Sfs("pack " + dir / "src" + " " + archive +
                       " --page-size 1024 --ppe 4 --compression " + compression,
                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Sfs("ls " + archive, dir);
    // ls prints only files, each as its backslash path, a tab and its size, so loc/empty does not
    // appear here. Comparing the trees below still requires extract to recreate it.
    EXPECT_EQ(
        r.out,
        "Attributes.xml\t13\ngfx\\Café.txt\t12\ngfx\\items\\lamp.png\t70000\nloc\\zero.loc\t0\n");
    r = Sfs("cat " + archive + " 'gfx\\items\\lamp.png'", dir);
    EXPECT_EQ(r.out, LoadStringFromFile(dir / "src/gfx/items/lamp.png"));
    // A separate output folder for each compression level keeps one run's extraction apart from
    // the next.
    std::string out = dir / (std::string("out") + compression);
    ASSERT_EQ(Sfs("extract " + archive + " " + out, dir).status, 0);
    EXPECT_EQ(Tree(out), Tree(dir / "src"));
    r = Sfs("check " + archive, dir);
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

TEST(SfsToolTest, AddRemoveAndTheirFailures) {
  TempDir dir;
  std::string archive = dir / "p.sfs";
  SaveStringToFile(dir / "f.txt", "first");
  ASSERT_EQ(Sfs("create " + archive, dir).status, 0);
  ASSERT_EQ(
      Sfs("add " + archive + " " + dir / "f.txt" + " 'a\\b\\f.txt' --compression 1", dir).status,
      0);
  // The file was added under lowercase names and is read back in uppercase, so lookups ignore
  // case.
  EXPECT_EQ(Sfs("cat " + archive + " 'A\\B\\F.TXT'", dir).out, "first");
  SaveStringToFile(dir / "f.txt", "second");
  // Adding to a path that already exists replaces the content.
  ASSERT_EQ(Sfs("add " + archive + " " + dir / "f.txt" + " 'a\\b\\f.txt'", dir).status, 0);
  EXPECT_EQ(Sfs("cat " + archive + " 'a\\b\\f.txt'", dir).out, "second");

  // Removal refuses a folder that still holds entries; it succeeds once the file, then a\b, are
  // gone. ls lists files only, so it prints nothing afterwards.
  Result r = Sfs("rm " + archive + " a", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sfs: folder \"a\" is not empty; remove what it holds first\n");
  EXPECT_EQ(Sfs("rm " + archive + " 'a\\b\\f.txt'", dir).status, 0);
  EXPECT_EQ(Sfs("rm " + archive + " 'a\\b'", dir).status, 0);
  EXPECT_EQ(Sfs("ls " + archive, dir).out, "");
  r = Sfs("rm " + archive + " nothing", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sfs: no file or folder \"nothing\" in \"" + archive + "\"\n");
  // A failed create or pack leaves the old archive as it was, and no temporary file.
  std::string before = LoadStringFromFile(archive);
  // Compression 4 is refused with a message naming PPMd.
  r = Sfs("create " + archive + " --compression 4", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("PPMd"), std::string::npos);
  EXPECT_EQ(LoadStringFromFile(archive), before);
  ForceFolders(dir / "cases");
  SaveStringToFile(dir / "cases/Same.txt", "1");
  // Two names differing only in case would be one entry under case-blind lookups, so pack refuses
  // them.
  SaveStringToFile(dir / "cases/same.txt", "2");
  r = Sfs("pack " + dir / "cases" + " " + archive, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("differ only in case"), std::string::npos) << r.err;
  EXPECT_EQ(LoadStringFromFile(archive), before);
  EXPECT_FALSE(FileExists(archive + ".tmp"));
  r = Sfs("frobnicate", dir);
  EXPECT_EQ(r.status, 1);
  // The message must begin with this text and be exactly one line.
  EXPECT_EQ(r.err.find("sfs: unknown command 'frobnicate'"), 0u);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  r = Sfs("cat " + dir / "missing.sfs" + " x", dir);
  EXPECT_EQ(r.err, "sfs: File '" + dir / "missing.sfs" + "' not found\n");
}

TEST(SfsToolTest, CheckReportsEveryProblem) {
  TempDir dir;
  MakeTree(dir / "src");
  std::string archive = dir / "c.sfs";
  ASSERT_EQ(Sfs("pack " + dir / "src" + " " + archive + " --page-size 1024 --ppe 4", dir).status,
            0);
  std::string bytes = LoadStringFromFile(archive);
  // One byte of lamp.png's content, found by its bytes, then the header.
  size_t at = bytes.find(LoadStringFromFile(dir / "src/gfx/items/lamp.png").substr(5000, 32));
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 1;
  SaveStringToFile(archive, bytes);
  Result r = Sfs("check " + archive, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("has a bad checksum"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"gfx\\items\\lamp.png\": TSingleFileSystem.FileRead - can not load page"),
            std::string::npos)
      << r.out;
  // Flipping a header byte makes check report only the corrupted header, replacing all per-file
  // output.
  bytes[30] ^= 1;
  SaveStringToFile(archive, bytes);
  r = Sfs("check " + archive, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "File " + archive + " has corrupted header.\n");
}

// One damaged file costs that file alone: the rest lists, reads and changes as before, the
// check names it, and it can be removed.
TEST(SfsToolTest, OneDamagedFileLeavesTheRestUsable) {
  TempDir dir;
  MakeTree(dir / "src");
  std::string archive = dir / "d.sfs";
  ASSERT_EQ(Sfs("pack " + dir / "src" + " " + archive + " --page-size 1024 --ppe 4", dir).status,
            0);
  // lamp.png's first map page, found through its directory record.
  std::string bytes = LoadStringFromFile(archive);
  // The record for lamp.png starts 224 bytes before its NUL-terminated name. The 32-bit value at
  // that start is read as the first map page's index; times the 1024-byte page size, plus 100, it
  // gives a byte inside that page.
  size_t record = bytes.find(std::string("lamp.png") + '\0') - 224;
  bytes[size_t(sfs_repair::Get32(bytes, record)) * 1024 + 100] ^= 1;
  SaveStringToFile(archive, bytes);
  const std::string lamp = "'gfx\\items\\lamp.png'";

  // ls still lists every file, marks lamp.png as damaged, exits 1 and prints a one-line summary on
  // stderr.
  Result r = Sfs("ls " + archive, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      "Attributes.xml\t13\ngfx\\Café.txt\t12\ngfx\\items\\lamp.png\tdamaged\nloc\\zero.loc\t0\n");
  EXPECT_EQ(r.err, "sfs: 1 damaged file(s) in \"" + archive + "\"; sfs check says what is wrong\n");
  EXPECT_EQ(Sfs("cat " + archive + " 'gfx\\Café.txt'", dir).out, "latin-1 name");
  // Removing and adding still work on the damaged archive.
  EXPECT_EQ(Sfs("rm " + archive + " Attributes.xml", dir).status, 0);
  SaveStringToFile(dir / "new.txt", "new");
  EXPECT_EQ(Sfs("add " + archive + " " + dir / "new.txt" + " new.txt", dir).status, 0);
  EXPECT_EQ(Sfs("cat " + archive + " new.txt", dir).out, "new");
  r = Sfs("check " + archive, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"gfx\\items\\lamp.png\": TUserFilePageMapManager.GetMaps - Error on "
                       "reading map page."),
            std::string::npos)
      << r.out;
  // Reading the damaged file fails with the same map-page error that check printed.
  r = Sfs("cat " + archive + " " + lamp, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sfs: TUserFilePageMapManager.GetMaps - Error on reading map page.\n");
  // Once the damaged file is removed, ls succeeds again. Attributes.xml is gone and new.txt is
  // listed.
  EXPECT_EQ(Sfs("rm " + archive + " " + lamp, dir).status, 0);
  r = Sfs("ls " + archive, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "gfx\\Café.txt\t12\nloc\\zero.loc\t0\nnew.txt\t3\n");
}

}  // namespace
