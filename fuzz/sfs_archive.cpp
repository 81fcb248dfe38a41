// Opens any bytes as an archive: read only, every file read through to its end and the
// whole archive checked; then, when it opened, read-write with a few changes and a reopen.
// Every failure must be an engine error. The mutator repairs checksums after each mutation,
// so changed fields reach the code behind page verification.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/error.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"
#include "fuzz/sfs_repair.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize)
    __attribute__((weak));

namespace {

// The archive lives in a memory file, reached by a path like any other.
const std::string& ArchivePath() {
  static const std::string path = [] {
    int fd = ::memfd_create("sfs-fuzz", 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void Store(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(ArchivePath().c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void ReadEverything(TSingleFileSystem& a) {
  char buffer[65536];
  for (auto& [name, id] : a.ListAllFiles()) {
    try {
      TSFSFileStream s(&a, 0, {}, name, fmOpenRead);
      while (s.Read(buffer, sizeof buffer) > 0) {
      }
    } catch (const EGException&) {
    }
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int) {
  if (!LLVMFuzzerMutate) return size;
  size = LLVMFuzzerMutate(data, size, maxSize);
  std::string bytes(reinterpret_cast<char*>(data), size);
  sfs_repair::RepairArchive(bytes);
  std::copy(bytes.begin(), bytes.end(), data);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  Store(data, size);
  try {
    auto a = TSingleFileSystem::Open(ArchivePath());
    ReadEverything(*a);
    a->Check();
  } catch (const EGException&) {
    return 0;
  }
  try {
    {
      auto a = TSingleFileSystem::Open(ArchivePath(), fmOpenReadWrite);
      auto files = a->ListAllFiles();
      if (!files.empty()) {
        TSFSFileStream s(a.get(), 0, {}, files.front().first, fmOpenReadWrite);
        s.SetPosition(s.Size() / 2);
        s.WriteString("fuzz");
        s.Flush();
      }
      if (files.size() > 1) a->DeleteFile(files.back().first);
      TSFSFileStream n(a.get(), 1, {}, "new\\file.txt", fmCreate);
      n.WriteString(std::string(3000, 'n'));
      n.Flush();
    }
    ReadEverything(*TSingleFileSystem::Open(ArchivePath()));
  } catch (const EGException&) {
  }
  return 0;
}
