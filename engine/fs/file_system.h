// File systems: one tree of files, read the same way from a folder during development and
// from an archive in the shipped game.
//
// Paths inside a file system are relative, with "\" (or "/") separators; a leading separator
// is accepted. Names compare without regard to ASCII case in both kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/stream.h"
#include "engine/fs/archive.h"

class TGFSUsageStatistics;

// One search in progress: the current entry, and what is left.
struct TGSearchRec {
  std::string Name;
  int32_t Attr = 0;
  int64_t Size = 0;
  int32_t Time = 0;  // last write, local DOS date-time

  struct Entry {
    std::string Name;
    int32_t Attr;
    int64_t Size;
    int32_t Time;
  };
  std::vector<Entry> Found;
  size_t Next = 0;
};

// The search attributes ListFiles uses: read-only, folders and archive; hidden and system
// files only when asked.
inline constexpr int32_t kListAttributes = faReadOnly | faDirectory | faArchive;
inline constexpr int32_t kListHiddenAttributes = kListAttributes | faHidden | faSysFile;

class TGFileSystem : public TGObject {
 public:
  using TGObject::TGObject;
  ~TGFileSystem() override;

  // Every operation fails with "Not implemented" unless a subclass provides it.
  virtual std::string GetRoot() const;
  virtual int32_t SetFileAttributes(std::string_view path, int32_t attributes);
  // 0 when something was found; the record then holds it.
  virtual int32_t FindFirst(std::string_view pattern, int32_t attributes, TGSearchRec& rec);
  virtual int32_t FindNext(TGSearchRec& rec);
  virtual void FindClose(TGSearchRec& rec);
  // Local DOS date-time of the last write; -1 when the file is missing.
  virtual int32_t FileAge(std::string_view path);
  virtual bool FileExists(std::string_view path);
  virtual bool DirectoryExists(std::string_view path);
  virtual bool DeleteFile(std::string_view path);
  // Only an empty folder.
  virtual bool RemoveDir(std::string_view path);
  // A folder with everything below it; true when something was deleted.
  virtual bool DeleteTree(std::string_view path);
  virtual bool ForceDirectories(std::string_view path);
  // The caller owns the stream. Counts the open when statistics are enabled.
  std::unique_ptr<TGStream> OpenStream(std::string_view path, uint32_t mode);

  TGFSUsageStatistics* Statistics() const { return statistics_; }
  void EnableStatistics();
  void WriteUnusedReport(const std::string& textFile);

 protected:
  virtual std::unique_ptr<TGStream> DoOpenStream(std::string_view path, uint32_t mode);
  // Takes the next entry of rec.Found into the record's fields.
  static int32_t TakeNext(TGSearchRec& rec);

 private:
  TGFSUsageStatistics* statistics_ = nullptr;
};

// A folder on disk. The names below the root are indexed when the file system is made, and
// every path is resolved through that index without regard to case; names made through this
// object join the index. Links to files are followed; links to folders only when they lead
// neither back into the tree nor round in a cycle.
class TGNativeFileSystem : public TGFileSystem {
 public:
  TGNativeFileSystem(TGObject* owner, const std::string& root);
  const std::string& Root() const { return root_; }
  // The operating-system path a file-system path stands for.
  std::string ResolvePath(std::string_view path) const;

  std::string GetRoot() const override { return root_; }
  int32_t SetFileAttributes(std::string_view path, int32_t attributes) override;
  int32_t FindFirst(std::string_view pattern, int32_t attributes, TGSearchRec& rec) override;
  int32_t FindNext(TGSearchRec& rec) override;
  void FindClose(TGSearchRec& rec) override;
  int32_t FileAge(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  bool DirectoryExists(std::string_view path) override;
  bool DeleteFile(std::string_view path) override;
  bool RemoveDir(std::string_view path) override;
  bool DeleteTree(std::string_view path) override;  // "Not implemented"
  bool ForceDirectories(std::string_view path) override;

 protected:
  std::unique_ptr<TGStream> DoOpenStream(std::string_view path, uint32_t mode) override;

 private:
  void IndexTree();
  // A link to a folder, lying in `relativeFolder` ("/" separators), may be followed.
  bool MayFollowFolderLink(const std::string& link, const std::string& relativeFolder) const;
  void Remember(const std::string& relative);
  void Forget(const std::string& relative);
  std::string root_;
  std::string realRoot_;  // the root with every link resolved
  // Folded relative path ("gfx/a.png") -> the name on disk.
  std::unordered_map<std::string, std::string> index_;
};

// An archive file. Small pages: 1024-byte pages, 4 per extent; otherwise 4096 and 8.
// Modes: 0 read only, 2 read and write, 0xFFFF create or replace.
class TGSingleFileSystem : public TGFileSystem {
 public:
  TGSingleFileSystem(TGObject* owner, bool smallPages, uint32_t mode, const std::string& path);
  // Over an archive already open.
  TGSingleFileSystem(TGObject* owner, std::unique_ptr<TSingleFileSystem> archive);
  ~TGSingleFileSystem() override;
  const std::string& ArchivePath() const { return archivePath_; }
  TSingleFileSystem& Archive() { return *archive_; }

  std::string GetRoot() const override { return archivePath_; }
  int32_t SetFileAttributes(std::string_view path, int32_t attributes) override;
  int32_t FindFirst(std::string_view pattern, int32_t attributes, TGSearchRec& rec) override;
  int32_t FindNext(TGSearchRec& rec) override;
  void FindClose(TGSearchRec& rec) override;
  int32_t FileAge(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  bool DirectoryExists(std::string_view path) override;
  bool DeleteFile(std::string_view path) override;
  bool RemoveDir(std::string_view path) override;
  bool DeleteTree(std::string_view path) override;
  bool ForceDirectories(std::string_view path) override;

 protected:
  std::unique_ptr<TGStream> DoOpenStream(std::string_view path, uint32_t mode) override;

 private:
  static std::string Rooted(std::string_view path);
  std::string archivePath_;
  std::unique_ptr<TSingleFileSystem> archive_;
};

// Appends every file below `folder` (empty: the root) as a relative path, folders walked
// breadth first in the order the search returns them.
void ListFiles(TGFileSystem* fs, std::vector<std::string>& list, std::string_view folder = {},
               bool includeHidden = false);

// "\" separators, no leading separator, no empty components.
std::string NormalizeFSPath(std::string_view path);
// The absolute form of an operating-system path.
std::string AbsolutePath(const std::string& path);
