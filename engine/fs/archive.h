// The paged archive: a tree of folders and files inside one disk file.
//
// The disk file is an array of fixed-size pages. Page 0 holds the 256-byte header; every
// other page is a 32-byte page header and a payload. Allocation bitmaps (PFS: one bit per
// page, set = free; GAM: extent wholly free; SGAM: extent shared) say which pages are free, a
// chain of directory pages holds 512-byte records for every folder and file, and each file's
// data pages are listed by a chain of page-map pages. docs/archive.md has the byte layout.
//
// Nothing read from the file is trusted: every field, page number, page kind, checksum and
// chain is checked, and a bad one gives an engine error rather than a crash or a huge
// allocation. Read-only archives are never written to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// File attribute bits as the search records report them.
inline constexpr int32_t faReadOnly = 1;
inline constexpr int32_t faHidden = 2;
inline constexpr int32_t faSysFile = 4;
inline constexpr int32_t faDirectory = 16;
inline constexpr int32_t faArchive = 32;
inline constexpr int32_t faAnyFile = 0x3F;

// The two page parameter sets the engine uses.
inline constexpr int32_t kSFSSmallPageSize = 1024;
inline constexpr int32_t kSFSSmallPagesPerExtent = 4;
inline constexpr int32_t kSFSPageSize = 4096;
inline constexpr int32_t kSFSPagesPerExtent = 8;
// Limits on the page parameters, so a forged header cannot ask for absurd buffers.
inline constexpr int32_t kSFSMinPageSize = 544;
inline constexpr int32_t kSFSMaxPageSize = 1 << 20;
inline constexpr int32_t kSFSMaxPagesPerExtent = 4096;

inline constexpr int32_t kSFSHeaderSize = 256;
inline constexpr int32_t kSFSPageHeaderSize = 32;
inline constexpr int32_t kSFSRecordSize = 512;
inline constexpr int32_t kSFSMaxNameBytes = 259;
// Folders and files are made at most this many levels deep (a file in 255 nested folders).
// Deeper trees in archives from elsewhere are still read.
inline constexpr int32_t kSFSMaxDepth = 256;

enum TSFSPageKind : uint8_t {
  pkDirectory = 1,
  pkGAM = 2,
  pkSGAM = 3,
  pkPFS = 4,
  pkFileMap = 5,
  pkFileData = 6,
};

// Compression methods of files. 0 stores plain content without a stream header.
inline constexpr uint8_t kSFSMaxMethod = 9;
bool SFSMethodIsPPMd(uint8_t method);
bool SFSMethodIsZlib(uint8_t method);
bool SFSMethodIsBzip2(uint8_t method);
int32_t SFSMethodLevel(uint8_t method);
int32_t SFSMethodBlockSize(uint8_t method);
// Fails with a message naming the method when this build cannot write or read it.
void SFSCheckMethodSupported(uint8_t method);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0), as page and block checksums use.
uint16_t Crc16Arc(const void* data, size_t size, uint16_t crc = 0);
// XOR of the little-endian 32-bit words; a last partial word counts as zero-padded.
uint32_t XorChecksum(const void* data, size_t size);

// Windows file time (100 ns since 1601, UTC) of now, and conversions to and from the
// local DOS date-time stamps the search records carry.
int64_t SFSFileTimeNow();
int32_t FileTimeToLocalDosDateTime(int64_t fileTime);
int64_t LocalDosDateTimeToFileTime(int32_t dosTime);

struct TSFSSearchRec {
  std::string Name;  // UTF-8
  int64_t Size = 0;
  int32_t Attr = 0;
  int32_t Time = 0;  // last write, local DOS date-time
  int64_t CreationTime = 0, LastWriteTime = 0, LastAccessTime = 0;
  // The search in progress.
  std::vector<int32_t> Pending;
  size_t Next = 0;
  std::string Mask;
  int32_t Attributes = 0;
};

// True when `name` matches a mask: "*" and "*.*" match everything, "?" one character, "*"
// any run; ASCII letters compare without regard to case.
bool MatchesMask(std::string_view name, std::string_view mask);

class TSFSUserFileStream;
class TSFSFileStream;

// Everything the full form of opening or creating an archive takes. The game needs only
// TSingleFileSystem::Open and Create; this is for the rest (the reopen flag, and the
// password, question and part size that are refused with a message saying so).
struct TSFSOpenOptions {
  uint32_t Mode = 0;  // fmOpenRead
  int32_t PartSize = -1;
  // For a new archive.
  int32_t PageSize = kSFSPageSize;
  int32_t PagesPerExtent = kSFSPagesPerExtent;
  uint8_t DefaultCompression = 0;
  std::string_view Question = {}, Answer = {}, Password = {};
  // Creating over an existing file opens it for reading and writing instead.
  bool Reopen = false;
  // For a new archive: build the whole file in memory and write it at Flush (or on closing)
  // in one go, instead of page by page. For archives made at once and flushed before they
  // are used, such as a saved profile.
  bool WriteBehind = false;
  // For a write-behind archive: the size it is expected to reach, made room for at once
  // rather than grown into.
  size_t SizeHint = 0;
};

class TSingleFileSystem {
 public:
  // Opens an existing archive: mode 0 (fmOpenRead) read only, 1 and 2 for reading and
  // writing. The page parameters come from its header.
  [[nodiscard]] static std::unique_ptr<TSingleFileSystem> Open(const std::string& path,
                                                               uint32_t mode = 0);
  // Creates a new, empty archive, replacing a file of that name, open for reading and
  // writing. `defaultCompression` is the method of new files (0 stores them plain).
  [[nodiscard]] static std::unique_ptr<TSingleFileSystem> Create(
      const std::string& path, int32_t pageSize = kSFSPageSize,
      int32_t pagesPerExtent = kSFSPagesPerExtent, uint8_t defaultCompression = 0);
  // The full form: options.Mode 0xFFFF (fmCreate) creates, any other mode opens.
  [[nodiscard]] static std::unique_ptr<TSingleFileSystem> Open(const std::string& path,
                                                               const TSFSOpenOptions& options);
  ~TSingleFileSystem();
  TSingleFileSystem(const TSingleFileSystem&) = delete;
  TSingleFileSystem& operator=(const TSingleFileSystem&) = delete;

  const std::string& Path() const { return path_; }
  bool ReadOnly() const { return readOnly_; }
  int32_t PageSize() const { return pageSize_; }
  int32_t PagesPerExtent() const { return ppe_; }
  int32_t PageCount() const { return pageCount_; }
  uint8_t DefaultCompression() const { return defaultCompression_; }
  void SetDefaultCompression(uint8_t method);

  // Paths use "\" or "/"; a leading separator is the root. Names are UTF-8 here and stored
  // in Windows-1252.
  bool FileExists(std::string_view path);
  bool DirectoryExists(std::string_view path);
  int32_t FileAge(std::string_view path);
  bool DeleteFile(std::string_view path);
  bool RemoveDir(std::string_view path);
  bool DeleteTree(std::string_view path);
  bool ForceDirectories(std::string_view path);
  int32_t SetFileAttributes(std::string_view path, int32_t attributes);

  // A mask such as "gfx\*.png"; the folder part must exist.
  int32_t FindFirst(std::string_view mask, int32_t attributes, TSFSSearchRec& rec);
  int32_t FindNext(TSFSSearchRec& rec);
  void FindClose(TSFSSearchRec& rec);

  // Handle-based access for callers that only copy time stamps: a handle >= 0, or -1. The
  // stream of a handle is owned by the archive and lives until CloseFile.
  int32_t OpenFile(std::string_view path, uint32_t mode);
  void CloseFile(int32_t handle);
  void SetFileDate(int32_t handle, int32_t dosTime);
  TSFSFileStream* HandleStream(int32_t handle);

  // Copies disk files matching the mask (recursively) into an archive folder, and archive
  // files matching the mask (recursively) below a disk folder. Both return the file count.
  // Export never writes outside `diskFolder`.
  int32_t ImportFiles(const std::string& diskMask, std::string_view archiveFolder,
                      int32_t options = 0);
  int32_t ExportFiles(std::string_view archiveMask, const std::string& diskFolder,
                      int32_t options = 0);

  // Writes what is held in memory (the allocation bitmaps) and waits until every byte of the
  // file is on the disk. Unlike closing, which only logs them, it raises write errors (a full
  // disk), so a caller that must know the archive is whole calls it before closing.
  void Flush();
  // Ends writing: flushes as Flush does (raising its errors), and from now on the archive is
  // read only, as if opened again at `path`, the name its file is given next (a save renames
  // the file it wrote over the old one; nothing is written after the flush, so the rename
  // needs no second one). A write-behind archive is read from the bytes it wrote, with no
  // reading back from the disk.
  void FinishWriting(const std::string& path);
  // A descriptor of the archive's file of the caller's own (close it), or -1 if none could be
  // made. The last close of a file that was replaced frees its blocks, which takes a while on
  // some disks; a caller that keeps one past the archive chooses where that happens.
  int ShareFile() const;

  // Every problem found: header, page checksums and kinds, bitmaps against the chains in
  // use, the directory, and a full read of every file. Empty when the archive is sound.
  std::vector<std::string> Check();

  // Every file (not folder) below the root as "dir\name" (UTF-8) and its record number.
  std::vector<std::pair<std::string, int32_t>> ListAllFiles();

 private:
  friend class TSFSUserFileStream;
  friend class TSFSFileStream;

  struct FileRec {
    int32_t FirstMapPageNo = -1;
    int64_t FileSize = 0;
    int64_t CreationTime = 0, LastWriteTime = 0, LastAccessTime = 0;
    int32_t Attributes = 0;
    int32_t ParentID = -1;
    bool Folder = false;
    bool Deleted = false;
    bool OwnPassword = false;
    std::string Name;  // Windows-1252
    std::string Key;   // Name folded for case-insensitive look-up
  };
  struct PageMap {
    std::vector<int32_t> MapPages;
    std::vector<int32_t> DataPages;
  };
  // Why a record is damaged, and whether it still has its place in the tree (a file whose
  // size or page map is impossible) or is left out (its name or parent is unusable).
  struct Damage {
    std::string Why;
    bool InTree = false;
  };
  struct Bitmap {
    int32_t PageNo = -1;
    std::vector<uint8_t> Bits;
    bool Dirty = false;
  };

  TSingleFileSystem(const std::string& path, const TSFSOpenOptions& options);

  // Opening, the header and whole pages (archive.cpp).
  void CreateNew(uint8_t defaultCompression);
  void OpenExisting();
  void CompleteLastExtent();
  void ComputeGeometry();
  void WriteHeader();
  bool ReadPage(int32_t pageNo, uint8_t kind, std::vector<uint8_t>& payload,
                int32_t* next = nullptr);
  void WritePage(int32_t pageNo, uint8_t kind, const uint8_t* payload, int32_t next = -1);
  void ReadRaw(int64_t offset, void* buffer, size_t count);
  void WriteRaw(int64_t offset, const void* buffer, size_t count);
  void WriteToDisk(int64_t offset, const void* buffer, size_t count);
  // Writes what a write-behind archive holds that the disk does not yet.
  void WriteBehindImage();
  // Sets the disk file's length to `pageCount_` pages (a write-behind image grows instead).
  void GrowFile(int32_t oldPageCount);
  void RequireWritable(const char* operation) const;

  // Free space (archive_free_space.cpp).
  bool IsSystemPage(int32_t pageNo) const;
  // A partly counted last extent is an extent too.
  int32_t ExtentCount() const { return (pageCount_ - 1 + ppe_ - 1) / ppe_; }
  bool PageFree(int32_t pageNo) const;
  bool ExtentWhollyFree(int32_t extent) const;
  bool ExtentShared(int32_t extent) const;
  void SetPageFree(int32_t pageNo, bool free);
  void UpdateExtentBits(int32_t extent);
  void LoadBitmaps();
  void ReconcileBitmaps();
  std::vector<int32_t> GetPages(int32_t count, int32_t hint, bool uniform);
  void AddExtents(int32_t count);
  void FreePages(const std::vector<int32_t>& pages);
  // The bitmaps changed: written now, or with the flush of a write-behind archive.
  void BitmapsChanged();
  void WriteBitmaps();

  // Directory (archive_directory.cpp).
  void LoadDirectory();
  void ValidateDirectory();
  void WriteRecord(int32_t id);
  int32_t AddItem(FileRec rec);
  void IndexItem(int32_t id);
  void UnindexItem(int32_t id);
  void AddChild(int32_t id);
  // Frees a directory record (its file content must be freed already).
  void MarkDeleted(int32_t id);
  static std::string FoldName(std::string_view cp1252);
  static std::string IndexKey(int32_t parent, std::string_view key);
  std::vector<std::string> SplitPath(std::string_view path) const;
  int32_t FindChild(int32_t parent, const std::string& cp1252Name) const;
  // Record of the path (-1 for the root folder itself); -2 when missing.
  int32_t Resolve(std::string_view path) const;
  // A folder's entries sorted by folded name.
  std::vector<int32_t> Children(int32_t parent) const;
  // Every entry below `top` (-1: the root), depth first in Children order, each with its
  // path relative to `top`.
  void WalkTree(int32_t top,
                const std::function<void(int32_t id, const std::string& name)>& visit) const;
  static void CheckDepth(const std::vector<std::string>& parts, std::string_view path);
  std::string FullName(int32_t id) const;
  int32_t CreateFileRecord(std::string_view path);
  // The error a damaged record reads as; empty for a sound one.
  std::string DamageMessage(int32_t id) const;
  bool InTree(int32_t id) const;

  // File contents (archive_content.cpp).
  const PageMap& GetMaps(int32_t id);
  // The pages a file's map reaches. Without `fault` a damaged map is its error; with it,
  // the walk stops at the damage, says why there and returns what it found before.
  PageMap WalkMaps(int32_t id, std::string* fault);
  // False when the record is damaged or its page map does not read.
  bool ContentSound(int32_t id);
  // Every page the bitmaps, the directory and the files other than `except` (-1: none)
  // reach, damaged maps as far as they read.
  std::vector<bool> PagesInUse(int32_t except);
  int32_t NewFirstMapPage();
  void StoreMaps(int32_t id, PageMap map);
  void FileRead(int32_t id, int64_t pos, void* buffer, size_t count);
  void FileWrite(int32_t id, int64_t pos, const void* buffer, size_t count);
  void FileSetSize(int32_t id, int64_t size);
  void FileZeroRange(int32_t id, int64_t from, int64_t to);
  void ResizePageMap(int32_t id, int64_t newSize);
  void FreeFileContent(int32_t id);
  bool IsOpen(int32_t id) const;
  void StreamOpened(TSFSUserFileStream* s);
  void StreamClosed(TSFSUserFileStream* s);

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = true;
  int32_t pageSize_ = 0, ppe_ = 0, payload_ = 0;
  int32_t pfsExtents_ = 0, gamExtents_ = 0, recordsPerPage_ = 0, mapEntries_ = 0;
  int32_t pageCount_ = 1;
  int32_t dirItemCount_ = 0;
  uint8_t defaultCompression_ = 0;
  std::vector<Bitmap> pfs_, gam_, sgam_;
  std::vector<int32_t> dirPages_;
  std::vector<FileRec> records_;
  // (parent, folded name) -> record, and each folder's records in no particular order.
  std::unordered_map<std::string, int32_t> index_;
  std::unordered_map<int32_t, std::vector<int32_t>> children_;
  std::vector<int32_t> childSlot_;  // each record's place in its folder's children_ list
  std::set<int32_t> deletedSlots_;
  std::map<int32_t, Damage> damaged_;
  std::unordered_map<int32_t, PageMap> mapCache_;
  std::vector<uint8_t> page_, headers_, partial_;
  const uint8_t* map_ = nullptr;
  size_t mapSize_ = 0;
  // Write-behind: the file's bytes, and the range not yet written to the disk.
  bool writeBehind_ = false;
  std::vector<uint8_t> image_;
  size_t dirtyFrom_ = SIZE_MAX, dirtyTo_ = 0;
  int32_t scanShared_ = 0, scanWhole_ = 0;
  std::multiset<int32_t> openFiles_;
  std::set<TSFSUserFileStream*> streams_;
  std::vector<std::unique_ptr<TSFSFileStream>> handles_;
};
