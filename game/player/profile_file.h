// Writing a profile archive so that it survives anything: a kill, a crash, a full disk or a
// power cut at any moment leaves either the old file or the new one, each whole.
//
// The new archive is built beside the old one ("<name>.tmp" in the same folder), flushed to
// the disk, renamed over the old file, and the folder is flushed so the rename itself lasts.
// Until Commit the old file is never touched; a writer dropped without Commit removes its
// temporary file. Entries of the old archive that did not change are copied as stored, so a
// compressed entry is not inflated and compressed again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TSingleFileSystem;

class TProfileWriter {
 public:
  // Starts a new, empty archive beside `path` (with small pages), replacing what an earlier,
  // interrupted save left there.
  explicit TProfileWriter(const std::string& path);
  ~TProfileWriter();
  TProfileWriter(const TProfileWriter&) = delete;
  TProfileWriter& operator=(const TProfileWriter&) = delete;

  // Copies every file of `source` that `keep` accepts (by its path, "loc\01_Athens.loc"),
  // byte for byte as stored.
  void CopyFrom(TSingleFileSystem& source, const std::function<bool(const std::string&)>& keep);
  // Writes an entry, compressed with zlib at its fastest level or stored plain.
  void Write(const std::string& name, std::string_view bytes, bool compressed);
  // Writes an entry as Pack gave it.
  void WriteStored(const std::string& name, std::string_view stored);
  // What Write stores for a compressed entry. It touches no archive, so it runs on any
  // thread, and its result can be kept and written again while the entry stays the same.
  static std::string Pack(std::string_view bytes);
  // Flushes the new archive to the disk, renames it over the old file and flushes the folder.
  // Any failure leaves the old file as it was and raises the error.
  void Commit();
  // After Commit: the archive written, read only now and open on the profile's file, so the
  // profile need not be opened and read again.
  std::unique_ptr<TSingleFileSystem> TakeArchive();

  const std::string& Path() const { return path_; }
  const std::string& TempPath() const { return temp_; }

 private:
  std::string path_;
  std::string temp_;
  std::unique_ptr<TSingleFileSystem> archive_;
  bool committed_ = false;
};

// The temporary file a save of `path` writes beside it.
std::string ProfileTempPath(const std::string& path);
// Flushes a folder's entries (a rename or a new file in it) to the disk.
void SyncFolder(const std::string& folder);
