#include "game/player/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"

namespace {

// zlib at its fastest level.
constexpr uint8_t kProfileCompression = 1;
// The most room made for a new archive before it is written.
constexpr size_t kSizeHintLimit = size_t(16) << 20;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string ProfileTempPath(const std::string& path) {
  return path + ".tmp";
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EngineErrorFmt("Can not open the folder \"%s\". %s", folder, std::strerror(errno));
  int rc;
  while ((rc = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  int err = errno;
  ::close(fd);
  if (rc != 0) throw EngineErrorFmt("Can not write the folder \"%s\". %s", folder, std::strerror(err));
}

TProfileWriter::TProfileWriter(const std::string& path) : path_(path), temp_(ProfileTempPath(path)) {
  TSFSOpenOptions options;
  options.Mode = fmCreate;
  options.PageSize = kSFSSmallPageSize;
  options.PagesPerExtent = kSFSSmallPagesPerExtent;
  // Nothing reads the new file before Commit flushes it: it is written in one go then. A
  // save is about the size of the last one (within reason: the old file may be anything).
  options.WriteBehind = true;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && old.st_size > 0)
    options.SizeHint = std::min(size_t(old.st_size) + size_t(old.st_size) / 8, kSizeHintLimit);
  archive_ = TSingleFileSystem::Open(temp_, options);
}

TProfileWriter::~TProfileWriter() {
  if (committed_) return;
  archive_.reset();
  ::unlink(temp_.c_str());
}

void TProfileWriter::CopyFrom(TSingleFileSystem& source,
                              const std::function<bool(const std::string&)>& keep) {
  std::vector<uint8_t> buffer;
  for (const auto& [name, id] : source.ListAllFiles()) {
    if (!keep(name)) continue;
    TSFSUserFileStream in(&source, name, fmOpenRead);
    buffer.resize(size_t(in.Size()));
    in.ReadBuffer(buffer.data(), buffer.size());
    TSFSUserFileStream out(archive_.get(), name, fmCreate);
    out.WriteBuffer(buffer.data(), buffer.size());
  }
}

void TProfileWriter::Write(const std::string& name, std::string_view bytes, bool compressed) {
  WriteStored(name, compressed ? Pack(bytes) : bytes);
}

void TProfileWriter::WriteStored(const std::string& name, std::string_view stored) {
  TSFSUserFileStream out(archive_.get(), name, fmCreate);
  out.WriteBuffer(stored.data(), stored.size());
}

std::string TProfileWriter::Pack(std::string_view bytes) {
  return SFSPackStream(kProfileCompression, bytes);
}

void TProfileWriter::Commit() {
  // Written out and read only before the rename, so that nothing can fail once the new file
  // is in place; the file stays open across the rename, the profile's file from then on.
  archive_->FinishWriting(path_);
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    throw EngineErrorFmt("Can not replace the profile \"%s\". %s", path_, std::strerror(errno));
  committed_ = true;
  SyncFolder(FolderOf(path_));
}

std::unique_ptr<TSingleFileSystem> TProfileWriter::TakeArchive() {
  Assert(committed_ && archive_);
  return std::move(archive_);
}
