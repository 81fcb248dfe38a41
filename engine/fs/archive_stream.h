// Streams over the files of an archive.
//
// TSFSUserFileStream reads and writes a file's bytes as stored in its data pages.
// TSFSAdvancedFileStream reads and writes a compressed "AACS" stream (a 128-byte stream
// header, then independently compressed blocks) over any raw stream. TSFSFileStream is what
// callers open: plain content, or a compressed stream when the file holds a valid one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/stream.h"

class TSingleFileSystem;

class TSFSUserFileStream : public TGStream {
 public:
  // fmCreate creates the file (and its folders) or empties an existing one; other modes
  // open an existing file, read only when the two lowest bits are 0.
  TSFSUserFileStream(TSingleFileSystem* archive, std::string_view path, uint32_t mode);
  // The file of a directory record, read only: how the archive's own walks open the files
  // they meet without looking their paths up again.
  TSFSUserFileStream(TSingleFileSystem* archive, int32_t recordId);
  ~TSFSUserFileStream() override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TGSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  bool ReadOnly() const { return readOnly_; }
  int32_t RecordID() const { return id_; }
  TSingleFileSystem* Archive() const { return archive_; }

 private:
  friend class TSingleFileSystem;
  TSingleFileSystem* Live() const;
  void Opened(std::string_view path);
  TSingleFileSystem* archive_;
  int32_t id_ = -1;
  int64_t pos_ = 0;
  bool readOnly_ = true;
};

class TSFSAdvancedFileStream : public TGStream {
 public:
  static constexpr int32_t kHeaderSize = 128;
  static constexpr int32_t kBlockHeaderSize = 16;
  static constexpr int32_t kMaxBlockSize = 16 << 20;

  // True when `raw` starts with a valid stream header: magic, constant, reserved fields,
  // block size and extra-header size all in order, and a method other than 0. A valid
  // header with a method this engine cannot read is an error naming the method.
  static bool IsStreamHeader(TGStream& raw);

  // Opens the stream `raw` holds (its header must be valid), reading and checking every
  // block header. With `method` != 0, writes a new, empty stream into `raw` instead.
  TSFSAdvancedFileStream(TGStream& raw, bool readOnly, uint8_t method = 0);
  // Writes a pending block; errors are logged here, so call Flush to see them.
  ~TSFSAdvancedFileStream() override;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TGSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t size) override;
  // Compresses and writes the block held in memory, if it changed.
  void Flush() override;

  uint8_t Method() const { return method_; }
  int32_t BlockSize() const { return blockSize_; }
  int32_t BlockCount() const { return static_cast<int32_t>(blocks_.size()); }

 private:
  struct Block {
    int64_t Pos;
    int32_t CompressedSize;
    int32_t Size;
    uint16_t Crc;
  };
  void Load();
  void WriteHeader();
  void EnsureBlock(int32_t index);
  void LoadBlock(int32_t index);
  // Decompresses and checks block `index` into `out`, which holds its size.
  void DecodeBlock(int32_t index, uint8_t* out);
  void FlushBlock();
  void WriteAt(int64_t pos, const void* data, size_t count);
  void ExtendTo(int64_t size);
  int64_t BlocksEnd() const;
  void WriteBlock(int64_t pos, const Block& b, const void* data);

  TGStream& raw_;
  bool readOnly_;
  uint8_t method_ = 0;
  int32_t blockSize_ = 0;
  int32_t extraHeader_ = 0;
  std::vector<Block> blocks_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  int32_t current_ = -1;  // the block held in buffer_
  bool dirty_ = false;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> packed_;
};

class TSFSFileStream : public TGStream {
 public:
  // fmCreate creates or replaces the file, with a stream header when `compression` (or,
  // when it is 0, the archive's default) is not 0. Other modes open the existing file, read
  // only when the two lowest bits are 0. Passwords are refused.
  TSFSFileStream(TSingleFileSystem* archive, uint8_t compression, std::string_view password,
                 std::string_view path, uint32_t mode);
  // The file of a directory record, read only (see TSFSUserFileStream).
  TSFSFileStream(TSingleFileSystem* archive, int32_t recordId);
  ~TSFSFileStream() override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TGSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  void Flush() override;
  bool Compressed() const { return advanced_ != nullptr; }
  uint8_t Method() const;
  TSFSUserFileStream& Raw() { return *user_; }

 private:
  void RequireWritable(const char* operation) const;
  void OpenContent();
  std::unique_ptr<TSFSUserFileStream> user_;
  std::unique_ptr<TSFSAdvancedFileStream> advanced_;
};

// The bytes a new TSFSFileStream with `method` (not 0) stores for `content`: the stream
// header and every block, compressed. Built in memory, on any thread, for callers that keep
// the stored form to write it again, or compress apart from the archive.
std::string SFSPackStream(uint8_t method, std::string_view content);
// Compression of one block by `method`; false on failure. Safe on any thread.
bool SFSCompressBlock(uint8_t method, const uint8_t* data, size_t size, std::vector<uint8_t>& out);
enum class TSFSDecodeResult { Ok, Failed, WrongSize };
// Decompresses into exactly `size` bytes at `out`.
TSFSDecodeResult SFSDecompressBlock(uint8_t method, const uint8_t* data, size_t size, uint8_t* out,
                                    size_t expected);
