/*
 * Stores a file's content in an archive either as plain bytes or as a chain of compressed blocks,
 * and reads it back. TSFSUserFileStream moves raw bytes of one file record through the archive.
 * TSFSAdvancedFileStream sits on such a raw stream: it keeps one decoded block in buffer_,
 * compresses it with zlib or bzip2 and a CRC-16 when another block is needed or on Flush, and
 * rewrites the block chain when a block's compressed size changes. TSFSFileStream picks one of the
 * two for each call, and SFSPackStream builds the same layout in memory in one pass. The
 * compressed layer must be flushed and destroyed before the raw stream it writes through.
 */
#include "engine/fs/archive_stream.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_format.h"

namespace {

// Bytes 0 to 3 of every stream header; IsStreamHeader compares them exactly.
constexpr char kMagic[4] = {'A', 'A', 'C', 'S'};
// Written at offset 16 of the header and required there by IsStreamHeader.
constexpr int32_t kStreamConstant = 0x40000000;

using sfs::GetI32;
using sfs::PutI32;

// The stream header and a block header, as the writer and SFSPackStream both lay them out.
void PutStreamHeader(uint8_t* h, int32_t blockSize, int32_t blockCount, uint8_t method,
                     int32_t extraHeader) {
  // The zeroed header leaves bytes 8 to 11, 21, 22 and everything from 27 on as zero, which
  // IsStreamHeader insists on; extraHeader is stored unaligned at offset 23.
  std::memset(h, 0, TSFSAdvancedFileStream::kHeaderSize);
  std::memcpy(h, kMagic, 4);
  PutI32(h + 4, blockSize);
  PutI32(h + 12, blockCount);
  PutI32(h + 16, kStreamConstant);
  h[20] = method;
  PutI32(h + 23, extraHeader);
}
// The CRC-16 goes into a 32-bit field whose high half stays zero, and the last field is the
// absolute offset of the next block header: a block at pos 40 with 500 compressed bytes points to
// 40 + kBlockHeaderSize + 500.
void PutBlockHeader(uint8_t* h, int64_t pos, int32_t compressedSize, int32_t size, uint16_t crc) {
  PutI32(h, compressedSize);
  PutI32(h + 4, size);
  PutI32(h + 8, crc);
  PutI32(h + 12, int32_t(pos + TSFSAdvancedFileStream::kBlockHeaderSize + compressedSize));
}

// Shared by FlushBlock and SFSPackStream, so both report a failed or oversized compression with
// the same message.
[[noreturn]] void RaiseCompressionError() {
  throw EngineError(
      "TSFSAdvancedFileStream.PrepareBufferForWriting - compression error in PrepareBuffer.");
}

// Each call moves the stream's position to the end of what it read or wrote, and WriteBlock
// depends on that to append the data right after its header.
void ReadAt(TGStream& s, int64_t pos, void* buffer, size_t count) {
  s.SetPosition(pos);
  s.ReadBuffer(buffer, count);
}
void PutAt(TGStream& s, int64_t pos, const void* buffer, size_t count) {
  s.SetPosition(pos);
  s.WriteBuffer(buffer, count);
}

}  // namespace

// Methods run from 0 to 9: 0 is stored, 1, 2 and 5 are zlib, 3, 4 and 6 are PPMd, and 7 to 9 are
// bzip2.
bool SFSMethodIsPPMd(uint8_t m) {
  return m == 3 || m == 4 || m == 6;
}
bool SFSMethodIsZlib(uint8_t m) {
  return m == 1 || m == 2 || m == 5;
}
bool SFSMethodIsBzip2(uint8_t m) {
  return m >= 7 && m <= 9;
}

// The table value is the zlib level for zlib methods and the bzip2 block size in hundreds of
// kilobytes for bzip2 methods: method 5 gives 9 and method 8 gives 6. A method above kSFSMaxMethod
// gives 0.
int32_t SFSMethodLevel(uint8_t m) {
  static const int32_t levels[] = {0, 1, 5, 5, 13, 9, 3, 2, 6, 9};
  return m <= kSFSMaxMethod ? levels[m] : 0;
}

// Sets the block size of a newly created stream only; an opened stream keeps the block size stored
// in its header. For example, method 1 gives 512 KiB and method 9 gives 1.5 MiB.
int32_t SFSMethodBlockSize(uint8_t m) {
  constexpr int32_t K = 1024;
  static const int32_t sizes[] = {1024 * K, 512 * K, 1024 * K, 1024 * K, 1536 * K,
                                  1536 * K, 512 * K, 512 * K,  1024 * K, 1536 * K};
  return m <= kSFSMaxMethod ? sizes[m] : 0;
}

// Stored, zlib and bzip2 methods return normally; anything above the range or PPMd throws.
void SFSCheckMethodSupported(uint8_t method) {
  if (method > kSFSMaxMethod)
    throw EngineErrorFmt("Unknown compression method %d; methods 0 to 9 exist", method);
  if (SFSMethodIsPPMd(method))
    throw EngineErrorFmt(
        "Compression method %d (PPMd) is not supported; use 0 (stored), 1, 2 or 5 (zlib) or "
        "7 to 9 (bzip2)",
        method);
}

namespace {

// Set once the thread's deflater is destroyed (at the thread's or the program's end): an
// archive written after that, by a destructor of a static object, gets a deflater of its own.
thread_local bool tDeflaterGone = false;

// One deflate stream per thread, reset between blocks: setting one up allocates and clears a
// quarter of a megabyte, which for the small entries of a profile cost more than compressing
// them. A reset stream writes exactly what a new one would.
class TDeflater {
 public:
  // Setting the flag lets SFSCompressBlock see that this thread's deflater is gone and stop
  // calling into it.
  ~TDeflater() {
    Close();
    tDeflaterGone = true;
  }
  // The stream is kept only while the level stays the same, because deflateInit fixes the level; a
  // change of level closes it and sets up a new one.
  bool Compress(int level, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (open_ && level != level_) Close();
    if (!open_) {
      z_ = z_stream{};
      if (deflateInit(&z_, level) != Z_OK) return false;
      open_ = true;
      level_ = level;
    } else if (deflateReset(&z_) != Z_OK) {
      Close();
      return false;
    }
    // deflateBound is large enough for one Z_FINISH call to finish any input, so any result other
    // than Z_STREAM_END below is treated as a failure. Each failure closes the stream, so the next
    // call starts from a fresh init.
    out.resize(deflateBound(&z_, uLong(size)));
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = uInt(size);
    z_.next_out = out.data();
    z_.avail_out = uInt(out.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) {
      Close();
      return false;
    }
    // total_out restarts at zero on each reset, so it is the length of this block alone.
    out.resize(z_.total_out);
    return true;
  }

 private:
  void Close() {
    if (open_) deflateEnd(&z_);
    open_ = false;
  }
  z_stream z_{};
  bool open_ = false;
  int level_ = 0;
};

}  // namespace

// Returns false for stored, PPMd or unknown methods; both callers turn false into a compression
// error.
bool SFSCompressBlock(uint8_t method, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  int level = SFSMethodLevel(method);
  if (SFSMethodIsZlib(method)) {
    thread_local TDeflater deflater;
    // After the thread's deflater is destroyed, each call builds a temporary one and tears it down
    // again.
    if (tDeflaterGone) return TDeflater().Compress(level, data, size, out);
    return deflater.Compress(level, data, size, out);
  }
  if (SFSMethodIsBzip2(method)) {
    // Gives room for input that does not compress: 1% plus 600 bytes beyond its own size.
    unsigned n = unsigned(size + size / 100 + 600);
    out.resize(n);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                 const_cast<char*>(reinterpret_cast<const char*>(data)),
                                 unsigned(size), level, 0, 0) != BZ_OK)
      return false;
    out.resize(n);
    return true;
  }
  return false;
}

TSFSDecodeResult SFSDecompressBlock(uint8_t method, const uint8_t* data, size_t size, uint8_t* out,
                                    size_t expected) {
  if (SFSMethodIsZlib(method)) {
    // The block's CRC-16 checks what comes out, so the zlib wrapper's Adler-32 is not worked
    // out a second time: the deflate data inside the wrapper is inflated raw. The wrapper
    // must still be whole: a valid two-byte header, and the four bytes of its trailer.
    constexpr size_t kHeader = 2, kTrailer = 4;
    // Checks that the first byte names deflate with a window of at most 32 KiB, that the
    // preset-dictionary flag is clear, and that the two header bytes read as a 16-bit number
    // divisible by 31.
    if (size < kHeader + kTrailer || (data[0] & 0x0F) != Z_DEFLATED || (data[0] >> 4) > 7 ||
        (data[1] & 0x20) != 0 || (data[0] * 256 + data[1]) % 31 != 0)
      return TSFSDecodeResult::Failed;
    z_stream z{};
    // Negative window bits make zlib inflate raw deflate, so it neither parses the two skipped
    // header bytes nor checks the trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return TSFSDecodeResult::Failed;
    z.next_in = const_cast<Bytef*>(data + kHeader);
    z.avail_in = uInt(size - kHeader);
    z.next_out = out;
    z.avail_out = uInt(expected);
    int r = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    // One more byte of room tells "too much output" apart from a broken stream.
    if (r == Z_BUF_ERROR && z.avail_out == 0) {
      uint8_t extra;
      z.next_out = &extra;
      z.avail_out = 1;
      r = inflate(&z, Z_FINISH);
      if (z.avail_out == 0) r = Z_BUF_ERROR, produced = expected + 1;
    }
    size_t left = z.avail_in;
    inflateEnd(&z);
    // A stream that ends without at least four bytes left for the trailer is reported as Failed.
    // Bytes after the trailer are ignored.
    if (r == Z_STREAM_END && left < kTrailer) return TSFSDecodeResult::Failed;
    if (r == Z_STREAM_END)
      return produced == expected ? TSFSDecodeResult::Ok : TSFSDecodeResult::WrongSize;
    return produced > expected ? TSFSDecodeResult::WrongSize : TSFSDecodeResult::Failed;
  }
  if (SFSMethodIsBzip2(method)) {
    unsigned n = unsigned(expected);
    int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &n,
                                       const_cast<char*>(reinterpret_cast<const char*>(data)),
                                       unsigned(size), 0, 0);
    // BZ_OUTBUFF_FULL means more than expected bytes; output that is shorter than expected also
    // comes back as WrongSize.
    if (r == BZ_OUTBUFF_FULL) return TSFSDecodeResult::WrongSize;
    if (r != BZ_OK) return TSFSDecodeResult::Failed;
    return n == expected ? TSFSDecodeResult::Ok : TSFSDecodeResult::WrongSize;
  }
  return TSFSDecodeResult::Failed;
}

// ---------------------------------------------------------------------------------------

TSFSUserFileStream::TSFSUserFileStream(TSingleFileSystem* archive, std::string_view path,
                                       uint32_t mode)
    : archive_(archive) {
  // fmCreate is compared as a whole value, while other modes are read only from their low two
  // bits.
  if (mode == fmCreate) {
    archive->RequireWritable("CreateFile");
    id_ = archive->CreateFileRecord(path);
    readOnly_ = false;
  } else {
    id_ = archive->Resolve(path);
    // A negative id means the path did not resolve; folders cannot be opened as files.
    if (id_ < 0 || archive->records_[size_t(id_)].Folder)
      throw EngineErrorFmt("TSFSUserFileStream.Create - unable to open file \"%s\"", path);
    readOnly_ = (mode & 3) == fmOpenRead;
    if (!readOnly_) archive->RequireWritable("OpenFile");
    // A damaged file reads as its error; fmCreate above replaces it instead.
    if (std::string why = archive->DamageMessage(id_); !why.empty()) throw EngineError(why);
  }
  // Opened is the last step that can throw, so a stream is registered with StreamOpened only once
  // construction has succeeded, and each registration is matched by the destructor's StreamClosed.
  Opened(path);
}

// Unlike the path constructor, this opens the file read and write with readOnly_ left as declared,
// and it checks only damage and encryption.
TSFSUserFileStream::TSFSUserFileStream(TSingleFileSystem* archive, int32_t recordId)
    : archive_(archive), id_(recordId) {
  Assert(recordId >= 0 && recordId < int32_t(archive->records_.size()) &&
         !archive->records_[size_t(recordId)].Folder);
  if (std::string why = archive->DamageMessage(id_); !why.empty()) throw EngineError(why);
  // The name is needed only to say which file is refused.
  Opened(archive->records_[size_t(recordId)].OwnPassword ? archive->FullName(recordId) : "");
}

void TSFSUserFileStream::Opened(std::string_view path) {
  // The encryption check comes before StreamOpened, so a refused stream is never registered.
  if (archive_->records_[size_t(id_)].OwnPassword)
    throw EngineErrorFmt(
        "TSFSUserFileStream.Create - file \"%s\" is encrypted; password-protected files are not "
        "supported",
        path);
  archive_->StreamOpened(this);
}

TSFSUserFileStream::~TSFSUserFileStream() {
  // When archive_ is null, no StreamClosed call is made.
  if (archive_) archive_->StreamClosed(this);
}

// Read, Write, Size and SetSize all reach the archive through this, so once archive_ is null they
// throw instead of dereferencing it.
TSingleFileSystem* TSFSUserFileStream::Live() const {
  if (!archive_)
    throw EngineError("TSFSUserFileStream - the archive of this stream has been closed.");
  return archive_;
}

size_t TSFSUserFileStream::Read(void* buffer, size_t count) {
  TSingleFileSystem* a = Live();
  int64_t size = a->records_[size_t(id_)].FileSize;
  if (pos_ >= size) return 0;
  // With FileSize 10, pos_ 8 and count 5, this reads 2 bytes; a position at or past the end reads
  // 0.
  size_t n = size_t(std::min<int64_t>(int64_t(count), size - pos_));
  a->FileRead(id_, pos_, buffer, n);
  pos_ += int64_t(n);
  return n;
}

size_t TSFSUserFileStream::Write(const void* buffer, size_t count) {
  // The read-only check comes before Live, so a read-only stream reports that even when its
  // archive is closed.
  if (readOnly_) throw EngineError("TSFSFileStream.Write - file is in read only mode.");
  Live()->FileWrite(id_, pos_, buffer, count);
  pos_ += int64_t(count);
  return count;
}

int64_t TSFSUserFileStream::Seek(int64_t offset, TGSeekOrigin origin) {
  int64_t base = origin == TGSeekOrigin::Begin     ? 0
                 : origin == TGSeekOrigin::Current ? pos_
                                                   : Size();
  // A position past the end is allowed; only a negative result throws, and then pos_ is left
  // unchanged.
  if (base + offset < 0) Raise<EGStreamError>("Stream seek error");
  return pos_ = base + offset;
}

int64_t TSFSUserFileStream::Size() {
  return Live()->records_[size_t(id_)].FileSize;
}

void TSFSUserFileStream::SetSize(int64_t size) {
  if (readOnly_) throw EngineError("TSFSFileStream.SetSize - file is in read only mode.");
  Live()->FileSetSize(id_, size);
}

// ---------------------------------------------------------------------------------------

bool TSFSAdvancedFileStream::IsStreamHeader(TGStream& raw) {
  // Every field is checked, so a plain file that only happens to start with the magic stays plain.
  // Reading the header moves the raw stream's position.
  int64_t size = raw.Size();
  if (size < kHeaderSize) return false;
  uint8_t h[kHeaderSize];
  ReadAt(raw, 0, h, kHeaderSize);
  if (std::memcmp(h, kMagic, 4) != 0 || GetI32(h + 16) != kStreamConstant) return false;
  if (GetI32(h + 8) != 0 || h[21] != 0 || h[22] != 0) return false;
  for (int i = 27; i < kHeaderSize; ++i)
    if (h[i] != 0) return false;
  int32_t blockSize = GetI32(h + 4), blockCount = GetI32(h + 12), extra = GetI32(h + 23);
  if (blockSize < 1 || blockSize > kMaxBlockSize || blockCount < 0 || extra < 0 ||
      kHeaderSize + int64_t(extra) > size)
    return false;
  uint8_t method = h[20];
  // Method 0 returns false, so such content is handed out as it stands rather than decoded.
  if (method == 0) return false;
  // Everything else says this is a stream header: a method we cannot read is an error, not
  // a reason to hand out compressed bytes as content.
  SFSCheckMethodSupported(method);
  return true;
}

TSFSAdvancedFileStream::TSFSAdvancedFileStream(TGStream& raw, bool readOnly, uint8_t method)
    : raw_(raw), readOnly_(readOnly) {
  // Method 0 means open an existing stream; any other method starts a new one that replaces
  // whatever the raw stream held with a header counting zero blocks.
  if (method == 0) {
    Load();
    return;
  }
  SFSCheckMethodSupported(method);
  Assert(!readOnly);
  method_ = method;
  blockSize_ = SFSMethodBlockSize(method);
  raw_.SetSize(0);
  WriteHeader();
}

TSFSAdvancedFileStream::~TSFSAdvancedFileStream() {
  // A destructor must not throw, so a failed final flush is logged and the unflushed block is
  // lost.
  try {
    Flush();
  } catch (const EGException& e) {
    LogFmt("Compressed stream lost its last changes: %s", e.Message());
  }
}

void TSFSAdvancedFileStream::Load() {
  if (!IsStreamHeader(raw_))
    throw EngineError("TSFSAdvancedFileStream.Open - invalid compressed stream header.");
  int64_t rawSize = raw_.Size();
  uint8_t h[kHeaderSize];
  ReadAt(raw_, 0, h, kHeaderSize);
  blockSize_ = GetI32(h + 4);
  method_ = h[20];
  extraHeader_ = GetI32(h + 23);
  int32_t count = GetI32(h + 12);
  int64_t pos = kHeaderSize + int64_t(extraHeader_);
  // Each block needs at least its header, so with 100 bytes after the header, a count above 100 /
  // kBlockHeaderSize cannot fit. Rejecting it here keeps reserve from allocating for an impossible
  // count.
  if (count > (rawSize - pos) / kBlockHeaderSize)
    throw EngineErrorFmt(
        "TSFSAdvancedFileStream.Open - the stream is truncated: it counts %d blocks that do not "
        "fit its %d bytes.",
        count, rawSize);
  blocks_.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    auto bad = [&](const char* what) {
      return EngineErrorFmt("TSFSAdvancedFileStream.Open - block %d of %d %s.", i, count, what);
    };
    if (rawSize - pos < kBlockHeaderSize) throw bad("is missing: the stream is truncated");
    uint8_t b[kBlockHeaderSize];
    ReadAt(raw_, pos, b, kBlockHeaderSize);
    Block block{pos, GetI32(b), GetI32(b + 4), uint16_t(GetI32(b + 8))};
    int32_t next = GetI32(b + 12);
    if (block.CompressedSize <= 0 || block.CompressedSize > rawSize - pos - kBlockHeaderSize)
      throw bad("has an invalid compressed size");
    // Every block except the last must be exactly blockSize_, because Read and WriteAt find byte
    // pos in block pos / blockSize_. A 1.2 MB file with 512 KiB blocks has two full blocks and a
    // shorter last one.
    if (block.Size <= 0 || block.Size > blockSize_ || (i + 1 < count && block.Size != blockSize_))
      throw bad("has an invalid size");
    if ((GetI32(b + 8) >> 16) != 0) throw bad("has an invalid checksum field");
    // The next offset may leave a gap after this block's data, but it can neither point back into
    // it nor point past the end of the stream.
    if (next < pos + kBlockHeaderSize + block.CompressedSize || next > rawSize)
      throw bad("has an invalid next-block offset");
    blocks_.push_back(block);
    size_ += block.Size;
    pos = next;
  }
}

void TSFSAdvancedFileStream::WriteHeader() {
  uint8_t h[kHeaderSize];
  PutStreamHeader(h, blockSize_, int32_t(blocks_.size()), method_, extraHeader_);
  PutAt(raw_, 0, h, kHeaderSize);
}

int64_t TSFSAdvancedFileStream::BlocksEnd() const {
  // With no blocks, the first block goes right after the header and the extra header bytes.
  if (blocks_.empty()) return kHeaderSize + int64_t(extraHeader_);
  const Block& b = blocks_.back();
  return b.Pos + kBlockHeaderSize + b.CompressedSize;
}

void TSFSAdvancedFileStream::LoadBlock(int32_t index) {
  buffer_.resize(size_t(blocks_[size_t(index)].Size));
  DecodeBlock(index, buffer_.data());
}

void TSFSAdvancedFileStream::DecodeBlock(int32_t index, uint8_t* out) {
  const Block& b = blocks_[size_t(index)];
  // packed_ is reused as scratch space across calls, so it is not reallocated for every block.
  packed_.resize(size_t(b.CompressedSize));
  ReadAt(raw_, b.Pos + kBlockHeaderSize, packed_.data(), packed_.size());
  switch (SFSDecompressBlock(method_, packed_.data(), packed_.size(), out, size_t(b.Size))) {
    case TSFSDecodeResult::Ok:
      break;
    case TSFSDecodeResult::WrongSize:
      throw EngineError("TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size.");
    case TSFSDecodeResult::Failed:
      throw EngineError("TSFSAdvancedFileStream.LoadBlock - decompression error.");
  }
  // The CRC is checked on the decoded bytes, after the size has already been checked.
  if (Crc16Arc(out, size_t(b.Size)) != b.Crc)
    throw EngineError("TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
}

void TSFSAdvancedFileStream::EnsureBlock(int32_t index) {
  if (current_ == index) return;
  FlushBlock();
  // Clearing current_ before loading means that, if LoadBlock throws, no block is claimed by a
  // half-filled buffer.
  current_ = -1;
  // An index equal to the block count starts a new, empty block that FlushBlock will append.
  if (index < int32_t(blocks_.size()))
    LoadBlock(index);
  else
    buffer_.clear();
  current_ = index;
}

void TSFSAdvancedFileStream::WriteBlock(int64_t pos, const Block& b, const void* data) {
  uint8_t h[kBlockHeaderSize];
  PutBlockHeader(h, pos, b.CompressedSize, b.Size, b.Crc);
  PutAt(raw_, pos, h, kBlockHeaderSize);
  // The data goes where the header write left the position, right after the header.
  raw_.WriteBuffer(data, size_t(b.CompressedSize));
}

void TSFSAdvancedFileStream::FlushBlock() {
  if (!dirty_) return;
  std::vector<uint8_t> packed;
  if (!SFSCompressBlock(method_, buffer_.data(), buffer_.size(), packed) ||
      packed.size() > size_t(INT32_MAX))
    RaiseCompressionError();
  Block block{0, int32_t(packed.size()), int32_t(buffer_.size()),
              Crc16Arc(buffer_.data(), buffer_.size())};
  // Appending writes the block first and rewrites the header count afterwards, so the header
  // counts the block only once it is written.
  if (current_ == int32_t(blocks_.size())) {
    block.Pos = BlocksEnd();
    WriteBlock(block.Pos, block, packed.data());
    blocks_.push_back(block);
    WriteHeader();
  } else {
    Block& old = blocks_[size_t(current_)];
    block.Pos = old.Pos;
    // When the compressed size is unchanged, the new block fits exactly where the old one was and
    // nothing else moves.
    if (block.CompressedSize == old.CompressedSize) {
      WriteBlock(block.Pos, block, packed.data());
      old = block;
    } else {
      // The later blocks move to sit right behind this one, whether it grew or shrank; all
      // of them are read before anything is written, so none is lost.
      std::vector<std::vector<uint8_t>> later;
      for (size_t i = size_t(current_) + 1; i < blocks_.size(); ++i) {
        later.emplace_back(size_t(blocks_[i].CompressedSize));
        ReadAt(raw_, blocks_[i].Pos + kBlockHeaderSize, later.back().data(), later.back().size());
      }
      WriteBlock(block.Pos, block, packed.data());
      old = block;
      // For example, if block 0 of 3 grows from 400 to 450 compressed bytes, blocks 1 and 2 are
      // rewritten 50 bytes later with new next offsets. The stream is then cut at the new end,
      // which also drops stale bytes when the block shrank.
      int64_t pos = block.Pos + kBlockHeaderSize + block.CompressedSize;
      for (size_t i = size_t(current_) + 1; i < blocks_.size(); ++i) {
        blocks_[i].Pos = pos;
        WriteBlock(pos, blocks_[i], later[i - size_t(current_) - 1].data());
        pos += kBlockHeaderSize + blocks_[i].CompressedSize;
      }
      raw_.SetSize(pos);
    }
  }
  dirty_ = false;
}

void TSFSAdvancedFileStream::Flush() {
  FlushBlock();
}

size_t TSFSAdvancedFileStream::Read(void* buffer, size_t count) {
  if (pos_ >= size_) return 0;
  size_t n = size_t(std::min<int64_t>(int64_t(count), size_ - pos_));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (size_t left = n; left > 0;) {
    int32_t index = int32_t(pos_ / blockSize_);
    size_t offset = size_t(pos_ % blockSize_);
    // A whole block the caller wants is decoded straight into the caller's buffer.
    if (offset == 0 && index != current_ && index < int32_t(blocks_.size()) &&
        left >= size_t(blocks_[size_t(index)].Size)) {
      size_t k = size_t(blocks_[size_t(index)].Size);
      DecodeBlock(index, out);
      out += k;
      left -= k;
      pos_ += int64_t(k);
      continue;
    }
    EnsureBlock(index);
    // An offset beyond the decoded length means the block is shorter than the stream size implies.
    if (offset >= buffer_.size()) throw EngineError("TSFSAdvancedFileStream.Read - invalid block.");
    size_t k = std::min(left, buffer_.size() - offset);
    std::memcpy(out, buffer_.data() + offset, k);
    out += k;
    left -= k;
    pos_ += int64_t(k);
  }
  return n;
}

void TSFSAdvancedFileStream::WriteAt(int64_t pos, const void* data, size_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (count > 0) {
    int32_t index = int32_t(pos / blockSize_);
    size_t offset = size_t(pos % blockSize_);
    EnsureBlock(index);
    // Writes are split at block boundaries: with 512 KiB blocks, 1000 bytes at offset 524000 put
    // 288 bytes in block 0 and 712 in block 1.
    size_t k = std::min(count, size_t(blockSize_) - offset);
    // The buffer grows only as far as the write reaches, so the last block stays exactly as long
    // as the content.
    if (buffer_.size() < offset + k) buffer_.resize(offset + k);
    std::memcpy(buffer_.data() + offset, in, k);
    dirty_ = true;
    in += k;
    count -= k;
    pos += int64_t(k);
    size_ = std::max(size_, pos);
  }
}

void TSFSAdvancedFileStream::ExtendTo(int64_t size) {
  // Zeros are written in chunks of at most one block. When size equals size_, the vector is empty
  // and the loop does not run.
  std::vector<uint8_t> zeros(std::min<int64_t>(size - size_, blockSize_), 0);
  while (size_ < size)
    WriteAt(size_, zeros.data(), size_t(std::min<int64_t>(size - size_, int64_t(zeros.size()))));
}

size_t TSFSAdvancedFileStream::Write(const void* buffer, size_t count) {
  if (readOnly_) throw EngineError("TSFSFileStream.Write - file is in read only mode.");
  // Filling the gap with zeros first keeps every block but the last at full size.
  if (pos_ > size_) ExtendTo(pos_);
  WriteAt(pos_, buffer, count);
  pos_ += int64_t(count);
  return count;
}

int64_t TSFSAdvancedFileStream::Seek(int64_t offset, TGSeekOrigin origin) {
  int64_t base = origin == TGSeekOrigin::Begin ? 0 : origin == TGSeekOrigin::Current ? pos_ : size_;
  if (base + offset < 0) Raise<EGStreamError>("Stream seek error");
  return pos_ = base + offset;
}

void TSFSAdvancedFileStream::SetSize(int64_t size) {
  if (readOnly_) throw EngineError("TSFSFileStream.SetSize - file is in read only mode.");
  if (size < 0) Raise<EGStreamError>("Stream seek error");
  // Growing, or keeping the same size, goes through ExtendTo, which writes zero bytes.
  if (size >= size_) {
    ExtendTo(size);
    return;
  }
  FlushBlock();
  current_ = -1;
  // With 512 KiB blocks, a size of 600 KiB keeps 2 blocks, and the second is cut to 88 KiB and
  // recompressed in place. At an exact multiple, the last kept block is already whole; a size of 0
  // keeps none.
  size_t keep = size_t((size + blockSize_ - 1) / blockSize_);
  blocks_.resize(keep);
  size_ = size;
  if (keep > 0 && size % blockSize_ != 0) {
    EnsureBlock(int32_t(keep - 1));
    buffer_.resize(size_t(size % blockSize_));
    dirty_ = true;
    FlushBlock();
  }
  // The raw stream is cut right after the last kept block, and the header gets the new count.
  raw_.SetSize(BlocksEnd());
  WriteHeader();
}

std::string SFSPackStream(uint8_t method, std::string_view content) {
  SFSCheckMethodSupported(method);
  Assert(method != 0);
  const size_t blockSize = size_t(SFSMethodBlockSize(method));
  // Empty content gives a header counting zero blocks and nothing after it.
  const size_t blockCount = (content.size() + blockSize - 1) / blockSize;
  std::string out(size_t(TSFSAdvancedFileStream::kHeaderSize), '\0');
  PutStreamHeader(reinterpret_cast<uint8_t*>(out.data()), int32_t(blockSize), int32_t(blockCount),
                  method, 0);
  std::vector<uint8_t> packed;
  for (size_t at = 0; at < content.size(); at += blockSize) {
    const auto* data = reinterpret_cast<const uint8_t*>(content.data() + at);
    size_t size = std::min(blockSize, content.size() - at);
    if (!SFSCompressBlock(method, data, size, packed) || packed.size() > size_t(INT32_MAX))
      RaiseCompressionError();
    uint8_t h[TSFSAdvancedFileStream::kBlockHeaderSize];
    // Each block header's next offset is worked out from the current output length, so the chain
    // matches what Load expects.
    PutBlockHeader(h, int64_t(out.size()), int32_t(packed.size()), int32_t(size),
                   Crc16Arc(data, size));
    out.append(reinterpret_cast<const char*>(h), sizeof h);
    out.append(reinterpret_cast<const char*>(packed.data()), packed.size());
  }
  return out;
}

// ---------------------------------------------------------------------------------------

TSFSFileStream::TSFSFileStream(TSingleFileSystem* archive, uint8_t compression,
                               std::string_view password, std::string_view path, uint32_t mode) {
  // A password is refused before any file is created or opened.
  if (!password.empty())
    throw EngineError(
        "TSFSFileStream.Create - password-protected files are not supported; open the file "
        "without a password");
  if (mode == fmCreate) {
    // Compression 0 takes the archive's default, and if that is also 0 the file is stored as plain
    // bytes.
    uint8_t method = compression != 0 ? compression : archive->DefaultCompression();
    SFSCheckMethodSupported(method);
    user_ = std::make_unique<TSFSUserFileStream>(archive, path, fmCreate);
    // The compressed layer writes its empty header into the new file at once.
    if (method != 0) advanced_ = std::make_unique<TSFSAdvancedFileStream>(*user_, false, method);
    return;
  }
  user_ = std::make_unique<TSFSUserFileStream>(archive, path, mode);
  OpenContent();
}

TSFSFileStream::TSFSFileStream(TSingleFileSystem* archive, int32_t recordId)
    : user_(std::make_unique<TSFSUserFileStream>(archive, recordId)) {
  OpenContent();
}

void TSFSFileStream::OpenContent() {
  if (TSFSAdvancedFileStream::IsStreamHeader(*user_))
    advanced_ = std::make_unique<TSFSAdvancedFileStream>(*user_, user_->ReadOnly());
  // IsStreamHeader moved the raw position, so it is set back to the start for a plain file.
  user_->SetPosition(0);
}

TSFSFileStream::~TSFSFileStream() {
  // Resetting here, instead of relying on the order in which members are destroyed, makes sure the
  // compressed layer flushes before user_ is gone.
  advanced_.reset();  // writes its last block through user_
}

uint8_t TSFSFileStream::Method() const {
  // Plain content reports method 0.
  return advanced_ ? advanced_->Method() : 0;
}

size_t TSFSFileStream::Read(void* buffer, size_t count) {
  return advanced_ ? advanced_->Read(buffer, count) : user_->Read(buffer, count);
}

size_t TSFSFileStream::Write(const void* buffer, size_t count) {
  return advanced_ ? advanced_->Write(buffer, count) : user_->Write(buffer, count);
}

int64_t TSFSFileStream::Seek(int64_t offset, TGSeekOrigin origin) {
  return advanced_ ? advanced_->Seek(offset, origin) : user_->Seek(offset, origin);
}

int64_t TSFSFileStream::Size() {
  return advanced_ ? advanced_->Size() : user_->Size();
}

void TSFSFileStream::SetSize(int64_t size) {
  advanced_ ? advanced_->SetSize(size) : user_->SetSize(size);
}

void TSFSFileStream::Flush() {
  // A plain stream buffers nothing at this level, so there is nothing to flush.
  if (advanced_) advanced_->Flush();
}
