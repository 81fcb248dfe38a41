// Copying between disk folders and archive folders: ImportFiles and ExportFiles. Export
// never writes outside its target folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"

namespace {

// Seconds between the FILETIME epoch and the Unix epoch, scaled to FILETIME's 100-nanosecond
// ticks; records store Unix times plus this value.
constexpr int64_t kUnixEpochInFileTime = 11644473600LL * 10000000LL;

// Reads errno, so it must be called before anything else can change it, as in the throws right
// after a failing call.
std::string SystemMessage() {
  return std::strerror(errno);
}

// Folders and files directly in a disk folder, sorted by name.
void ListDisk(const std::string& dir, std::vector<std::string>& files,
              std::vector<std::string>& folders) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw EngineErrorFmt("Cannot read folder \"%s\". %s", dir, SystemMessage());
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat does not follow links, so a link is neither a folder nor a regular file and is
    // skipped, as is any name that vanished or cannot be read.
    if (::lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISREG(st.st_mode))
      files.push_back(name);
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
}

}  // namespace

int32_t TSingleFileSystem::ImportFiles(const std::string& diskMask, std::string_view archiveFolder,
                                       int32_t) {
  RequireWritable("ImportFiles");
  std::string native = ToNativePath(diskMask);
  size_t cut = native.find_last_of('/');
  std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : native.substr(0, cut);
  std::string mask = cut == std::string::npos ? native : native.substr(cut + 1);
  int32_t count = 0;
  std::vector<char> buffer(1 << 20);
  std::map<int32_t, std::string> imported;  // record -> the disk file it came from
  // An archive made inside the folder it packs must not take itself in.
  struct stat self {};
  ::fstat(fd_, &self);
  // Depth first, in name order, with a stack of its own.
  struct Folder {
    std::string disk, inside;
  };
  std::vector<Folder> stack{{dir, std::string(archiveFolder)}};
  while (!stack.empty()) {
    Folder f = std::move(stack.back());
    stack.pop_back();
    std::vector<std::string> files, folders;
    ListDisk(f.disk, files, folders);
    // Each disk folder visited gets its archive folder, even when none of its files match the
    // mask.
    ForceDirectories(f.inside);
    for (const std::string& name : files) {
      if (!MatchesMask(name, mask)) continue;
      std::string src = f.disk + "/" + name, dst = f.inside + "\\" + name;
      struct stat st {};
      // Same device and inode as the archive's open descriptor means this file is the archive
      // itself.
      if (::stat(src.c_str(), &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino)
        continue;
      // Names that differ only in case are one name here: importing both would lose the
      // first without a word.
      auto earlier = imported.find(Resolve(dst));
      // Resolve gives the record the target name lands on; finding it in `imported` means a file
      // earlier in this call already wrote that record.
      if (earlier != imported.end())
        throw EngineErrorFmt(
            "TSingleFileSystem.ImportFiles - \"%s\" and \"%s\" differ only in case; an archive "
            "holds one of them. Rename one and import again",
            earlier->second, src);
      TGFileStream in(src, fmOpenRead);
      int32_t id;
      {
        TSFSFileStream out(this, 0, {}, dst, fmCreate);
        for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;)
          out.WriteBuffer(buffer.data(), n);
        // Flushed here so a failure writing the last block is thrown; the destructor would only
        // log it.
        out.Flush();
        id = out.Raw().RecordID();
      }
      // Once the stream is closed, the record takes the file's time in FILETIME ticks: 1 s and 500
      // ns past the Unix epoch become 10000000 + 5 + kUnixEpochInFileTime. No write bit at all
      // makes it read only: 0444 does, 0644 does not.
      if (::stat(src.c_str(), &st) == 0) {
        FileRec& r = records_[size_t(id)];
        r.LastWriteTime =
            int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 + kUnixEpochInFileTime;
        r.Attributes = faArchive | ((st.st_mode & 0222) == 0 ? faReadOnly : 0);
        WriteRecord(id);
      }
      imported[id] = src;
      ++count;
    }
    // Pushed in reverse so the stack pops subfolders in name order.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      stack.push_back({f.disk + "/" + *it, f.inside + "\\" + *it});
  }
  return count;
}

int32_t TSingleFileSystem::ExportFiles(std::string_view archiveMask, const std::string& diskFolder,
                                       int32_t) {
  // Either separator splits folder from mask; with none, the folder is "" and the whole argument
  // is the mask.
  size_t cut = archiveMask.find_last_of("\\/");
  std::string folder(cut == std::string_view::npos ? std::string_view()
                                                   : archiveMask.substr(0, cut));
  std::string mask(cut == std::string_view::npos ? archiveMask : archiveMask.substr(cut + 1));
  int32_t top = Resolve(folder);
  // -2 from Resolve counts as not found, and a non-negative id must be a folder record.
  if (top == -2 || (top >= 0 && !records_[size_t(top)].Folder))
    throw EngineErrorFmt("Folder \"%s\" not found in archive \"%s\"", folder, path_);
  if (!ForceFolders(diskFolder)) throw EngineErrorFmt("Cannot create folder \"%s\"", diskFolder);
  int32_t count = 0;
  std::vector<char> buffer(1 << 20);
  // Names come from the directory, which refuses ".", ".." and separators inside a name, so
  // every target stays below `diskFolder`; links met on the way are never followed.
  std::string root = ToNativePath(diskFolder);
  WalkTree(top, [&](int32_t id, const std::string& name) {
    const FileRec& r = records_[size_t(id)];
    // Folder records pass whatever the mask, so the folder structure below `top` is recreated even
    // where no file matches.
    if (!r.Folder && !MatchesMask(Cp1252ToUtf8(r.Name), mask)) return;
    std::string target = root + "/" + name;
    // Only the part after `root` has its backslashes turned to "/".
    std::replace(target.begin() + ptrdiff_t(root.size()), target.end(), '\\', '/');
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
      throw EngineErrorFmt("Refusing to write through the link \"%s\"", target);
    if (r.Folder) {
      if (!exists && ::mkdir(target.c_str(), 0755) != 0)
        throw EngineErrorFmt("Cannot create folder \"%s\". %s", target, SystemMessage());
      return;
    }
    TSFSFileStream in(this, id);
    // O_NOFOLLOW makes open fail if a link appeared at the target after the lstat check.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw EngineErrorFmt("Cannot create file \"%s\". %s", target, SystemMessage());
    try {
      for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;)
        for (size_t done = 0; done < n;) {
          // A partial write continues from `done`, an interrupted one is retried, and a write of 0
          // bytes counts as a failure.
          ssize_t w = ::write(fd, buffer.data() + done, n - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) throw EngineErrorFmt("Cannot write file \"%s\". %s", target, SystemMessage());
          done += size_t(w);
        }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    timespec times[2];
    // Back to Unix seconds and nanoseconds; a time before the Unix epoch leaves the file with the
    // time it got on writing.
    int64_t ft = r.LastWriteTime - kUnixEpochInFileTime;
    times[0].tv_sec = times[1].tv_sec = time_t(ft / 10000000);
    times[0].tv_nsec = times[1].tv_nsec = long(ft % 10000000 * 100);
    if (ft >= 0) ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    ++count;
  });
  return count;
}
