#include "engine/fs/archive.h"
#include "support/error_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/archive_stream.h"
#include "fuzz/sfs_repair.h"
#include "support/temp_dir.h"

namespace {

struct Params {
  int32_t pageSize, perExtent;
};
const Params kSmall{kSFSSmallPageSize, kSFSSmallPagesPerExtent};
const Params kLarge{kSFSPageSize, kSFSPagesPerExtent};

std::unique_ptr<TSingleFileSystem> Create(const std::string& path, Params p, uint8_t method = 0) {
  return TSingleFileSystem::Create(path, p.pageSize, p.perExtent, method);
}
std::unique_ptr<TSingleFileSystem> Open(const std::string& path, uint32_t mode = fmOpenRead) {
  return TSingleFileSystem::Open(path, mode);
}

void Put(TSingleFileSystem& a, const std::string& name, const std::string& data,
         uint8_t method = 0) {
  TSFSFileStream s(&a, method, {}, name, fmCreate);
  s.WriteString(data);
  s.Flush();
}
std::string Get(TSingleFileSystem& a, const std::string& name) {
  TSFSFileStream s(&a, 0, {}, name, fmOpenRead);
  return s.ReadToEnd();
}

// Bytes that compress well (text-like) or not at all.
std::string Data(size_t n, uint32_t seed, bool compressible) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = compressible ? char('a' + (i / 7 + rng() % 3) % 26) : char(rng());
  return s;
}

const uint8_t kMethods[] = {0, 1, 2, 5, 7, 8, 9};

TEST(ArchiveTest, NewArchiveIsOnePageAndFirstFileCreatesExtentZero) {
  TempDir dir;
  std::string path = dir / "new.sfs";
  Create(path, kLarge);
  std::string bytes = LoadStringFromFile(path);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes.substr(0, 8), "AASFSSGN");
  EXPECT_EQ(sfs_repair::Get32(bytes, 12), 0x40266666);
  EXPECT_EQ(sfs_repair::Get32(bytes, 48), 1);  // PageCount
  {
    auto a = Open(path, fmOpenReadWrite);
    Put(*a, "x.txt", "hello");
  }
  bytes = LoadStringFromFile(path);
  EXPECT_EQ(sfs_repair::Get32(bytes, 48), 9);  // one extent of 8 pages
  EXPECT_EQ(bytes.size(), 9u * 4096);
  EXPECT_EQ(bytes[4096 + 8], pkPFS);
  EXPECT_EQ(bytes[2 * 4096 + 8], pkGAM);
  EXPECT_EQ(bytes[3 * 4096 + 8], pkSGAM);
  // A bitmap page marks itself (and the GAM/SGAM pages) as used.
  EXPECT_EQ(uint8_t(bytes[4096 + 32]) & 0x07, 0);
}

TEST(ArchiveTest, RoundTripsEveryMethodAndBothPageSets) {
  TempDir dir;
  for (Params p : {kSmall, kLarge}) {
    int32_t payload = p.pageSize - kSFSPageHeaderSize;
    int32_t mapEntries = payload / 4;
    std::map<std::string, std::string> files = {
        {"empty.bin", ""},
        {"one-page.bin", Data(size_t(payload), 1, false)},
        {"gfx\\text.txt", Data(70000, 2, true)},
        {"gfx\\deep\\noise.bin", Data(3000, 3, false)},
    };
    // Stored, a file whose data pages need three map pages.
    std::string multiMap = Data(size_t(payload) * size_t(mapEntries * 2 + 5), 4, false);
    for (uint8_t method : kMethods) {
      SCOPED_TRACE(Format("page size %d, method %d", p.pageSize, method));
      std::string path = dir / Format("rt%d-%d.sfs", p.pageSize, method);
      {
        auto a = Create(path, p, method);
        for (auto& [name, data] : files) Put(*a, name, data);
        if (method == 0) Put(*a, "multi.bin", multiMap);
        // Two blocks for every compressing method.
        if (method != 0)
          Put(*a, "blocks.txt", Data(size_t(SFSMethodBlockSize(method)) + 999, 5, true));
        EXPECT_TRUE(a->ForceDirectories("empty\\folder"));
      }
      auto a = Open(path);
      EXPECT_EQ(a->DefaultCompression(), method);
      for (auto& [name, data] : files) {
        TSFSFileStream s(a.get(), 0, {}, name, fmOpenRead);
        EXPECT_EQ(s.Compressed(), method != 0) << name;
        EXPECT_EQ(s.ReadToEnd(), data) << name;
      }
      if (method == 0) {
        EXPECT_EQ(Get(*a, "MULTI.BIN"), multiMap);
      } else {
        EXPECT_EQ(Get(*a, "blocks.txt"), Data(size_t(SFSMethodBlockSize(method)) + 999, 5, true));
      }
      EXPECT_TRUE(a->DirectoryExists("\\Empty\\Folder"));
      EXPECT_TRUE(a->Check().empty());
    }
  }
}

// Built in memory and written at Flush: reads see every write before, the disk file stays
// empty until then, and the file written is a whole archive.
TEST(ArchiveTest, WriteBehindArchiveIsWrittenWholeAtFlush) {
  TempDir dir;
  std::string path = dir / "behind.sfs";
  TSFSOpenOptions options;
  options.Mode = fmCreate;
  options.PageSize = kSFSSmallPageSize;
  options.PagesPerExtent = kSFSSmallPagesPerExtent;
  options.WriteBehind = true;
  std::map<std::string, std::string> files = {
      {"plain.bin", Data(5000, 1, false)},
      {"loc\\packed.loc", Data(70000, 2, true)},
      {"empty.txt", ""},
  };
  {
    auto a = TSingleFileSystem::Open(path, options);
    for (auto& [name, data] : files) Put(*a, name, data, name == "plain.bin" ? 0 : 1);
    Put(*a, "gone.bin", Data(9000, 3, false));
    Put(*a, "plain.bin", files["plain.bin"] + "more");
    files["plain.bin"] += "more";
    EXPECT_TRUE(a->DeleteFile("gone.bin"));
    for (auto& [name, data] : files) EXPECT_EQ(Get(*a, name), data) << name;
    EXPECT_EQ(LoadStringFromFile(path).size(), 0u);
    // The bitmaps wait in memory for the flush; a check sees them as they stand.
    EXPECT_TRUE(a->Check().empty());
    a->Flush();
    EXPECT_EQ(LoadStringFromFile(path).size(), size_t(a->PageCount()) * kSFSSmallPageSize);
    Put(*a, "after.bin", "written on closing");
    files["after.bin"] = "written on closing";
  }
  auto a = Open(path);
  for (auto& [name, data] : files) EXPECT_EQ(Get(*a, name), data) << name;
  EXPECT_FALSE(a->FileExists("gone.bin"));
  EXPECT_TRUE(a->Check().empty());

  // The next archive written behind is built in the memory the last one let go, and holds
  // nothing of it.
  std::string next = dir / "next.sfs";
  {
    auto b = TSingleFileSystem::Open(next, options);
    Put(*b, "one.txt", "one");
    b->Flush();
    EXPECT_EQ(LoadStringFromFile(next).size(), size_t(b->PageCount()) * kSFSSmallPageSize);
  }
  auto b = Open(next);
  EXPECT_EQ(b->ListAllFiles().size(), 1u);
  EXPECT_EQ(Get(*b, "one.txt"), "one");
  EXPECT_TRUE(b->Check().empty());
}

// Finished under the name its file is then renamed to, an archive, written behind or page by
// page, reads as the file opened again there does, refuses writes under its new name, and
// writes nothing more when it is closed.
TEST(ArchiveTest, AFinishedArchiveReadsAsReopenedAndWritesNoMore) {
  for (bool behind : {true, false}) {
    SCOPED_TRACE(behind);
    TempDir dir;
    std::string temp = dir / "new.tmp", path = dir / "done.sfs";
    TSFSOpenOptions options;
    options.Mode = fmCreate;
    options.PageSize = kSFSSmallPageSize;
    options.PagesPerExtent = kSFSSmallPagesPerExtent;
    options.WriteBehind = behind;
    auto a = TSingleFileSystem::Open(temp, options);
    Put(*a, "loc\\packed.loc", Data(70000, 2, true), 1);
    Put(*a, "Brief.cfg", Data(3000, 1, false));
    Put(*a, "gone.bin", Data(9000, 3, false));
    EXPECT_TRUE(a->DeleteFile("gone.bin"));
    a->FinishWriting(path);
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
    std::string bytes = LoadStringFromFile(path);
    EXPECT_TRUE(a->ReadOnly());
    auto again = Open(path);
    EXPECT_EQ(a->ListAllFiles(), again->ListAllFiles());
    for (const auto& [name, id] : again->ListAllFiles())
      EXPECT_EQ(Get(*a, name), Get(*again, name)) << name;
    EXPECT_TRUE(a->Check().empty());
    EXPECT_EQ(ErrorMessage([&] { a->DeleteFile("Brief.cfg"); }),
              "TSingleFileSystem.DeleteFile - archive \"" + path + "\" is open read only.");
    a.reset();
    EXPECT_EQ(LoadStringFromFile(path), bytes);
  }
}

TEST(ArchiveTest, ReplaceDeleteAndFoldersSurviveReopen) {
  TempDir dir;
  std::string path = dir / "r.sfs";
  {
    auto a = Create(path, kSmall);
    Put(*a, "loc\\a.xml", Data(5000, 1, true));
    Put(*a, "loc\\b.xml", "b");
    Put(*a, "keep.txt", "keep");
  }
  {
    auto a = Open(path, fmOpenReadWrite);
    Put(*a, "LOC\\A.XML", "short now");  // replaces, whatever the case
    EXPECT_TRUE(a->DeleteFile("loc/b.xml"));
    EXPECT_FALSE(a->DeleteFile("loc\\b.xml"));
    EXPECT_FALSE(a->RemoveDir("loc"));  // not empty
    EXPECT_TRUE(a->ForceDirectories("x\\y"));
    EXPECT_TRUE(a->RemoveDir("x\\y"));
  }
  auto a = Open(path, fmOpenReadWrite);
  EXPECT_EQ(Get(*a, "loc\\a.xml"), "short now");
  EXPECT_FALSE(a->FileExists("loc\\b.xml"));
  EXPECT_TRUE(a->DirectoryExists("x"));
  EXPECT_FALSE(a->DirectoryExists("x\\y"));
  EXPECT_EQ(Get(*a, "keep.txt"), "keep");
  EXPECT_TRUE(a->DeleteTree("loc"));
  EXPECT_FALSE(a->DirectoryExists("loc"));
  EXPECT_TRUE(a->Check().empty());
  // Replacing reuses records and pages: the file does not grow.
  int32_t pages = a->PageCount();
  for (int i = 0; i < 20; ++i) {
    Put(*a, "p\\profile.xml", Data(3000, uint32_t(i), true));
    EXPECT_TRUE(a->DeleteTree("p"));
  }
  EXPECT_EQ(a->PageCount(), pages);
}

TEST(ArchiveTest, OpenFileCannotBeDeletedOrReplaced) {
  TempDir dir;
  auto a = Create(dir / "o.sfs", kSmall);
  Put(*a, "f.txt", "content");
  {
    TSFSFileStream s(a.get(), 0, {}, "f.txt", fmOpenRead);
    EXPECT_FALSE(a->DeleteFile("f.txt"));
    EXPECT_FALSE(a->DeleteTree(""));
    EXPECT_NE(ErrorMessage([&] { Put(*a, "f.txt", "x"); }).find("it is open"), std::string::npos);
  }
  EXPECT_EQ(Get(*a, "f.txt"), "content");
  EXPECT_TRUE(a->DeleteFile("f.txt"));
}

TEST(ArchiveTest, SearchMasksAndAttributes) {
  TempDir dir;
  auto a = Create(dir / "s.sfs", kSmall);
  for (const char* n : {"gfx\\b.png", "gfx\\A.png", "gfx\\c.jpg", "gfx\\sub\\d.png"})
    Put(*a, n, "x");
  EXPECT_EQ(a->SetFileAttributes("gfx\\c.jpg", faHidden | faArchive), 0);
  auto names = [&](const char* mask, int32_t attr) {
    std::string out;
    TSFSSearchRec r;
    for (int32_t e = a->FindFirst(mask, attr, r); e == 0; e = a->FindNext(r)) out += r.Name + ";";
    a->FindClose(r);
    return out;
  };
  EXPECT_EQ(names("gfx\\*.png", faAnyFile), "A.png;b.png;");
  EXPECT_EQ(names("\\gfx\\*", faArchive), "A.png;b.png;");  // no hidden file, no folder
  EXPECT_EQ(names("gfx/*.*", faAnyFile), "A.png;b.png;c.jpg;sub;");
  EXPECT_EQ(names("gfx\\?.JPG", faAnyFile), "c.jpg;");
  EXPECT_EQ(names("nothere\\*", faAnyFile), "");
  EXPECT_TRUE(MatchesMask("abc.txt", "a*c.*"));
  EXPECT_FALSE(MatchesMask("abc.txt", "a*d.*"));
}

TEST(ArchiveTest, NamesAreWindows1252AndCheckedOnTheWayIn) {
  TempDir dir;
  auto a = Create(dir / "n.sfs", kSmall);
  Put(*a, "Café\\Naïve.txt", "ok");
  EXPECT_EQ(Get(*a, "CAFÉ\\naïve.txt"), "ok");
  EXPECT_EQ(a->ListAllFiles().front().first, "Café\\Naïve.txt");
  EXPECT_NE(ErrorMessage([&] { Put(*a, "日本.txt", "x"); }).find("outside Windows-1252"),
            std::string::npos);
  EXPECT_NE(ErrorMessage([&] { Put(*a, "a\\..\\b.txt", "x"); }).find("invalid name"),
            std::string::npos);
  EXPECT_NE(ErrorMessage([&] { Put(*a, std::string(300, 'n'), "x"); }).find("longer than"),
            std::string::npos);
}

TEST(ArchiveTest, OpenErrorsAndReadOnlyMode) {
  TempDir dir;
  EXPECT_EQ(ErrorMessage([&] { Open(dir / "missing.sfs"); }),
            "File '" + (dir / "missing.sfs") + "' not found");
  EXPECT_EQ(ErrorMessage([&] {
              Create(dir / "p.sfs", {512, 8});
            }),
            "TPageFileManager.Create - page size should be >= 544bytes .");
  EXPECT_EQ(ErrorMessage([&] {
              Create(dir / "p.sfs", {4096, 0});
            }),
            "TPageFileManager.Create - extent page count should be >= 1 Page.");
  EXPECT_NE(ErrorMessage([&] { Create(dir / "p.sfs", kSmall, 3); }).find("PPMd"),
            std::string::npos);
  EXPECT_EQ(ErrorMessage([&] {
              std::string password(33, 'p');
              (void)TSingleFileSystem::Open(dir / "p.sfs",
                                            {.Mode = fmCreate, .Password = password});
            }),
            "Password length should be shorter then 32");
  std::string path = dir / "ro.sfs";
  Put(*Create(path, kSmall), "f.txt", "data");
  auto a = Open(path);
  EXPECT_EQ(ErrorMessage([&] { a->DeleteFile("f.txt"); }),
            "TSingleFileSystem.DeleteFile - archive \"" + path + "\" is open read only.");
  TSFSFileStream s(a.get(), 0, {}, "f.txt", fmOpenRead);
  EXPECT_EQ(ErrorMessage([&] { s.WriteString("x"); }),
            "TSFSFileStream.Write - file is in read only mode.");
  EXPECT_EQ(ErrorMessage([&] { s.SetSize(0); }),
            "TSFSFileStream.SetSize - file is in read only mode.");
  EXPECT_EQ(ErrorMessage([&] { TSFSFileStream(a.get(), 0, {}, "nope.txt", fmOpenRead); }),
            "TSFSUserFileStream.Create - unable to open file \"nope.txt\"");
}

// Records keep UTC file times; search records and FileAge give local DOS date-times. Known
// instants in a zone with summer time, both ways, and through an archive record.
TEST(ArchiveTest, FileTimesConvertToLocalDosDateTimes) {
  std::string savedZone = std::getenv("TZ") ? std::getenv("TZ") : "";
  bool hadZone = std::getenv("TZ") != nullptr;
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  struct Instant {
    int64_t fileTime;  // UTC
    uint32_t dos;      // local: UTC+1 in winter, UTC+2 in summer
  };
  const Instant instants[] = {
      {133497864000000000, 0x582F5800},  // 2024-01-15 10:00:00 UTC, 11:00:00 local
      {133655247580000000, 0x58EF7DBD},  // 2024-07-15 13:45:58 UTC, 15:45:58 local
      {119600028000000000, 0x00210000},  // 1979-12-31 23:00:00 UTC, 1980-01-01 00:00 local
  };
  for (const Instant& i : instants) {
    EXPECT_EQ(uint32_t(FileTimeToLocalDosDateTime(i.fileTime)), i.dos) << i.fileTime;
    EXPECT_EQ(LocalDosDateTimeToFileTime(int32_t(i.dos)), i.fileTime) << i.dos;
  }
  // DOS time counts two-second steps, and starts in 1980.
  EXPECT_EQ(uint32_t(FileTimeToLocalDosDateTime(133655247590000000)), 0x58EF7DBDu);
  EXPECT_EQ(FileTimeToLocalDosDateTime(119600027990000000), -1);  // 1979-12-31 23:59:59 local

  TempDir dir;
  auto a = Create(dir / "t.sfs", kSmall);
  Put(*a, "f.txt", "x");
  int32_t h = a->OpenFile("f.txt", fmOpenReadWrite);
  ASSERT_GE(h, 0);
  a->SetFileDate(h, int32_t(0x58EF7DBD));
  a->CloseFile(h);
  EXPECT_EQ(uint32_t(a->FileAge("f.txt")), 0x58EF7DBDu);
  TSFSSearchRec r;
  ASSERT_EQ(a->FindFirst("f.txt", faAnyFile, r), 0);
  EXPECT_EQ(r.LastWriteTime, 133655247580000000);
  EXPECT_EQ(uint32_t(r.Time), 0x58EF7DBDu);

  if (hadZone)
    ::setenv("TZ", savedZone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// With one page per extent the first extents hold nothing but bitmap pages; allocation must
// go on adding extents instead of failing.
TEST(ArchiveTest, SmallestPageParametersWork) {
  TempDir dir;
  std::string path = dir / "tiny.sfs";
  Put(*Create(path, {kSFSMinPageSize, 1}), "d\\f.bin", Data(5000, 3, false));
  auto a = Open(path);
  EXPECT_EQ(Get(*a, "d\\f.bin"), Data(5000, 3, false));
  EXPECT_TRUE(a->Check().empty());
}

TEST(ArchiveTest, ReopenFlagOpensAnExistingArchive) {
  TempDir dir;
  std::string path = dir / "re.sfs";
  Put(*Create(path, kSmall), "f.txt", "data");
  auto a = TSingleFileSystem::Open(path, {.Mode = fmCreate, .Reopen = true});
  EXPECT_EQ(a->PageSize(), 1024);
  EXPECT_EQ(Get(*a, "f.txt"), "data");
  EXPECT_FALSE(a->ReadOnly());
}

// Random operations checked against a model held in memory, with reopens along the way.
TEST(ArchiveTest, RandomOperationsMatchAModel) {
  TempDir dir;
  for (Params p : {kSmall, kLarge}) {
    SCOPED_TRACE(p.pageSize);
    std::string path = dir / Format("model%d.sfs", p.pageSize);
    std::mt19937 rng(20261212u + uint32_t(p.pageSize));
    std::map<std::string, std::string> model;
    const char* names[] = {"a.txt", "b.bin", "dir\\c.dat", "dir\\sub\\d", "e\\f.xml"};
    const uint8_t methods[] = {0, 0, 1, 7};
    int32_t payload = p.pageSize - kSFSPageHeaderSize;
    auto a = Create(path, p);
    for (int step = 0; step < 160; ++step) {
      std::string name = names[rng() % 5];
      auto sizePick = [&]() -> size_t {
        switch (rng() % 5) {
          case 0:
            return 0;
          case 1:
            return size_t(payload) * (1 + rng() % 3);
          case 2:
            return rng() % 200;
          default:
            return rng() % 60000;
        }
      };
      switch (rng() % 6) {
        case 0:
        case 1: {
          std::string data = Data(sizePick(), rng(), rng() % 2);
          Put(*a, name, data, methods[rng() % 4]);
          model[name] = data;
          break;
        }
        case 2: {  // overwrite or extend a range
          if (!model.count(name)) break;
          std::string& m = model[name];
          size_t at = rng() % (m.size() + 3000);
          std::string data = Data(rng() % 9000, rng(), rng() % 2);
          TSFSFileStream s(a.get(), 0, {}, name, fmOpenReadWrite);
          s.SetPosition(int64_t(at));
          s.WriteString(data);
          s.Flush();
          if (m.size() < at + data.size()) m.resize(at + data.size(), '\0');
          m.replace(at, data.size(), data);
          break;
        }
        case 3: {  // shrink or grow
          if (!model.count(name)) break;
          size_t size = sizePick();
          TSFSFileStream s(a.get(), 0, {}, name, fmOpenReadWrite);
          s.SetSize(int64_t(size));
          model[name].resize(size, '\0');
          break;
        }
        case 4:
          EXPECT_EQ(a->DeleteFile(name), model.erase(name) == 1);
          break;
        case 5:
          a.reset();
          a = Open(path, fmOpenReadWrite);
          break;
      }
      if (step % 40 == 39) {
        for (auto& [n, data] : model) ASSERT_EQ(Get(*a, n), data) << n << " at step " << step;
        ASSERT_EQ(a->Check(), std::vector<std::string>());
      }
    }
    a.reset();
    a = Open(path);
    EXPECT_EQ(a->ListAllFiles().size(), model.size());
    for (auto& [n, data] : model) EXPECT_EQ(Get(*a, n), data) << n;
    EXPECT_EQ(a->Check(), std::vector<std::string>());
  }
}

// An archive whose folders nest `depth` deep with one file at the bottom, as another writer
// could make it: ours refuses such depths, so the folders are made side by side and then
// chained by rewriting their parent links.
void MakeDeepArchive(const std::string& path, int32_t depth) {
  {
    auto a = Create(path, kLarge);
    for (int32_t i = 0; i < depth; ++i) a->ForceDirectories(Format("d%d", i));
    Put(*a, "bottom.txt", "deep down");
  }
  std::string b = LoadStringFromFile(path);
  const size_t page = size_t(kSFSPageSize);
  const int32_t perPage = (kSFSPageSize - kSFSPageHeaderSize) / kSFSRecordSize;
  std::vector<size_t> dirPages;
  for (int32_t p = sfs_repair::Get32(b, 40); p != -1; p = sfs_repair::Get32(b, size_t(p) * page))
    dirPages.push_back(size_t(p) * page);
  for (int32_t id = 1; id <= depth; ++id)
    sfs_repair::Put32(b, dirPages[size_t(id / perPage)] + 32 + size_t(id % perPage) * 512 + 40,
                      id - 1);
  sfs_repair::RepairArchive(b);
  SaveStringToFile(path, b);
}

TEST(ArchiveTest, DeepTreesAreRefusedWhenMadeAndSafeWhenRead) {
  TempDir dir;
  auto a = Create(dir / "cap.sfs", kSmall);
  std::string folders;
  for (int32_t i = 1; i < kSFSMaxDepth; ++i) folders += "f\\";
  Put(*a, folders + "x.txt", "at the limit");
  EXPECT_EQ(Get(*a, folders + "x.txt"), "at the limit");
  EXPECT_NE(ErrorMessage([&] {
              Put(*a, folders + "f\\x.txt", "x");
            }).find("is 257 levels deep; an archive holds at most 256 levels"),
            std::string::npos);
  EXPECT_NE(ErrorMessage([&] { a->ForceDirectories(folders + "f\\g"); }).find("levels deep"),
            std::string::npos);
  EXPECT_FALSE(a->DirectoryExists(folders + "f"));

  // Far deeper than the limit: every walk gets through, in one pass each.
  const int32_t depth = 15000;
  std::string path = dir / "deep.sfs";
  MakeDeepArchive(path, depth);
  std::string name;
  for (int32_t i = 0; i < depth; ++i) name += Format("d%d\\", i);
  name += "bottom.txt";
  {
    auto deep = Open(path);
    EXPECT_EQ(deep->ListAllFiles(), (std::vector<std::pair<std::string, int32_t>>{{name, depth}}));
    EXPECT_EQ(Get(*deep, name), "deep down");
    EXPECT_EQ(deep->Check(), std::vector<std::string>());
    // No disk takes a path that long: an error, not a crash.
    EXPECT_NE(ErrorMessage([&] { deep->ExportFiles("*", dir / "out"); }).find("too long"),
              std::string::npos);
  }
  auto deep = Open(path, fmOpenReadWrite);
  EXPECT_TRUE(deep->DeleteTree("d0"));
  EXPECT_TRUE(deep->ListAllFiles().empty());
  EXPECT_EQ(deep->Check(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------------------
// Corrupted inputs: every one gives its error and leaves the file as it was.

struct Image {
  std::string b;
  int32_t pageSize = 1024;
  size_t Page(int32_t p) const { return size_t(p) * size_t(pageSize); }
  int32_t I32(size_t at) const { return sfs_repair::Get32(b, at); }
  void Set(size_t at, int32_t v) { sfs_repair::Put32(b, at, v); }
  // Offset of the live directory record with this name.
  size_t Record(const std::string& name) const {
    for (int32_t p = 1; Page(p + 1) <= b.size(); ++p)
      if (b[Page(p) + 8] == pkDirectory)
        for (size_t r = 0; r + 512 <= size_t(pageSize - 32); r += 512) {
          size_t at = Page(p) + 32 + r;
          if (b.compare(at + 224, name.size() + 1, name.c_str(), name.size() + 1) == 0 &&
              b[at + 221] == 0)
            return at;
        }
    ADD_FAILURE() << "no record " << name;
    return 0;
  }
  size_t MapPage(const std::string& name) const { return Page(I32(Record(name))); }
};

// Damage to the header, the bitmaps or the directory pages refuses the archive; damage to
// one record or one file's pages costs that file alone, in either mode: the rest reads and
// stays writable, and the damaged file can be replaced or deleted.
TEST(ArchiveTest, CorruptedInputsGiveTheirErrorsAndChangeNothing) {
  TempDir dir;
  std::string good = dir / "good.sfs";
  // In this order, so d1, d2, f.txt, big.bin and z.txt are records 0 to 4.
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"d1\\d2\\f.txt", "small file"},
      {"big.bin", Data(300000, 7, false)},  // two map pages of 248 entries
      {"z.txt", Data(5000, 8, true)},
  };
  {
    auto a = Create(good, kSmall);
    for (auto& [name, data] : contents) Put(*a, name, data, name == "z.txt" ? 1 : 0);
  }
  Image base{LoadStringFromFile(good)};
  struct Case {
    const char* what;
    std::function<void(Image&)> corrupt;
    bool repair;
    std::string error;
    // The one file the damage costs; empty when the archive as a whole is refused.
    std::string lost = {};
  };
  const Case cases[] = {
      {"header byte", [](Image& m) { m.b[30] ^= 1; }, false, "has corrupted header."},
      {"signature", [](Image& m) { m.b[0] = 'X'; }, false,
       "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted."},
      {"short file", [](Image& m) { m.b.resize(100); }, false, "header is corrupted."},
      {"page size too small", [](Image& m) { m.Set(16, 100); }, true,
       "TPageFileManager.Create - page size should be >= 544bytes ."},
      {"page size huge", [](Image& m) { m.Set(16, 1 << 30); }, true, "page size should be <="},
      {"no pages per extent", [](Image& m) { m.Set(20, 0); }, true,
       "TPageFileManager.Create - extent page count should be >= 1 Page."},
      {"pages per extent huge", [](Image& m) { m.Set(20, 1 << 28); }, true,
       "extent page count should be <="},
      {"page count past the end", [](Image& m) { m.Set(48, m.I32(48) + 400); }, true,
       "is truncated"},
      {"directory items beyond its pages", [](Image& m) { m.Set(44, m.I32(44) + 5); }, true,
       "has corrupted header."},
      {"encrypted", [](Image& m) { m.b[224] = 1; }, true, "is encrypted"},
      {"PFS checksum", [](Image& m) { m.b[m.Page(1) + 40] ^= 4; }, false,
       "TFreeSpaceManager.LoadPFS - can not load page, pageNo = 1"},
      {"GAM kind", [](Image& m) { m.b[m.Page(2) + 8] = pkSGAM; }, true,
       "TFreeSpaceManager.LoadGAM - can not load page, pageNo = 2"},
      {"SGAM kind", [](Image& m) { m.b[m.Page(3) + 8] = pkGAM; }, true,
       "TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = 3"},
      {"directory starts at a bitmap", [](Image& m) { m.Set(40, 1); }, true,
       "TDIRManager.Load - can not load page, pageNo = 1"},
      {"directory chain cycle",
       [](Image& m) {
         size_t first = m.Page(m.I32(40));
         size_t second = m.Page(m.I32(first));
         m.Set(second, m.I32(40));
       },
       true, "TDIRManager.Load - can not load page"},
      {"unterminated name", [](Image& m) { std::memset(&m.b[m.Record("z.txt") + 224], 'n', 260); },
       true, "unterminated name", "z.txt"},
      {"name ..", [](Image& m) { std::memcpy(&m.b[m.Record("z.txt") + 224], "..", 3); }, true,
       "invalid name", "z.txt"},
      {"name with a slash", [](Image& m) { std::memcpy(&m.b[m.Record("z.txt") + 224], "a/b", 4); },
       true, "invalid name", "z.txt"},
      {"name with a backslash",
       [](Image& m) { std::memcpy(&m.b[m.Record("z.txt") + 224], "..\\x", 5); }, true,
       "invalid name", "z.txt"},
      {"parent out of range", [](Image& m) { m.Set(m.Record("z.txt") + 40, 999); }, true,
       "invalid parent", "z.txt"},
      {"parent is a file", [](Image& m) { m.Set(m.Record("d2") + 40, 4); },  // z.txt is record 4
       true, "its parent is not a folder", "d1\\d2\\f.txt"},
      {"parent cycle",
       [](Image& m) {
         // d1 is record 0 and d2 record 1; make d1 a child of d2.
         m.Set(m.Record("d1") + 40, 1);
       },
       true, "cycle", "d1\\d2\\f.txt"},
      {"huge file size", [](Image& m) { m.Set(m.Record("big.bin") + 8, 0x7FFFFFFF); }, true,
       "invalid size", "big.bin"},
      {"map page outside the file", [](Image& m) { m.Set(m.Record("big.bin"), 1 << 30); }, true,
       "invalid page map", "big.bin"},
      {"map page is a bitmap", [](Image& m) { m.Set(m.Record("big.bin"), 2); }, true,
       "TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo", "big.bin"},
      {"map page checksum", [](Image& m) { m.b[m.MapPage("big.bin") + 50] ^= 1; }, false,
       "TUserFilePageMapManager.GetMaps - Error on reading map page.", "big.bin"},
      {"map chain ends early", [](Image& m) { m.Set(m.MapPage("big.bin"), -1); }, true,
       "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.", "big.bin"},
      {"map chain loops", [](Image& m) { m.Set(m.MapPage("big.bin"), m.I32(m.Record("big.bin"))); },
       true, "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.", "big.bin"},
      {"data page is a bitmap", [](Image& m) { m.Set(m.MapPage("big.bin") + 32 + 8, 3); }, true,
       "Invalid data page No 3", "big.bin"},
      {"data page twice",
       [](Image& m) {
         size_t map = m.MapPage("big.bin");
         m.Set(map + 36, m.I32(map + 32));
       },
       true, "Invalid data page No", "big.bin"},
      {"data page checksum",
       [](Image& m) { m.b[m.Page(m.I32(m.MapPage("big.bin") + 32)) + 100] ^= 1; }, false,
       "TSingleFileSystem.FileRead - can not load page, pageNo = ", "big.bin"},
      {"data page kind",
       [](Image& m) { m.b[m.Page(m.I32(m.MapPage("big.bin") + 32)) + 8] = pkFileMap; }, true,
       "TSingleFileSystem.FileRead - can not load page, pageNo = ", "big.bin"},
      {"compressed block cut short", [](Image& m) { m.Set(m.Record("z.txt") + 4, 140); }, true,
       "truncated", "z.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image m = base;
    c.corrupt(m);
    if (c.repair) sfs_repair::RepairArchive(m.b);
    std::string path = dir / "bad.sfs";
    SaveStringToFile(path, m.b);
    if (c.lost.empty()) {
      for (uint32_t mode : {fmOpenRead, fmOpenReadWrite}) {
        std::string error = ErrorMessage([&] { Open(path, mode); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(LoadStringFromFile(path), m.b);
      }
      continue;
    }
    bool listed = false;
    for (uint32_t mode : {fmOpenRead, fmOpenReadWrite}) {
      auto a = Open(path, mode);
      std::vector<std::string> problems = a->Check();
      EXPECT_FALSE(problems.empty());
      // Damage to the file's own pages or fields leaves it listed and reading as its error;
      // damage to its name or place leaves it out, and the check says why.
      listed = a->FileExists(c.lost);
      std::string said = listed ? ErrorMessage([&] { Get(*a, c.lost); }) : "";
      for (const std::string& p : problems) said += "\n" + p;
      EXPECT_NE(said.find(c.error), std::string::npos) << said;
      for (auto& [name, data] : contents) {
        if (name != c.lost) {
          EXPECT_EQ(Get(*a, name), data) << name;
        }
      }
      a.reset();
      EXPECT_EQ(LoadStringFromFile(path), m.b);
    }
    {
      auto a = Open(path, fmOpenReadWrite);
      Put(*a, "new.txt", Data(3000, 9, false));
      if (listed) {
        Put(*a, c.lost, "replaced");
        EXPECT_EQ(Get(*a, c.lost), "replaced");
        EXPECT_TRUE(a->DeleteFile(c.lost));
      }
    }
    auto a = Open(path);
    EXPECT_EQ(Get(*a, "new.txt"), Data(3000, 9, false));
    for (auto& [name, data] : contents) {
      if (name != c.lost) {
        EXPECT_EQ(Get(*a, name), data) << name;
      }
    }
    if (!listed) continue;
    // Pages only the damaged map listed stay marked used: space lost, nothing overwritten.
    EXPECT_FALSE(a->FileExists(c.lost));
    for (const std::string& p : a->Check())
      EXPECT_NE(p.find("is marked used but belongs to nothing"), std::string::npos) << p;
  }
}

// Other writers count pages only up to the highest one handed out, so the last extent may
// be partly counted, and the file may end there. Such an archive reads as it is; writing
// makes the count and the file whole extents again.
TEST(ArchiveTest, PartlyCountedLastExtentIsReadAndCompletedByWriting) {
  TempDir dir;
  std::string path = dir / "partial.sfs";
  Put(*Create(path, kSmall), "f.txt", "ten bytes!");
  // Extent 0: bitmaps at 1-3 and the map page 4; extent 1: directory 5, data 6, free 7-8.
  std::string b = LoadStringFromFile(path);
  ASSERT_EQ(sfs_repair::Get32(b, 48), 9);
  sfs_repair::Put32(b, 48, 7);
  b.resize(7 * 1024);
  sfs_repair::RepairArchive(b);
  SaveStringToFile(path, b);
  {
    auto a = Open(path);
    EXPECT_EQ(a->PageCount(), 7);
    EXPECT_EQ(Get(*a, "f.txt"), "ten bytes!");
    EXPECT_EQ(a->Check(), std::vector<std::string>());
  }
  EXPECT_EQ(LoadStringFromFile(path), b);
  {
    auto a = Open(path, fmOpenReadWrite);
    EXPECT_EQ(a->PageCount(), 9);
    Put(*a, "g.bin", Data(1500, 1, false));  // two data pages and a map page: 7, 8 and one more
  }
  b = LoadStringFromFile(path);
  EXPECT_EQ(sfs_repair::Get32(b, 48), 13);
  EXPECT_EQ(b.size(), 13u * 1024);
  auto a = Open(path);
  EXPECT_EQ(Get(*a, "f.txt"), "ten bytes!");
  EXPECT_EQ(Get(*a, "g.bin"), Data(1500, 1, false));
  EXPECT_EQ(a->Check(), std::vector<std::string>());
}

TEST(ArchiveTest, Crc16PageChecksumsAreAccepted) {
  TempDir dir;
  std::string path = dir / "crc.sfs";
  Put(*Create(path, kSmall), "f.txt", "crc pages");
  std::string b = LoadStringFromFile(path);
  for (size_t at = 1024; at < b.size(); at += 1024) b[at + 10] = 1;
  sfs_repair::RepairArchive(b);
  SaveStringToFile(path, b);
  auto a = Open(path);
  EXPECT_EQ(Get(*a, "f.txt"), "crc pages");
}

// The folding CRC and XOR paths against the definitions, bit by bit, over every length
// and alignment near the block sizes where their code paths change.
TEST(ArchiveTest, ChecksumsMatchTheirDefinitions) {
  EXPECT_EQ(Crc16Arc("123456789", 9), 0xBB3D);
  std::string data = Data(4096, 9, false);
  auto crcBits = [](const char* p, size_t n) {
    uint16_t c = 0;
    for (size_t i = 0; i < n; ++i) {
      c ^= uint8_t(p[i]);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
    }
    return c;
  };
  auto xorWords = [](const char* p, size_t n) {
    uint32_t x = 0;
    for (size_t i = 0; i < n; i += 4) {
      uint32_t w = 0;
      for (size_t k = 0; k < 4 && i + k < n; ++k) w |= uint32_t(uint8_t(p[i + k])) << (8 * k);
      x ^= w;
    }
    return x;
  };
  for (size_t offset : {0, 1, 7}) {
    for (size_t n = 0; n < 300; ++n) {
      ASSERT_EQ(Crc16Arc(data.data() + offset, n), crcBits(data.data() + offset, n)) << n;
      ASSERT_EQ(XorChecksum(data.data() + offset, n), xorWords(data.data() + offset, n)) << n;
    }
    ASSERT_EQ(Crc16Arc(data.data() + offset, 4000), crcBits(data.data() + offset, 4000));
  }
  // A CRC continues across pieces.
  EXPECT_EQ(Crc16Arc(data.data() + 100, 3000, Crc16Arc(data.data(), 100)),
            crcBits(data.data(), 3100));
}

// A PFS page that claims bitmap pages are free must not make the allocator hand them out.
TEST(ArchiveTest, AllocationNeverHandsOutABitmapPage) {
  TempDir dir;
  std::string path = dir / "alloc.sfs";
  Put(*Create(path, kSmall), "f.txt", "x");
  std::string b = LoadStringFromFile(path);
  b[1024 + 32] = char(0xFF);  // pages 1..8 all "free", PFS, GAM and SGAM among them
  sfs_repair::RepairArchive(b);
  SaveStringToFile(path, b);
  {
    auto a = Open(path, fmOpenReadWrite);
    for (int i = 0; i < 10; ++i) Put(*a, Format("g%d.bin", i), Data(3000, uint32_t(i), false));
  }
  std::string after = LoadStringFromFile(path);
  EXPECT_EQ(after[1024 + 8], pkPFS);
  EXPECT_EQ(after[2048 + 8], pkGAM);
  EXPECT_EQ(after[3072 + 8], pkSGAM);
  auto a = Open(path);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Get(*a, Format("g%d.bin", i)), Data(3000, uint32_t(i), false));
}

TEST(ArchiveTest, ImportAndExportStayInsideTheirFolders) {
  TempDir dir;
  ForceFolders(dir / "src/a/b");
  ForceFolders(dir / "src/empty");
  SaveStringToFile(dir / "src/a/b/one.txt", "one");
  SaveStringToFile(dir / "src/two.png", Data(9000, 1, false));
  std::string path = dir / "src/packed.sfs";  // inside the folder it packs
  {
    auto a = Create(path, kLarge);
    EXPECT_EQ(a->ImportFiles(dir / "src/*", "content"), 2);
  }
  auto a = Open(path);
  EXPECT_EQ(Get(*a, "content\\a\\b\\one.txt"), "one");
  EXPECT_TRUE(a->DirectoryExists("content\\empty"));
  EXPECT_EQ(a->ExportFiles("content\\*", dir / "out"), 2);
  EXPECT_EQ(LoadStringFromFile(dir / "out/two.png"), Data(9000, 1, false));
  EXPECT_TRUE(DirectoryExists(dir / "out/empty"));
  // A link planted in the target folder is not written through.
  ForceFolders(dir / "elsewhere");
  ForceFolders(dir / "real");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "real/a").c_str()), 0);
  EXPECT_NE(ErrorMessage([&] { a->ExportFiles("content\\*", dir / "real"); }).find("link"),
            std::string::npos);
  EXPECT_FALSE(FileExists(dir / "elsewhere/b/one.txt"));
  // Two disk names that differ only in case cannot both go in: an error, not a lost file.
  ForceFolders(dir / "cases");
  SaveStringToFile(dir / "cases/Same.txt", "1");
  SaveStringToFile(dir / "cases/same.txt", "2");
  auto b = Create(dir / "cases.sfs", kSmall);
  EXPECT_NE(ErrorMessage([&] { b->ImportFiles(dir / "cases/*", ""); }).find("differ only in case"),
            std::string::npos);
}

}  // namespace
