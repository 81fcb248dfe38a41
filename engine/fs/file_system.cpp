/*
 * Implements file systems over a folder on disk and over a single archive file, behind a base
 * class whose operations throw unless a subclass overrides them. The folder kind indexes every
 * name under its root when it is built, keyed by the case-folded relative path. It resolves each
 * path component through that index and updates it when files or folders are made or removed
 * through it. Both kinds gather every match into the search record at FindFirst, and TakeNext then
 * hands out one entry per call until it returns 18. OpenStream wraps each subclass's DoOpenStream
 * and counts the open in the optional usage statistics, which the base class deletes in its
 * destructor.
 */
#include "engine/fs/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/archive_stream.h"
#include "engine/fs/usage_statistics.h"

namespace {

// Every base-class operation that a subclass does not override ends here; the function never
// returns.
[[noreturn]] void NotImplemented() {
  throw EngineError("Not implemented");
}

// Builds a count of 100-nanosecond ticks: seconds times 10,000,000, plus nanoseconds divided by
// 100, plus a fixed offset in the same units. That count goes to the DOS date-time conversion.
int32_t StatToDosTime(const struct stat& st) {
  return FileTimeToLocalDosDateTime(int64_t(st.st_mtim.tv_sec) * 10000000 +
                                    st.st_mtim.tv_nsec / 100 + 11644473600LL * 10000000LL);
}

// Folded key of a relative path with "/" separators.
std::string FoldPath(std::string_view relative) {
  // The index is keyed by this fold. When two names on disk fold alike they share one key, and the
  // one indexed first keeps it.
  return LowerAscii(relative);
}

}  // namespace

// Example: "/a//b/" becomes "a\b". Each "/" turns into "\", a separator at the start or right
// after another is dropped, and a trailing one is removed at the end. Input of only separators
// gives "".
std::string NormalizeFSPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// A path not starting with "/" is joined to the current directory, or to "/" when getcwd fails.
// Trailing slashes are then trimmed, except the lone "/" of the root, so "data/" run in "/game"
// gives "/game/data".
std::string AbsolutePath(const std::string& path) {
  std::string p = ToNativePath(path);
  if (p.empty() || p[0] != '/') {
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    p = p.empty() ? cwd : JoinPath(cwd, p);
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// ---------------------------------------------------------------------------------------

TGFileSystem::~TGFileSystem() {
  // Saved here, before the owner's children go, so the file is written exactly once.
  delete statistics_;
}

std::string TGFileSystem::GetRoot() const {
  NotImplemented();
}
int32_t TGFileSystem::SetFileAttributes(std::string_view, int32_t) {
  NotImplemented();
}
int32_t TGFileSystem::FindFirst(std::string_view, int32_t, TGSearchRec&) {
  NotImplemented();
}
int32_t TGFileSystem::FindNext(TGSearchRec&) {
  NotImplemented();
}
void TGFileSystem::FindClose(TGSearchRec&) {
  NotImplemented();
}
int32_t TGFileSystem::FileAge(std::string_view) {
  NotImplemented();
}
bool TGFileSystem::FileExists(std::string_view) {
  NotImplemented();
}
bool TGFileSystem::DirectoryExists(std::string_view) {
  NotImplemented();
}
bool TGFileSystem::DeleteFile(std::string_view) {
  NotImplemented();
}
bool TGFileSystem::RemoveDir(std::string_view) {
  NotImplemented();
}
bool TGFileSystem::DeleteTree(std::string_view) {
  NotImplemented();
}
bool TGFileSystem::ForceDirectories(std::string_view) {
  NotImplemented();
}
std::unique_ptr<TGStream> TGFileSystem::DoOpenStream(std::string_view, uint32_t) {
  NotImplemented();
}

// The open is counted only after DoOpenStream returns, so an open that throws is never counted.
// The path is passed on as given, and the statistics normalise it.
std::unique_ptr<TGStream> TGFileSystem::OpenStream(std::string_view path, uint32_t mode) {
  std::unique_ptr<TGStream> stream = DoOpenStream(path, mode);
  if (statistics_) statistics_->Count(path);
  return stream;
}

// The statistics object is made at most once. Its constructor lists the whole tree and reads any
// saved counts, so this call can be slow and can throw on an unreadable statistics file.
void TGFileSystem::EnableStatistics() {
  if (!statistics_) statistics_ = new TGFSUsageStatistics(this);
}

// Does nothing when statistics were never enabled.
void TGFileSystem::WriteUnusedReport(const std::string& textFile) {
  if (statistics_) statistics_->WriteUnusedReport(textFile);
}

// Returns 18 once every gathered entry has been taken, which ends FindFirst/FindNext loops.
// Otherwise it copies the entry at Next into the record's own fields and advances Next.
int32_t TGFileSystem::TakeNext(TGSearchRec& rec) {
  if (rec.Next >= rec.Found.size()) return 18;
  const TGSearchRec::Entry& e = rec.Found[rec.Next++];
  rec.Name = e.Name;
  rec.Attr = e.Attr;
  rec.Size = e.Size;
  rec.Time = e.Time;
  return 0;
}

void ListFiles(TGFileSystem* fs, std::vector<std::string>& list, std::string_view folder,
               bool includeHidden) {
  // Without hidden and system in the accepted attributes, FindFirst drops entries carrying either.
  int32_t attributes = includeHidden ? kListHiddenAttributes : kListAttributes;
  std::deque<std::string> queue{NormalizeFSPath(folder)};
  while (!queue.empty()) {
    std::string dir = queue.front();
    queue.pop_front();
    // The root gives an empty prefix, so its files come out as "a.png" and not "\a.png".
    std::string prefix = dir.empty() ? "" : dir + "\\";
    TGSearchRec rec;
    for (int32_t r = fs->FindFirst(prefix + "*.*", attributes, rec); r == 0;
         r = fs->FindNext(rec)) {
      if (rec.Name == "." || rec.Name == "..") continue;
      if (rec.Attr & faDirectory)
        queue.push_back(prefix + rec.Name);
      else
        list.push_back(prefix + rec.Name);
    }
    // Runs for every folder, also when FindFirst found nothing.
    fs->FindClose(rec);
  }
}

// ---------------------------------------------------------------------------------------

namespace {

// realpath allocates the result when given a null buffer, and it is freed here. A missing path or
// any failure gives "", which callers treat as not resolvable.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// `inner` is `outer` or lies below it.
bool Within(const std::string& inner, const std::string& outer) {
  // Example: "/a/bc" is not within "/a/b", because the character after the prefix is 'c' and not
  // '/'; "/a/b/c" is within it. With outer "/", every absolute path is within it.
  return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/');
}

}  // namespace

// realRoot_ is computed from root_, which relies on root_ being declared first. The index is built
// once here, so files made later by other programs are missing from it and resolve with the
// spelling given.
TGNativeFileSystem::TGNativeFileSystem(TGObject* owner, const std::string& root)
    : TGFileSystem(owner), root_(AbsolutePath(root)), realRoot_(RealPath(root_)) {
  IndexTree();
}

// Refuses when the link or the root cannot be resolved.
bool TGNativeFileSystem::MayFollowFolderLink(const std::string& link,
                                             const std::string& relativeFolder) const {
  std::string target = RealPath(link);
  if (target.empty() || realRoot_.empty()) return false;
  // Into the tree: what it shows is reachable without it. Around the tree: the root would
  // show again inside itself.
  if (Within(target, realRoot_) || Within(realRoot_, target)) return false;
  // Onto a folder on the way here, through links followed earlier: a cycle outside.
  std::string folder = root_;
  // Rebuilds each folder from the root down to the link's folder; for "x/y" it checks root/x and
  // then root/x/y. If any of them, resolved, lies inside the target, following the link would
  // reach that folder again. The root itself was already covered by the check above.
  for (const std::string& part : SplitString(relativeFolder, '/')) {
    if (part.empty()) continue;
    folder += "/" + part;
    if (Within(RealPath(folder), target)) return false;
  }
  return true;
}

// Every entry is indexed, files and unfollowed links included. Only folders and followable folder
// links are queued. Folders that cannot be opened are skipped silently.
void TGNativeFileSystem::IndexTree() {
  // Breadth first with a queue of its own, so no tree is too deep for it.
  std::deque<std::string> queue{""};  // relative folders with "/" separators
  while (!queue.empty()) {
    std::string relative = std::move(queue.front());
    queue.pop_front();
    std::string native = relative.empty() ? root_ : root_ + "/" + relative;
    DIR* d = ::opendir(native.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string rel = relative.empty() ? name : relative + "/" + name;
      // emplace leaves an existing key alone, so of two names that fold alike, the one read first
      // wins.
      index_.emplace(FoldPath(rel), rel);
      unsigned char type = e->d_type;
      // Some file systems report no type. lstat fills it in without following links, so a link is
      // still seen as a link.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat((native + "/" + name).c_str(), &st) == 0)
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      // A link is walked as a folder only when it resolves to a folder and may be followed. Broken
      // links and links to files stay indexed but are not walked.
      if (type == DT_LNK) {
        struct stat st {};
        if (::stat((native + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !MayFollowFolderLink(native + "/" + name, relative))
          continue;
        type = DT_DIR;
      }
      if (type == DT_DIR) queue.push_back(rel);
    }
    ::closedir(d);
  }
}

// Example: "a/b/c" adds "a", "a/b" and "a/b/c". Keys already present keep their spelling.
void TGNativeFileSystem::Remember(const std::string& relative) {
  // Each prefix joins the index with its spelling on disk as resolved so far.
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The last search finds no "/", and substr(0, npos) then takes the whole path, which also ends
    // the loop.
    pos = relative.find('/', pos + 1);
    std::string part = relative.substr(0, pos);
    index_.emplace(FoldPath(part), part);
  }
}

void TGNativeFileSystem::Forget(const std::string& relative) {
  // Only this exact path leaves the index; entries below it stay.
  index_.erase(FoldPath(relative));
}

// Example: with "gfx"→"Gfx" and "gfx/a.png"→"Gfx/A.png" indexed, "GFX\a.PNG" resolves to root +
// "/Gfx/A.png". "gfx\new.png" is not indexed for its last part, so it gives root + "/Gfx/new.png".
std::string TGNativeFileSystem::ResolvePath(std::string_view path) const {
  std::string rel = ToNativePath(NormalizeFSPath(path));
  // Empty input, or only separators, stands for the root itself.
  if (rel.empty()) return root_;
  // Content names paths; none of them may climb out of the root.
  for (const std::string& part : SplitString(rel, '/'))
    if (part == "..")
      throw EngineErrorFmt("Path \"%s\" leads outside the folder \"%s\"", path, root_);
  // Holds the disk spelling of the components matched so far.
  std::string actual;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    // The key is the disk spelling found so far plus the next component as given. Folding makes
    // the case of either irrelevant.
    std::string candidate = (actual.empty() ? "" : actual + "/") + rel.substr(start, end - start);
    auto it = index_.find(FoldPath(candidate));
    if (it == index_.end()) {
      // Not indexed: the rest is used as given.
      actual = (actual.empty() ? "" : actual + "/") + rel.substr(start);
      break;
    }
    actual = it->second;
    start = end + 1;
  }
  // With root "/", no second separator is added, so the result is "/x" and not "//x".
  return root_ == "/" ? "/" + actual : root_ + "/" + actual;
}

// Only the read-only attribute has an effect. Setting it clears the write bits of owner, group and
// others; clearing it adds owner write only. Returns 0 on success and -1 on any failure.
int32_t TGNativeFileSystem::SetFileAttributes(std::string_view path, int32_t attributes) {
  std::string p = ResolvePath(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & faReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return ::chmod(p.c_str(), mode) == 0 ? 0 : -1;
}

int32_t TGNativeFileSystem::FindFirst(std::string_view pattern, int32_t attributes,
                                      TGSearchRec& rec) {
  std::string norm = NormalizeFSPath(pattern);
  size_t cut = norm.find_last_of('\\');
  std::string folder = cut == std::string::npos ? "" : norm.substr(0, cut);
  std::string mask = cut == std::string::npos ? norm : norm.substr(cut + 1);
  // The record is emptied before anything can fail, so a failed search leaves no entries of an
  // earlier one for FindNext.
  rec.Found.clear();
  rec.Next = 0;
  std::string dir = ResolvePath(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 18;
  std::string relativeFolder;  // as the disk spells it, for the link check
  // The disk-spelled folder below the root, or "" for the root. dir always begins with root_,
  // because ResolvePath builds it that way.
  if (dir.size() > root_.size()) relativeFolder = dir.substr(root_.size() + (root_ == "/" ? 0 : 1));
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
    struct stat st {};
    // stat follows links, so broken links are skipped and links to files report the target's size
    // and time.
    if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;
    // Links to files are followed; links to folders only where they lead neither back into
    // the tree nor round in a cycle, so a walk over the tree always ends.
    struct stat link {};
    if (S_ISDIR(st.st_mode) && ::lstat((dir + "/" + name).c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode) && !MayFollowFolderLink(dir + "/" + name, relativeFolder))
      continue;
    // Files get the archive attribute, a leading dot adds hidden, and a missing owner write bit
    // adds read-only. The system attribute is never set here.
    int32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (name[0] == '.') attr |= faHidden;
    if ((st.st_mode & 0200) == 0) attr |= faReadOnly;
    // An entry is dropped when it carries hidden, system or directory and the caller did not ask
    // for that bit; read-only and archive never exclude. Example: attributes without faHidden drop
    // ".git".
    if (attr & ~attributes & (faHidden | faSysFile | faDirectory)) continue;
    rec.Found.push_back(
        {name, attr, S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size), StatToDosTime(st)});
  }
  ::closedir(d);
  // Sorted, so results never depend on the order of the disk.
  std::sort(rec.Found.begin(), rec.Found.end(), [](const auto& a, const auto& b) {
    // Names equal under CompareText are ordered by bytes, so "A" and "a" always come in the same
    // order.
    int c = CompareText(a.Name, b.Name);
    return c != 0 ? c < 0 : a.Name < b.Name;
  });
  return TakeNext(rec);
}

int32_t TGNativeFileSystem::FindNext(TGSearchRec& rec) {
  // Entries come from the list FindFirst built; the disk is not read again.
  return TakeNext(rec);
}

void TGNativeFileSystem::FindClose(TGSearchRec& rec) {
  // Only resets the record; the directory was already closed in FindFirst.
  rec.Found.clear();
  rec.Next = 0;
}

int32_t TGNativeFileSystem::FileAge(std::string_view path) {
  struct stat st {};
  // Folders give -1 as well, because only regular files count.
  if (::stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return StatToDosTime(st);
}

bool TGNativeFileSystem::FileExists(std::string_view path) {
  // The global helper is called with the resolved operating-system path.
  return ::FileExists(ResolvePath(path));
}

bool TGNativeFileSystem::DirectoryExists(std::string_view path) {
  return ::DirectoryExists(ResolvePath(path));
}

bool TGNativeFileSystem::DeleteFile(std::string_view path) {
  std::string p = ResolvePath(path);
  if (!::FileExists(p) || ::unlink(p.c_str()) != 0) return false;
  // The index entry is dropped only after unlink succeeds. The substr strips the root and its
  // separator to get the relative disk spelling.
  Forget(p.substr(root_.size() + (root_ == "/" ? 0 : 1)));
  return true;
}

bool TGNativeFileSystem::RemoveDir(std::string_view path) {
  std::string p = ResolvePath(path);
  // The root is never removed, and rmdir fails on a folder that is not empty.
  if (p == root_ || ::rmdir(p.c_str()) != 0) return false;
  Forget(p.substr(root_.size() + (root_ == "/" ? 0 : 1)));
  return true;
}

bool TGNativeFileSystem::DeleteTree(std::string_view) {
  NotImplemented();
}

bool TGNativeFileSystem::ForceDirectories(std::string_view path) {
  std::string p = ResolvePath(path);
  if (!ForceFolders(p)) return false;
  // On success, every prefix of the relative path joins the index, so later paths resolve to these
  // spellings.
  if (p.size() > root_.size()) Remember(p.substr(root_.size() + (root_ == "/" ? 0 : 1)));
  return true;
}

std::unique_ptr<TGStream> TGNativeFileSystem::DoOpenStream(std::string_view path, uint32_t mode) {
  std::string p = ResolvePath(path);
  auto stream = std::make_unique<TGFileStream>(p, mode);
  // Only creating adds to the index. The stream is made first, so a create that throws leaves the
  // index unchanged.
  if (mode == fmCreate) Remember(p.substr(root_.size() + (root_ == "/" ? 0 : 1)));
  return stream;
}

// ---------------------------------------------------------------------------------------

TGSingleFileSystem::TGSingleFileSystem(TGObject* owner, bool smallPages, uint32_t mode,
                                       const std::string& path)
    : TGFileSystem(owner), archivePath_(AbsolutePath(path)) {
  // fmCreate makes a new archive, with page size and pages per extent chosen by smallPages; any
  // other mode opens an existing archive.
  if (mode == fmCreate)
    archive_ =
        TSingleFileSystem::Create(archivePath_, smallPages ? kSFSSmallPageSize : kSFSPageSize,
                                  smallPages ? kSFSSmallPagesPerExtent : kSFSPagesPerExtent);
  else
    archive_ = TSingleFileSystem::Open(archivePath_, mode);
}

// archivePath_ is declared before archive_, so archive->Path() is read before the pointer is moved
// away.
TGSingleFileSystem::TGSingleFileSystem(TGObject* owner, std::unique_ptr<TSingleFileSystem> archive)
    : TGFileSystem(owner),
      archivePath_(AbsolutePath(archive->Path())),
      archive_(std::move(archive)) {}

TGSingleFileSystem::~TGSingleFileSystem() {
  // The archive is released first, so it is closed before its permissions are changed.
  archive_.reset();
  GrantAllPermissions(archivePath_);
}

std::string TGSingleFileSystem::Rooted(std::string_view path) {
  // Example: "gfx\a.png" becomes "\gfx\a.png" and "" becomes "\"; "/x" stays as it is.
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return std::string(path);
  return "\\" + std::string(path);
}

int32_t TGSingleFileSystem::SetFileAttributes(std::string_view path, int32_t attributes) {
  return archive_->SetFileAttributes(Rooted(path), attributes);
}

int32_t TGSingleFileSystem::FindFirst(std::string_view pattern, int32_t attributes,
                                      TGSearchRec& rec) {
  // Every archive match is copied and the archive search closed before returning, so no archive
  // search stays open between FindNext calls.
  rec.Found.clear();
  rec.Next = 0;
  TSFSSearchRec s;
  for (int32_t r = archive_->FindFirst(Rooted(pattern), attributes, s); r == 0;
       r = archive_->FindNext(s))
    rec.Found.push_back({s.Name, s.Attr, s.Size, s.Time});
  archive_->FindClose(s);
  return TakeNext(rec);
}

int32_t TGSingleFileSystem::FindNext(TGSearchRec& rec) {
  return TakeNext(rec);
}

void TGSingleFileSystem::FindClose(TGSearchRec& rec) {
  rec.Found.clear();
  rec.Next = 0;
}

int32_t TGSingleFileSystem::FileAge(std::string_view path) {
  return archive_->FileAge(Rooted(path));
}
bool TGSingleFileSystem::FileExists(std::string_view path) {
  return archive_->FileExists(Rooted(path));
}
bool TGSingleFileSystem::DirectoryExists(std::string_view path) {
  return archive_->DirectoryExists(Rooted(path));
}
bool TGSingleFileSystem::DeleteFile(std::string_view path) {
  return archive_->DeleteFile(Rooted(path));
}
bool TGSingleFileSystem::RemoveDir(std::string_view path) {
  return archive_->RemoveDir(Rooted(path));
}
bool TGSingleFileSystem::DeleteTree(std::string_view path) {
  return archive_->DeleteTree(Rooted(path));
}
bool TGSingleFileSystem::ForceDirectories(std::string_view path) {
  return archive_->ForceDirectories(Rooted(path));
}

std::unique_ptr<TGStream> TGSingleFileSystem::DoOpenStream(std::string_view path, uint32_t mode) {
  return std::make_unique<TSFSFileStream>(archive_.get(), 0, std::string_view(), Rooted(path),
                                          mode);
}
