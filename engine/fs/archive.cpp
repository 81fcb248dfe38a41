// Opening and creating archives, the archive header, and reading and writing whole pages.
// Free space, the directory, file contents, the check and import/export each have a file of
// their own (archive_*.cpp); archive_format.h says the bytes.
#include "engine/fs/archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/fs/archive_format.h"
#include "engine/fs/archive_stream.h"

using namespace sfs;

namespace {

// The image of the last write-behind archive closed, kept for the next one: such archives
// come one after another (a save each), and a fresh image of a few hundred kilobytes costs a
// page fault for each of its pages. Images past the limit are let go.
constexpr size_t kSpareImageLimit = size_t(16) << 20;

// Holds at most one spare write-behind image; the mutex lets archives closed and opened on
// different threads hand it over without a race.
struct TSpareImage {
  std::mutex Mutex;
  std::vector<uint8_t> Image;
};

TSpareImage& SpareImage() {
  static auto* spare = new TSpareImage;  // never destroyed: archives may close at exit
  return *spare;
}

// Moves the spare out and sets the slot to {} so it is surely empty afterwards, since a moved-from
// vector's state is unspecified. Clearing drops the old bytes but keeps the allocation, so the new
// archive starts at size 0 with pages that are already faulted in.
std::vector<uint8_t> TakeSpareImage() {
  TSpareImage& spare = SpareImage();
  std::lock_guard lock(spare.Mutex);
  std::vector<uint8_t> image = std::move(spare.Image);
  spare.Image = {};
  image.clear();
  return image;
}

// Keeps whichever image has the larger capacity: the swap leaves the smaller one in the caller's
// vector, freed with the archive. An image over 16 MiB never becomes the spare.
void KeepSpareImage(std::vector<uint8_t>& image) {
  if (image.capacity() > kSpareImageLimit) return;
  TSpareImage& spare = SpareImage();
  std::lock_guard lock(spare.Mutex);
  if (image.capacity() > spare.Image.capacity()) spare.Image.swap(image);
}

}  // namespace

// Only the mode differs from the default options, so any mode but fmCreate opens an existing
// archive with page parameters taken from its header.
std::unique_ptr<TSingleFileSystem> TSingleFileSystem::Open(const std::string& path, uint32_t mode) {
  TSFSOpenOptions options;
  options.Mode = mode;
  return Open(path, options);
}

// fmCreate sends the constructor down its create branch; the page parameters are checked there by
// ComputeGeometry.
std::unique_ptr<TSingleFileSystem> TSingleFileSystem::Create(const std::string& path,
                                                             int32_t pageSize,
                                                             int32_t pagesPerExtent,
                                                             uint8_t defaultCompression) {
  TSFSOpenOptions options;
  options.Mode = fmCreate;
  options.PageSize = pageSize;
  options.PagesPerExtent = pagesPerExtent;
  options.DefaultCompression = defaultCompression;
  return Open(path, options);
}

std::unique_ptr<TSingleFileSystem> TSingleFileSystem::Open(const std::string& path,
                                                           const TSFSOpenOptions& options) {
  return std::unique_ptr<TSingleFileSystem>(new TSingleFileSystem(path, options));
}

// Unsupported options are refused before any file is touched. Then the descriptor is opened, and
// the empty archive is written or the existing one is read and checked. A throwing constructor
// runs no destructor, so the catch below must close fd_ itself.
TSingleFileSystem::TSingleFileSystem(const std::string& path, const TSFSOpenOptions& o)
    : path_(path) {
  if (o.PartSize != -1)
    throw EngineError("TSingleFileSystem.Create - archives split into parts are not supported");
  if (o.Password.size() > 32) throw EngineErrorFmt("Password length should be shorter then %d", 32);
  if (o.Question.size() > 100)
    throw EngineErrorFmt("Question length should be shorter then %d", 100);
  if (!o.Password.empty() || !o.Answer.empty() || !o.Question.empty())
    throw EngineError(
        "TSingleFileSystem.Create - password-protected archives are not supported; create the "
        "archive without a password");
  std::string native = ToNativePath(path);
  uint32_t mode = o.Mode;
  // With Reopen an existing file is kept rather than truncated, and its header's page parameters
  // win over o.PageSize and o.PagesPerExtent.
  if (mode == fmCreate && o.Reopen && ::FileExists(native)) mode = fmOpenReadWrite;
  if (mode == fmCreate) {
    pageSize_ = o.PageSize;
    ppe_ = o.PagesPerExtent;
    // Geometry and method are checked before open with O_TRUNC, so bad parameters leave an
    // existing file of that name intact.
    ComputeGeometry();
    SFSCheckMethodSupported(o.DefaultCompression);
    fd_ = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
      throw EngineErrorFmt("TSingleFileSystem.Create - can not create file \"%s\". %s", path,
                           std::strerror(errno));
    readOnly_ = false;
    writeBehind_ = o.WriteBehind;
    if (writeBehind_) {
      // Reserving no more than the reused image's capacity costs nothing; a larger SizeHint
      // reallocates once here instead of growing step by step.
      image_ = TakeSpareImage();
      image_.reserve(o.SizeHint);
    }
  } else {
    if (!::FileExists(native)) throw EngineErrorFmt("File '%s' not found", path);
    // The low two bits pick the access: 0 is read only, 1 and 2 read and write. For example, mode
    // 0x40 gives 0x40 & 3 = 0, so it opens read only.
    readOnly_ = (mode & 3) == fmOpenRead;
    fd_ = ::open(native.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0)
      throw EngineErrorFmt("TSingleFileSystem.Create - can not open file \"%s\". %s", path,
                           std::strerror(errno));
  }
  try {
    if (mode == fmCreate)
      CreateNew(o.DefaultCompression);
    else
      OpenExisting();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

// Handles are cleared first so their streams finish while the archive is whole, and user streams
// still open are cut loose. Write errors here are only logged, because a destructor must not
// throw; Flush is the call that raises them.
TSingleFileSystem::~TSingleFileSystem() {
  handles_.clear();
  if (map_) ::munmap(const_cast<uint8_t*>(map_), mapSize_);
  for (TSFSUserFileStream* s : streams_) s->archive_ = nullptr;
  if (fd_ >= 0) {
    try {
      // Bitmaps go out before the image, in the same order as Flush, so for a write-behind archive
      // their pages are part of the image when it is written.
      if (!readOnly_) WriteBitmaps();
      if (writeBehind_) WriteBehindImage();
    } catch (const EGException& e) {
      LogFmt("Archive \"%s\": %s", path_, e.Message());
    }
    ::close(fd_);
  }
  // Runs even when the writes above failed, and for an archive made read only by FinishWriting,
  // because writeBehind_ stays set.
  if (writeBehind_) KeepSpareImage(image_);
}

// Derives how many extents one PFS page (one bit per page) and one GAM page (one bit per extent)
// cover. For 4096-byte pages and 8 per extent: payload 4064, bits 32512, pfsExtents 4064,
// gamExtents 32512, 7 records per page, 1016 map entries.
void TSingleFileSystem::ComputeGeometry() {
  if (pageSize_ < kSFSMinPageSize)
    throw EngineErrorFmt("TPageFileManager.Create - page size should be >= %sbytes .", "544");
  if (pageSize_ > kSFSMaxPageSize)
    throw EngineErrorFmt("TPageFileManager.Create - page size should be <= %d bytes.",
                         kSFSMaxPageSize);
  if (ppe_ < 1)
    throw EngineError("TPageFileManager.Create - extent page count should be >= 1 Page.");
  if (ppe_ > kSFSMaxPagesPerExtent)
    throw EngineErrorFmt("TPageFileManager.Create - extent page count should be <= %d Pages.",
                         kSFSMaxPagesPerExtent);
  payload_ = pageSize_ - kSFSPageHeaderSize;
  int64_t bits = int64_t(payload_) * 8;
  // Rounds down to whole extents, then to whole bytes. With 1024-byte pages (7936 bits) and 3
  // pages per extent, used is 7928, giving pfsExtents 2642. gamExtents is then 7920, and 7920 %
  // 2642 = 2636, so the check below refuses that geometry.
  int64_t used = bits / ppe_ * ppe_ / 8 * 8;
  pfsExtents_ = int32_t(used / ppe_);
  if (pfsExtents_ < 1)
    throw EngineErrorFmt(
        "TPageFileManager.Create - %d pages per extent do not fit a page of %d bytes.", ppe_,
        pageSize_);
  gamExtents_ = int32_t(bits / pfsExtents_ * pfsExtents_ / 8 * 8);
  // A GAM range must hold whole PFS ranges, or bitmap pages could land on each other.
  if (gamExtents_ < pfsExtents_ || gamExtents_ % pfsExtents_ != 0)
    throw EngineErrorFmt(
        "TPageFileManager.Create - page size %d with %d pages per extent is not supported.",
        pageSize_, ppe_);
  recordsPerPage_ = payload_ / kSFSRecordSize;
  mapEntries_ = payload_ / 4;
}

// ---------------------------------------------------------------------------------------
// The header

void TSingleFileSystem::WriteHeader() {
  // A read-only archive keeps its header as it is; the call is simply skipped.
  if (readOnly_) return;
  ArchiveHeader h;
  h.PageSize = pageSize_;
  h.PagesPerExtent = ppe_;
  h.GAMPageCount = int32_t(gam_.size());
  h.PFSPageCount = int32_t(pfs_.size());
  h.DirPageCount = int32_t(dirPages_.size());
  // Only the first directory page is recorded in the header; -1 marks an empty directory.
  h.DirFirstPage = dirPages_.empty() ? -1 : dirPages_.front();
  h.DirItemCount = dirItemCount_;
  h.PageCount = pageCount_;
  h.DefaultCompression = defaultCompression_;
  uint8_t bytes[kSFSHeaderSize];
  h.Write(bytes);
  WriteRaw(0, bytes, sizeof bytes);
}

// A page count of 1 means page 0 only and no extents. Writing the whole zero page first keeps the
// file a whole number of pages, and the header is then written over its first 256 bytes.
void TSingleFileSystem::CreateNew(uint8_t defaultCompression) {
  defaultCompression_ = defaultCompression;
  pageCount_ = 1;
  // The empty archive is one whole page: the header, then zeros.
  std::vector<uint8_t> page0(size_t(pageSize_), 0);
  WriteRaw(0, page0.data(), page0.size());
  WriteHeader();
}

// Each header field is checked before anything is sized by it: length, signature, checksum,
// version, geometry, page count against file length, bitmap counts, then directory counts. Only
// after these checks are the bitmaps and directory loaded.
void TSingleFileSystem::OpenExisting() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EngineErrorFmt("File '%s' not found", path_);
  int64_t fileLength = st.st_size;
  uint8_t bytes[kSFSHeaderSize];
  if (fileLength < kSFSHeaderSize)
    throw EngineError("TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.");
  ReadRaw(0, bytes, kSFSHeaderSize);
  ArchiveHeader h = ArchiveHeader::Read(bytes);
  if (!h.SignatureMatches())
    throw EngineError("TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.");
  auto corrupted = [&] { return EngineErrorFmt("File %s has corrupted header.", path_); };
  if (h.HeaderChecksum != ArchiveHeader::Checksum(bytes)) throw corrupted();
  if (h.Version != kVersionBits || h.FirstExtentPage != 1) throw corrupted();
  pageSize_ = h.PageSize;
  ppe_ = h.PagesPerExtent;
  ComputeGeometry();
  if (h.Encrypted != 0)
    throw EngineErrorFmt(
        "Archive \"%s\" is encrypted; password-protected archives are not supported", path_);
  defaultCompression_ = h.DefaultCompression;
  if (defaultCompression_ > kSFSMaxMethod) throw corrupted();
  pageCount_ = h.PageCount;
  dirItemCount_ = h.DirItemCount;
  // Every counted page must lie in the file. The last extent may be partly counted: other
  // writers count pages up to the highest one handed out.
  if (pageCount_ < 1) throw corrupted();
  // For example, a header counting 10 pages of 4096 bytes needs at least 40960 bytes of file. With
  // one page, the 256 bytes checked above are enough.
  if (pageCount_ > 1 && int64_t(pageCount_) * pageSize_ > fileLength)
    throw EngineErrorFmt(
        "File %s is truncated: its header counts %d pages of %d bytes but the file holds %d "
        "bytes.",
        path_, pageCount_, pageSize_, fileLength);
  // With 10 pages and 8 per extent, (9 + 7) / 8 = 2 extents, so 1 PFS page and 1 GAM page are
  // expected.
  int32_t extents = ExtentCount();
  if (h.PFSPageCount != (extents + pfsExtents_ - 1) / pfsExtents_ ||
      h.GAMPageCount != (extents + gamExtents_ - 1) / gamExtents_)
    throw corrupted();
  // The item count must need every directory page. With 7 records per page and 2 pages it must be
  // 8 to 14; with 0 pages the first page must be -1 and the count 0.
  int32_t dirCount = h.DirPageCount;
  if (dirCount < 0 || dirCount >= pageCount_ || (dirCount == 0) != (h.DirFirstPage == -1) ||
      dirItemCount_ < 0 || int64_t(dirItemCount_) > int64_t(dirCount) * recordsPerPage_ ||
      int64_t(dirItemCount_) <= int64_t(dirCount - 1) * recordsPerPage_)
    throw corrupted();
  if (dirCount == 0 && dirItemCount_ != 0) throw corrupted();
  pfs_.resize(size_t(h.PFSPageCount));
  gam_.resize(size_t(h.GAMPageCount));
  sgam_.resize(size_t(h.GAMPageCount));
  LoadBitmaps();
  dirPages_.assign(size_t(dirCount), -1);
  if (dirCount > 0) dirPages_[0] = h.DirFirstPage;
  LoadDirectory();
  // Only a writable archive is reconciled and padded out; a read-only open never writes.
  if (!readOnly_) {
    ReconcileBitmaps();
    CompleteLastExtent();
  }
  // A read-only archive never changes length, so its pages are read from a mapping: file
  // reads then copy and verify each payload in one pass. Without a mapping, preadv serves.
  if (readOnly_ && pageCount_ > 1) {
    mapSize_ = size_t(pageCount_) * size_t(pageSize_);
    void* m = ::mmap(nullptr, mapSize_, PROT_READ, MAP_SHARED, fd_, 0);
    map_ = m == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(m);
  }
}

// With 10 pages and 8 per extent, whole is 1 + 2 × 8 = 17. Pages 10 to 16 are added, and the file
// is lengthened to 17 pages only if it is shorter. System pages among them are marked used, not
// free.
void TSingleFileSystem::CompleteLastExtent() {
  int32_t whole = 1 + ExtentCount() * ppe_;
  if (whole == pageCount_) return;
  // The uncounted rest of the last extent joins the archive as free pages, so this writer
  // keeps its rule: the file always holds 1 + whole extents.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || (st.st_size < int64_t(whole) * pageSize_ &&
                                 ::ftruncate(fd_, off_t(int64_t(whole) * pageSize_)) != 0))
    throw EngineErrorFmt("TSingleFileSystem - can not grow \"%s\". %s", path_,
                         std::strerror(errno));
  int32_t counted = pageCount_;
  pageCount_ = whole;
  for (int32_t p = counted; p < whole; ++p) SetPageFree(p, !IsSystemPage(p));
  // The last extent's GAM and SGAM bits follow its page bits, so they are recomputed after the
  // pages above changed.
  UpdateExtentBits(ExtentCount() - 1);
  WriteBitmaps();
  WriteHeader();
}

// The method is checked before it is stored, and the header is rewritten at once, so the new
// default survives without a flush.
void TSingleFileSystem::SetDefaultCompression(uint8_t method) {
  RequireWritable("SetDefaultCompression");
  SFSCheckMethodSupported(method);
  defaultCompression_ = method;
  WriteHeader();
}

void TSingleFileSystem::RequireWritable(const char* operation) const {
  if (readOnly_)
    throw EngineErrorFmt("TSingleFileSystem.%s - archive \"%s\" is open read only.", operation,
                         path_);
}

// ---------------------------------------------------------------------------------------
// Pages

void TSingleFileSystem::ReadRaw(int64_t offset, void* buffer, size_t count) {
  // In write-behind the image is the whole file, so any read past its size is an error, just as a
  // short read is on disk.
  if (writeBehind_) {
    if (offset < 0 || uint64_t(offset) + count > image_.size())
      throw EngineErrorFmt("TSingleFileSystem - can not read \"%s\" at offset %d. %s", path_,
                           offset, "Unexpected end");
    std::memcpy(buffer, image_.data() + offset, count);
    return;
  }
  // pread may return fewer bytes than asked, so the loop continues. EINTR is retried, and 0 means
  // the file ended early.
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done,
                        off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EngineErrorFmt("TSingleFileSystem - can not read \"%s\" at offset %d. %s", path_,
                           offset + int64_t(done), n < 0 ? std::strerror(errno) : "Unexpected end");
    done += size_t(n);
  }
}

// The bitmaps go first, then the write-behind image, and only then fsync, so everything written is
// covered. fsync is retried on EINTR.
void TSingleFileSystem::Flush() {
  RequireWritable("Flush");
  WriteBitmaps();
  if (writeBehind_) WriteBehindImage();
  while (::fsync(fd_) != 0) {
    if (errno != EINTR)
      throw EngineErrorFmt("TSingleFileSystem - can not write \"%s\". %s", path_, std::strerror(errno));
  }
}

// After the flush, readOnly_ makes RequireWritable and WriteRaw's assertion refuse writes. A
// write-behind archive keeps reading from image_ through ReadRaw.
void TSingleFileSystem::FinishWriting(const std::string& path) {
  RequireWritable("FinishWriting");
  Flush();
  readOnly_ = true;
  path_ = path;
}

// F_DUPFD_CLOEXEC gives an independent descriptor with close-on-exec set. It also returns -1 when
// fcntl fails.
int TSingleFileSystem::ShareFile() const {
  return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

// The image grows to cover the write, and resize zero-fills any gap. The dirty range becomes the
// union of all writes, so one write later covers it all, including untouched bytes in between.
void TSingleFileSystem::WriteRaw(int64_t offset, const void* buffer, size_t count) {
  Assert(!readOnly_);
  if (writeBehind_) {
    size_t at = size_t(offset), end = at + count;
    if (end > image_.size()) image_.resize(end);
    std::memcpy(image_.data() + at, buffer, count);
    dirtyFrom_ = std::min(dirtyFrom_, at);
    dirtyTo_ = std::max(dirtyTo_, end);
    return;
  }
  WriteToDisk(offset, buffer, count);
}

// The range is reset only after WriteToDisk returns; if it throws, the range is kept and a later
// Flush writes it again.
void TSingleFileSystem::WriteBehindImage() {
  if (dirtyFrom_ >= dirtyTo_) return;
  WriteToDisk(int64_t(dirtyFrom_), image_.data() + dirtyFrom_, dirtyTo_ - dirtyFrom_);
  dirtyFrom_ = SIZE_MAX;
  dirtyTo_ = 0;
}

// pwrite returning 0 is taken as a full disk rather than retried forever.
void TSingleFileSystem::WriteToDisk(int64_t offset, const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                         off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EngineErrorFmt("TSingleFileSystem - can not write \"%s\". %s", path_,
                           n < 0 ? std::strerror(errno) : "Disk full");
    done += size_t(n);
  }
}

// A page number outside 1 to pageCount_ - 1 (page 0 is the header) or a page that fails VerifyPage
// gives false, not an exception. page_ is a shared scratch buffer that each ReadPage and WritePage
// overwrites.
bool TSingleFileSystem::ReadPage(int32_t pageNo, uint8_t kind, std::vector<uint8_t>& payload,
                                 int32_t* next) {
  if (pageNo < 1 || pageNo >= pageCount_) return false;
  page_.resize(size_t(pageSize_));
  ReadRaw(int64_t(pageNo) * pageSize_, page_.data(), page_.size());
  payload.resize(size_t(payload_));
  if (!VerifyPage(page_.data(), page_.data() + kSFSPageHeaderSize, size_t(payload_), kind,
                  payload.data()))
    return false;
  // The next-page link is read only after the page verified, so a damaged page never yields a
  // link.
  if (next) *next = PageHeader::Read(page_.data()).NextPageNo;
  return true;
}

// The checksum covers exactly payload_ bytes of the caller's buffer, which must be that long. The
// whole page, header and payload, goes out in one WriteRaw at pageNo × pageSize_.
void TSingleFileSystem::WritePage(int32_t pageNo, uint8_t kind, const uint8_t* payload,
                                  int32_t next) {
  Assert(pageNo >= 1 && pageNo < pageCount_);
  page_.resize(size_t(pageSize_));
  PageHeader h;
  h.NextPageNo = next;
  h.Checksum = XorChecksum(payload, size_t(payload_));
  h.PageKind = kind;
  h.Write(page_.data());
  std::memcpy(page_.data() + kSFSPageHeaderSize, payload, size_t(payload_));
  WriteRaw(int64_t(pageNo) * pageSize_, page_.data(), page_.size());
}
