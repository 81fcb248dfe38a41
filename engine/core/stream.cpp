/*
 * Builds the base stream helpers on the three virtuals Read, Write and Seek, and adds a file
 * stream over a POSIX descriptor and a memory stream over a string. Size finds the end with Seek
 * and puts the position back. ReadBuffer, WriteBuffer and CopyFrom loop over partial transfers and
 * raise EGStreamError when a call moves no bytes. The safe save writes and fsyncs a sibling
 * temporary file, then renames it over the target.
 */
#include "engine/core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/error.h"

namespace {

std::string SystemMessage(int error) {
  return std::strerror(error);
}

}  // namespace

int64_t TGStream::Size() {
  // The position is saved because seeking to the end moves it; the offset of the end is the size.
  int64_t here = Position();
  int64_t end = Seek(0, TGSeekOrigin::End);
  SetPosition(here);
  return end;
}

void TGStream::SetSize(int64_t) {
  throw EngineError("Stream size can not be changed");
}

int64_t TGStream::Remaining() {
  int64_t left = Size() - Position();
  // Clamped at zero, so a position seeked past the end gives 0 rather than a negative count.
  return left > 0 ? left : 0;
}

void TGStream::ReadBuffer(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t n = Read(static_cast<char*>(buffer) + done, count - done);
    // Read returns 0 at the end, so a stream shorter than count ends the loop with an error
    // instead of spinning.
    if (n == 0) Raise<EGStreamError>("Stream read error");
    done += n;
  }
}

void TGStream::WriteBuffer(const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t n = Write(static_cast<const char*>(buffer) + done, count - done);
    if (n == 0) Raise<EGStreamError>("Stream write error");
    done += n;
  }
}

std::string TGStream::ReadToEnd() {
  std::string out;
  int64_t left = Remaining();
  // The presized read stops early at the end of the stream, and the buffer is then shrunk to what
  // arrived; the chunked loop below still runs afterwards until Read returns 0.
  if (left > 0) {
    out.resize(static_cast<size_t>(left));
    size_t got = 0;
    while (got < out.size()) {
      size_t n = Read(out.data() + got, out.size() - got);
      if (n == 0) break;
      got += n;
    }
    out.resize(got);
  }
  // Streams that do not know their size are read in chunks.
  char chunk[65536];
  for (size_t n; (n = Read(chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  return out;
}

int64_t TGStream::CopyFrom(TGStream& source, int64_t count) {
  char chunk[65536];
  int64_t copied = 0;
  // With count < 0 it copies until source.Read returns 0; with a known count, running dry first is
  // an error. For a count of 100000 it reads 65536 bytes, then 34464.
  while (count < 0 || copied < count) {
    size_t want = sizeof chunk;
    if (count >= 0 && static_cast<int64_t>(want) > count - copied)
      want = static_cast<size_t>(count - copied);
    size_t n = source.Read(chunk, want);
    if (n == 0) {
      if (count >= 0) Raise<EGStreamError>("Stream read error");
      break;
    }
    WriteBuffer(chunk, n);
    copied += static_cast<int64_t>(n);
  }
  return copied;
}

TGFileStream::TGFileStream(const std::string& path, uint32_t mode) : path_(path) {
  int flags = O_CLOEXEC;
  // fmCreate is tested first because its low two bits are 3, which no other branch matches; any
  // other mode whose low bits are 0 or 3 opens read-only.
  if (mode == fmCreate)
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  else if ((mode & 3) == fmOpenWrite)
    flags |= O_WRONLY;
  else if ((mode & 3) == fmOpenReadWrite)
    flags |= O_RDWR;
  else
    flags |= O_RDONLY;
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ >= 0) {
    struct stat st {};
    // Opening a directory read-only can succeed, so a directory is closed here and reported as
    // EISDIR through the same error below.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) Raise<EGFileOpenError>("Cannot open file \"%s\". %s", path, SystemMessage(errno));
}

TGFileStream::~TGFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

size_t TGFileStream::Read(void* buffer, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    // A read interrupted by a signal (EINTR) is retried; any other failure raises.
    if (errno != EINTR) Raise<EGStreamError>("Stream read error: %s", SystemMessage(errno));
  }
}

size_t TGFileStream::Write(const void* buffer, size_t count) {
  for (;;) {
    ssize_t n = ::write(fd_, buffer, count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Raise<EGStreamError>("Stream write error: %s", SystemMessage(errno));
  }
}

int64_t TGFileStream::Seek(int64_t offset, TGSeekOrigin origin) {
  int whence = origin == TGSeekOrigin::Begin     ? SEEK_SET
               : origin == TGSeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
  off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) Raise<EGStreamError>("Stream seek error: %s", SystemMessage(errno));
  return r;
}

void TGFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0)
    Raise<EGStreamError>("Stream write error: %s", SystemMessage(errno));
}

void TGFileStream::Flush() {
  if (::fsync(fd_) != 0) Raise<EGStreamError>("Stream write error: %s", SystemMessage(errno));
}

size_t TGMemoryStream::Read(void* buffer, size_t count) {
  if (pos_ >= data_.size()) return 0;
  size_t n = std::min(count, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TGMemoryStream::Write(const void* buffer, size_t count) {
  // Writing past the end grows the buffer, and a gap left by an earlier seek beyond the end is
  // filled with zero bytes by resize.
  if (pos_ + count > data_.size()) data_.resize(pos_ + count);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

int64_t TGMemoryStream::Seek(int64_t offset, TGSeekOrigin origin) {
  int64_t base = origin == TGSeekOrigin::Begin     ? 0
                 : origin == TGSeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                   : static_cast<int64_t>(data_.size());
  int64_t p = base + offset;
  // Only a negative target is refused; positions beyond the end are allowed, where Read returns 0
  // and Write grows the buffer.
  if (p < 0) Raise<EGStreamError>("Stream seek error");
  pos_ = static_cast<size_t>(p);
  return p;
}

void TGMemoryStream::SetSize(int64_t size) {
  if (size < 0) Raise<EGStreamError>("Stream seek error");
  data_.resize(static_cast<size_t>(size));
  // Shrinking below the position pulls the position back to the new end.
  if (pos_ > data_.size()) pos_ = data_.size();
}

std::string LoadStringFromFile(const std::string& path) {
  TGFileStream f(path, fmOpenRead);
  return f.ReadToEnd();
}

void SaveStringToFile(const std::string& path, std::string_view bytes) {
  TGFileStream f(path, fmCreate);
  f.WriteString(bytes);
}

void SaveStringToFileSafely(const std::string& path, std::string_view bytes) {
  // The temporary name is the path plus ".tmp", so it sits beside the target and rename replaces
  // the target in one step.
  std::string temp = path + ".tmp";
  try {
    TGFileStream f(temp, fmCreate);
    f.WriteString(bytes);
    // Flush fsyncs while the file is still open, so the bytes reach the disk before rename puts
    // them in place.
    f.Flush();
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // errno is saved before unlink, which may overwrite it.
    int e = errno;
    ::unlink(temp.c_str());
    Raise<EGStreamError>("Cannot replace file \"%s\". %s", path, SystemMessage(e));
  }
}
