// Byte streams: the abstract stream every file, archive entry and memory buffer is read
// through, and the file and memory streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class TGSeekOrigin { Begin, Current, End };

// Open modes: the low bits say read (0), write (1) or read and write (2); fmCreate creates
// or truncates. A mode writes when its lowest bit is set or it is fmReadWrite.
inline constexpr uint32_t fmOpenRead = 0;
inline constexpr uint32_t fmOpenWrite = 1;
inline constexpr uint32_t fmOpenReadWrite = 2;
inline constexpr uint32_t fmCreate = 0xFFFF;

class TGStream {
 public:
  virtual ~TGStream() = default;

  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes `count` bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TGSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size);
  // Pushes written data to where it belongs (a compressed stream's last block, a file's
  // bytes to the disk), raising what goes wrong. Destructors cannot report errors, so
  // writers call it before letting go of a stream.
  virtual void Flush() {}

  int64_t Position() { return Seek(0, TGSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TGSeekOrigin::Begin); }
  // Bytes left between the position and the end.
  int64_t Remaining();

  // Exactly `count` bytes, else "Stream read error" / "Stream write error".
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  void WriteString(std::string_view bytes) { WriteBuffer(bytes.data(), bytes.size()); }
  // Everything from the position to the end.
  std::string ReadToEnd();
  // Copies `count` bytes (all that remain when count < 0) from `source`; returns the count.
  int64_t CopyFrom(TGStream& source, int64_t count = -1);
};

// A file on disk. Modes as above; fmCreate creates the file or truncates it.
// Failing to open raises EGFileOpenError "Cannot open file \"%s\". %s".
class TGFileStream : public TGStream {
 public:
  TGFileStream(const std::string& path, uint32_t mode);
  ~TGFileStream() override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TGSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  // Pushes the written bytes to the disk (fsync).
  void Flush() override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A growable buffer in memory.
class TGMemoryStream : public TGStream {
 public:
  TGMemoryStream() = default;
  explicit TGMemoryStream(std::string bytes) : data_(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TGSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  const std::string& Data() const { return data_; }
  std::string TakeData() { return std::move(data_); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Reads a whole file; raises EGFileOpenError when it cannot be opened.
std::string LoadStringFromFile(const std::string& path);
// Creates or truncates the file and writes the bytes.
void SaveStringToFile(const std::string& path, std::string_view bytes);
// Writes the bytes to a temporary file in the same folder, flushes it and renames it over
// `path`, so the old content survives a crash at any moment.
void SaveStringToFileSafely(const std::string& path, std::string_view bytes);
