// The archive against its baselines, all in one run:
//   mounting 5,000 small files            vs a recursive readdir of the same tree
//   reading a stored file                 vs a raw read() of the same bytes
//   reading zlib and bzip2 files          vs plain inflate / bunzip2 of the same blocks
//   the same reads through PhysicsFS from a zip, what a developer would pick instead.
// Fixtures are made once per run in a temporary folder and removed at exit.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <physfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"
#include "engine/fs/file_system.h"

namespace {

// 100 folders of 50 files give the 5,000 small files each mount benchmark must list.
constexpr int kFolders = 100, kFilesPerFolder = 50;
// 16 MiB for the random stored file and the zlib text, 4 MiB for the bzip2 text; the read
// benchmarks check their totals against these.
constexpr size_t kBigSize = 16 << 20, kBzipSize = 4 << 20;

// Builds n bytes of word-like, markup-like text; the same n and seed always give the same bytes.
std::string Text(size_t n, uint32_t seed) {
  static const char* words[] = {"location", "object",        "hidden", "lamp",   "key",
                                "door",     "the",           "garden", "scroll", "amulet",
                                "chest",    "<Object ID=\"", "\"/>"};
  std::mt19937 rng(seed);
  std::string s;
  // The loop stops once the size reaches n, so the last pass overshoots by at most a 12-character
  // word, a separator and three digits: from n - 1 that is n + 15, within the n + 16 reserved.
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 13];
    s += (rng() % 9 == 0) ? "\n" : " ";
    if (rng() % 5 == 0) s += std::to_string(rng() % 1000);
  }
  // Cuts that overshoot, so the result is exactly n bytes.
  s.resize(n);
  return s;
}

// A zip writer just big enough for the baseline: stored or deflated entries.
class ZipWriter {
 public:
  // Appends one entry: a local header, the name and the data go to the body, and a matching
  // central-directory record is kept in central_ until Finish.
  void Add(const std::string& name, const std::string& data, bool compress) {
    std::string packed = data;
    uint16_t method = 0;
    if (compress) {
      z_stream z{};
      // Negative window bits make zlib write raw deflate with no zlib header or trailer, which is
      // what a zip entry with method 8 holds; level 5.
      deflateInit2(&z, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      // deflateBound is the most the output can need, so one deflate call with Z_FINISH compresses
      // the whole entry; the buffer is then trimmed to total_out.
      packed.resize(deflateBound(&z, uLong(data.size())));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = uInt(data.size());
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = uInt(packed.size());
      ::deflate(&z, Z_FINISH);
      packed.resize(z.total_out);
      deflateEnd(&z);
      method = 8;
    }
    // The CRC is taken over the uncompressed data, which is what zip readers check after
    // decompressing.
    uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    uint32_t offset = uint32_t(out_.size());
    Header(0x04034b50, method, crc, packed.size(), data.size(), name, false, 0);
    out_ += name + packed;
    // Header always writes into out_, so the body is moved aside, the central record is built in
    // the emptied out_ and copied to central_, and the body is put back.
    std::string saved = std::move(out_);
    out_.clear();
    Header(0x02014b50, method, crc, packed.size(), data.size(), name, true, offset);
    central_ += out_ + name;
    out_ = std::move(saved);
    ++count_;
  }
  // Appends the central directory after every entry, then the end record: both disk numbers zero,
  // the entry count for this disk and in total, the directory's size, its offset (taken before
  // appending) and an empty comment.
  std::string Finish() {
    uint32_t at = uint32_t(out_.size());
    out_ += central_;
    U32(0x06054b50), U16(0), U16(0), U16(count_), U16(count_);
    U32(uint32_t(central_.size())), U32(at), U16(0);
    return out_;
  }

 private:
  void U16(uint32_t v) { out_ += char(v & 0xFF), out_ += char((v >> 8) & 0xFF); }
  void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  // Writes a local header, or with central set a central-directory one, which has an extra version
  // field first and, after the name length, the comment length, disk, attributes and the local
  // header's offset.
  void Header(uint32_t sig, uint16_t method, uint32_t crc, size_t packed, size_t size,
              const std::string& name, bool central, uint32_t offset) {
    U32(sig);
    if (central) U16(20);
    U16(20), U16(0), U16(method), U16(0), U16(0x21);
    U32(crc), U32(uint32_t(packed)), U32(uint32_t(size)), U16(uint32_t(name.size())), U16(0);
    if (central) U16(0), U16(0), U16(0), U32(0), U32(offset);
  }
  std::string out_, central_;
  uint16_t count_ = 0;
};

// Every file the benchmarks read, made once in a fresh temporary folder: the 5,000-file tree as
// plain files, as an .sfs archive and as a stored zip, the big files as an .sfs archive and a zip,
// and the separately compressed blocks for the baselines.
struct Fixture {
  std::string dir;
  std::string tree, treeArchive, treeZip;
  std::string big, bigText, bzipText;
  std::string archive, zip;
  std::vector<std::string> zlibBlocks, bzipBlocks;  // the archive's compressed blocks

  Fixture() {
    char templ[] = "/tmp/quill-bench-XXXXXX";
    dir = ::mkdtemp(templ);
    tree = dir + "/tree";
    treeArchive = dir + "/tree.sfs";
    treeZip = dir + "/tree.zip";
    archive = dir + "/big.sfs";
    zip = dir + "/big.zip";
    // One fixed-seed generator draws every size, seed and noise byte, so each run builds identical
    // fixtures.
    std::mt19937 rng(7);
    ZipWriter treeZipWriter;
    {
      // The archive object lives only to the closing brace below, so it is released before
      // anything opens the file.
      auto a = TSingleFileSystem::Create(treeArchive);
      for (int f = 0; f < kFolders; ++f) {
        std::string folder = "folder" + std::to_string(f);
        ForceFolders(tree + "/" + folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
          std::string name = folder + "/file" + std::to_string(i) + ".xml";
          // Each file holds 200 to 1,999 bytes of text seeded by the next draw; the same name and
          // bytes go to the folder, the archive and the zip, so all mounts must list the same
          // paths.
          std::string data = Text(200 + rng() % 1800, rng());
          SaveStringToFile(tree + "/" + name, data);
          TSFSFileStream s(a.get(), 0, {}, name, fmCreate);
          s.WriteString(data);
          treeZipWriter.Add(name, data, false);
        }
      }
    }
    SaveStringToFile(treeZip, treeZipWriter.Finish());

    // Random bytes do not compress, so the stored reads time copying alone.
    std::string noise(kBigSize, '\0');
    for (char& c : noise) c = char(rng());
    big = dir + "/big.bin";
    SaveStringToFile(big, noise);
    bigText = Text(kBigSize, 1);
    bzipText = Text(kBzipSize, 2);
    {
      auto a = TSingleFileSystem::Create(archive);
      // Each file is written with its own method code; the baselines decompress blocks made with
      // the same codes.
      Put(*a, "stored.bin", noise, 0);
      Put(*a, "zlib.txt", bigText, 2);
      Put(*a, "bzip2.txt", bzipText, 8);
    }
    ZipWriter z;
    z.Add("stored.bin", noise, false);
    z.Add("zlib.txt", bigText, true);
    SaveStringToFile(zip, z.Finish());
    // Made with SFSCompressBlock straight from the same texts, so the baselines decode the same
    // blocks without the archive around them.
    Blocks(bigText, 2, zlibBlocks);
    Blocks(bzipText, 8, bzipBlocks);
  }
  ~Fixture() { DeleteFolderTree(dir); }

  static void Put(TSingleFileSystem& a, const char* name, const std::string& data, uint8_t m) {
    TSFSFileStream s(&a, m, {}, name, fmCreate);
    s.WriteString(data);
    s.Flush();
  }
  static void Blocks(const std::string& data, uint8_t method, std::vector<std::string>& out) {
    size_t block = size_t(SFSMethodBlockSize(method));
    for (size_t at = 0; at < data.size(); at += block) {
      std::vector<uint8_t> packed;
      SFSCompressBlock(method, reinterpret_cast<const uint8_t*>(data.data()) + at,
                       std::min(block, data.size() - at), packed);
      out.emplace_back(packed.begin(), packed.end());
    }
  }
};

// A function-local static: built on the first call, shared by every benchmark, and destroyed at
// exit, which removes the folder. Each benchmark calls it before its loop so building it is not
// timed in a first iteration.
Fixture& F() {
  static Fixture f;
  return f;
}

// Every benchmark checks what it got, so one that fails cannot pass for a fast one.
bool Expect(benchmark::State& state, bool ok, const char* what) {
  // The callers break out of their loop right after a failure, so no further iterations run.
  if (!ok) state.SkipWithError(what);
  return ok;
}

// Opens the archive once; each iteration opens the named file, reads it in 1 MiB pieces until Read
// returns 0 and checks the total.
void ReadArchiveFile(benchmark::State& state, const char* name, size_t size) {
  auto a = TSingleFileSystem::Open(F().archive);
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    TSFSFileStream s(a.get(), 0, {}, name, fmOpenRead);
    size_t total = 0;
    for (size_t n; (n = s.Read(buffer.data(), buffer.size())) > 0;) total += n;
    if (!Expect(state, total == size, "the archive read the wrong number of bytes")) break;
  }
  // Reported as throughput: three iterations over a 16 MiB file count 48 MiB.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void ReadPhysFS(benchmark::State& state, const char* name, size_t size) {
  // Mounted once for the whole run, so each iteration times only opening, reading and closing.
  PHYSFS_mount(F().zip.c_str(), "/", 0);
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    PHYSFS_File* f = PHYSFS_openRead(name);
    size_t total = 0;
    // A negative return on error ends the loop like the end of file does; the size check then
    // fails the run.
    for (PHYSFS_sint64 n; (n = PHYSFS_readBytes(f, buffer.data(), buffer.size())) > 0;)
      total += size_t(n);
    PHYSFS_close(f);
    if (!Expect(state, total == size, "PhysicsFS read the wrong number of bytes")) break;
  }
  PHYSFS_unmount(F().zip.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// ---- mounting 5,000 small files

constexpr size_t kTreeFiles = size_t(kFolders) * kFilesPerFolder;

// What the mounts build, with nothing else: every file's relative path, folders breadth
// first, each folder's names sorted.
void Readdir(const std::string& root, std::vector<std::string>& out) {
  // A queue of folders, the root first; indexed rather than iterated, because push_back during the
  // loop can invalidate iterators.
  std::vector<std::string> folders{""};
  for (size_t i = 0; i < folders.size(); ++i) {
    // Paths join with a backslash: folder3 and file7.xml give folder3\file7.xml; names starting
    // with a dot, . and .. among them, are skipped below.
    std::string prefix = folders[i].empty() ? "" : folders[i] + "\\";
    DIR* d = ::opendir((root + "/" + folders[i]).c_str());
    std::vector<std::pair<std::string, bool>> names;
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name, e->d_type == DT_DIR);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    // Folders go to the back of the queue, after every folder already there, which makes the walk
    // breadth first; files go to out with the same prefix.
    for (auto& [name, folder] : names) (folder ? folders : out).push_back(prefix + name);
  }
}

void BM_MountBaseline_RecursiveReaddir(benchmark::State& state) {
  F();
  for (auto _ : state) {
    std::vector<std::string> files;
    Readdir(F().tree, files);
    if (!Expect(state, files.size() == kTreeFiles, "readdir listed the wrong files")) break;
  }
}

void BM_MountArchive(benchmark::State& state) {
  F();
  for (auto _ : state) {
    // A new file system each iteration, so opening and indexing the archive is in the timed part.
    TGSingleFileSystem fs(nullptr, false, fmOpenRead, F().treeArchive);
    std::vector<std::string> files;
    ListFiles(&fs, files);
    if (!Expect(state, files.size() == kTreeFiles, "the archive listed the wrong files")) break;
  }
}

void BM_MountFolder(benchmark::State& state) {
  F();
  for (auto _ : state) {
    TGNativeFileSystem fs(nullptr, F().tree);
    std::vector<std::string> files;
    ListFiles(&fs, files);
    if (!Expect(state, files.size() == kTreeFiles, "the folder listed the wrong files")) break;
  }
}

void EnumerateAll(const char* dir, std::vector<std::string>& out) {
  char** list = PHYSFS_enumerateFiles(dir);
  for (char** i = list; *i; ++i) {
    // dir[1] is zero only for the root "/", which must not get a second slash: "/" gives
    // "/folder0", which gives "/folder0/file0.xml".
    std::string path = std::string(dir) + (dir[1] ? "/" : "") + *i;
    PHYSFS_Stat st;
    if (PHYSFS_stat(path.c_str(), &st) && st.filetype == PHYSFS_FILETYPE_DIRECTORY)
      EnumerateAll(path.c_str(), out);
    else
      out.push_back(path);
  }
  PHYSFS_freeList(list);
}

void BM_MountPhysFSZip(benchmark::State& state) {
  F();
  for (auto _ : state) {
    // Mounting and unmounting inside the loop makes PhysicsFS read the zip's directory every
    // iteration.
    PHYSFS_mount(F().treeZip.c_str(), "/", 0);
    std::vector<std::string> files;
    EnumerateAll("/", files);
    PHYSFS_unmount(F().treeZip.c_str());
    if (!Expect(state, files.size() == kTreeFiles, "PhysicsFS listed the wrong files")) break;
  }
}

// ---- stored

void BM_StoredBaseline_RawRead(benchmark::State& state) {
  F();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = ::open(F().big.c_str(), O_RDONLY);
    size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += size_t(n);
    ::close(fd);
    if (!Expect(state, total == kBigSize, "read() got the wrong number of bytes")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigSize));
}

void BM_StoredArchive(benchmark::State& state) {
  ReadArchiveFile(state, "stored.bin", kBigSize);
}
void BM_StoredPhysFSZip(benchmark::State& state) {
  ReadPhysFS(state, "stored.bin", kBigSize);
}

// ---- zlib

void BM_ZlibBaseline_Inflate(benchmark::State& state) {
  F();
  // Room for one block of method 2; each block inflates into it on its own, over the last, while
  // uncompress sets n to the bytes written.
  std::vector<uint8_t> out(size_t(SFSMethodBlockSize(2)));
  for (auto _ : state) {
    size_t total = 0;
    bool ok = true;
    for (const std::string& b : F().zlibBlocks) {
      uLongf n = uLongf(out.size());
      ok &= uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(b.data()), uLong(b.size())) ==
            Z_OK;
      total += n;
    }
    if (!Expect(state, ok && total == kBigSize, "inflate failed")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigSize));
}

void BM_ZlibArchive(benchmark::State& state) {
  ReadArchiveFile(state, "zlib.txt", kBigSize);
}
void BM_ZlibPhysFSZip(benchmark::State& state) {
  ReadPhysFS(state, "zlib.txt", kBigSize);
}

// ---- bzip2

void BM_Bzip2Baseline_Bunzip2(benchmark::State& state) {
  F();
  std::vector<char> out(size_t(SFSMethodBlockSize(8)));
  for (auto _ : state) {
    size_t total = 0;
    bool ok = true;
    for (const std::string& b : F().bzipBlocks) {
      unsigned n = unsigned(out.size());
      // The two zeros ask for the normal rather than the low-memory decompressor, and for no
      // messages.
      ok &= BZ2_bzBuffToBuffDecompress(out.data(), &n, const_cast<char*>(b.data()),
                                       unsigned(b.size()), 0, 0) == BZ_OK;
      total += n;
    }
    if (!Expect(state, ok && total == kBzipSize, "bunzip2 failed")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBzipSize));
}

void BM_Bzip2Archive(benchmark::State& state) {
  ReadArchiveFile(state, "bzip2.txt", kBzipSize);
}

// Benchmarks run in registration order, so each baseline runs just before the cases it is compared
// with.
BENCHMARK(BM_MountBaseline_RecursiveReaddir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountPhysFSZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredBaseline_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredPhysFSZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBaseline_Inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibPhysFSZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Baseline_Bunzip2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Archive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // PhysicsFS must be initialised before any benchmark mounts a zip and shut down after all have
  // run; the fixture is removed later still, at exit.
  PHYSFS_init(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PHYSFS_deinit();
  return 0;
}
