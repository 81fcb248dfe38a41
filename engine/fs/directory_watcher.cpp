/*
 * Watches a folder tree through inotify on a background thread and turns kernel events into queued
 * Added, Removed, Modified, Renamed and Error changes, which DispatchPending hands to the handlers
 * on the calling thread. The constructor opens the inotify descriptor and an eventfd that wakes
 * and stops the thread, watches the root and scans the tree into picture_, a map from relative
 * name to kind, size and modification time. Run polls both descriptors; ReadEvents keeps picture_
 * and the watch maps in step with each event, and Rescan compares a fresh scan with picture_ when
 * folders lack watches or the kernel dropped events. Only queue_ is shared between threads, under
 * mutex_.
 */
#include "engine/fs/directory_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"

namespace {

// IN_ONLYDIR makes adding a watch fail on anything but a folder, and IN_CLOSE_WRITE is the only
// event that yields Modified, so a file counts as modified once written and closed.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ONLYDIR | IN_DONT_FOLLOW;
// A rename's old name waits this long for its new name before it counts as a removal.
constexpr auto kRenameWait = std::chrono::milliseconds(50);
// How often the tree is rescanned while some folder has no watch.
constexpr auto kRescanEvery = std::chrono::seconds(1);

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// `name` is `folder` or lies below it ("/" separators).
bool Within(const std::string& name, const std::string& folder) {
  // "a/b" and "a" are within "a"; "ab" is not.
  return name.size() >= folder.size() && name.compare(0, folder.size(), folder) == 0 &&
         (name.size() == folder.size() || name[folder.size()] == '/');
}

}  // namespace

TGDirectoryWatcher::TGDirectoryWatcher(TGObject* owner, const std::string& folder,
                                       size_t watchLimit)
    : TGObject(owner), folder_(ToNativePath(folder)), watchLimit_(watchLimit) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  // folder_ has lost its trailing slashes ("/data//" becomes "/data", "/" stays), so names joined
  // with "/" come out with one separator.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The root is watched only when both descriptors opened; errno is read at once, before close can
  // change it.
  int wd = inotify_ < 0 || stop_ < 0 ? -1 : ::inotify_add_watch(inotify_, folder_.c_str(), kMask);
  if (wd < 0) {
    std::string why = std::strerror(errno);
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
    throw EngineErrorFmt("Cannot watch folder \"%s\". %s", folder, why);
  }
  // The root's descriptor answers to the name "".
  watches_[wd] = "";
  watched_.insert("");
  // Without reportAdded, what exists now is the starting picture and is not reported.
  Scan("", picture_, false);
}

// Setting alive_ false lets a DispatchPending whose handler destroys this watcher stop after that
// handler, since it checks its own copy of the flag.
TGDirectoryWatcher::~TGDirectoryWatcher() {
  *alive_ = false;
  OnAdded = OnRemoved = OnModified = OnError = nullptr;
  OnRenamed = nullptr;
  // Writing to the eventfd wakes poll in Run, which then returns; the descriptors are closed only
  // after the join, so the thread never polls a closed one.
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
  }
  ::close(inotify_);
  ::close(stop_);
}

bool TGDirectoryWatcher::Watch(const std::string& relative) {
  if (watched_.count(relative)) return true;
  std::string why;
  int wd = -1;
  // The root counts toward the limit, so at most watchLimit_ descriptors are held.
  if (watches_.size() >= watchLimit_) {
    why = Format("more than %d folders are watched already", int(watchLimit_));
  } else {
    std::string native = relative.empty() ? folder_ : folder_ + "/" + relative;
    wd = ::inotify_add_watch(inotify_, native.c_str(), kMask);
    if (wd < 0) why = std::strerror(errno);
  }
  if (wd >= 0) {
    // A folder moved within the tree keeps its descriptor; it now answers to the new name.
    watches_[wd] = relative;
    watched_.insert(relative);
    return true;
  }
  // nextRescan_ is set only when polling starts, so later failures do not keep postponing the
  // rescan.
  if (!polling_) nextRescan_ = std::chrono::steady_clock::now() + kRescanEvery;
  polling_ = true;
  // Names stay in unwatchable_, so each folder is reported once for the watcher's lifetime.
  if (unwatchable_.insert(relative).second)
    Report(Format(
        "Cannot watch the folder \"%s\" below \"%s\" (%s); changes there are found by rescanning "
        "every second",
        Backslashed(relative), folder_, why));
  return false;
}

void TGDirectoryWatcher::Scan(const std::string& relative, Picture& picture, bool reportAdded) {
  // Depth first with a stack of its own; links are listed, never followed.
  std::vector<std::string> stack{relative};
  while (!stack.empty()) {
    std::string rel = std::move(stack.back());
    stack.pop_back();
    // Watching before listing means an entry made after the watch is heard as an event even if the
    // listing misses it.
    Watch(rel);
    std::string native = rel.empty() ? folder_ : folder_ + "/" + rel;
    DIR* d = ::opendir(native.c_str());
    // A folder gone before it could be listed is skipped.
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      if (::lstat((native + "/" + name).c_str(), &st) != 0) continue;
      // Folders get size 0, so only a file's size or time can make it Modified.
      Entry entry{S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size),
                  int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
      // What a new folder got before its watch existed is reported here, or it would be
      // lost; what was heard of already is not reported twice.
      if (reportAdded && !picture.count(child)) Push({Kind::Added, Backslashed(child), {}});
      picture[child] = entry;
      // Under lstat a link to a folder is not S_ISDIR, so it is recorded but not walked.
      if (entry.folder) stack.push_back(child);
    }
    ::closedir(d);
  }
}

void TGDirectoryWatcher::Rescan() {
  Picture now;
  polling_ = false;  // set again by any folder that still cannot be watched
  Scan("", now, false);
  std::vector<std::string> removed, added, modified;
  for (const auto& [name, entry] : picture_) {
    auto it = now.find(name);
    // A name that turned from file into folder, or back, is reported removed and then added.
    if (it == now.end() || it->second.folder != entry.folder)
      removed.push_back(name);
    else if (!entry.folder && !(it->second == entry))
      modified.push_back(name);
  }
  for (const auto& [name, entry] : now) {
    auto it = picture_.find(name);
    if (it == picture_.end() || it->second.folder != entry.folder) added.push_back(name);
  }
  picture_ = std::move(now);
  // All removals are queued first, then additions, then modifications, each in name order.
  for (auto* list : {&removed, &added, &modified}) std::sort(list->begin(), list->end());
  for (const std::string& n : removed) Push({Kind::Removed, Backslashed(n), {}});
  for (const std::string& n : added) Push({Kind::Added, Backslashed(n), {}});
  for (const std::string& n : modified) Push({Kind::Modified, Backslashed(n), {}});
  // Watches of folders that went away while nobody listened have ended by themselves.
  std::erase_if(watches_,
                [&](const auto& w) { return !w.second.empty() && !picture_.count(w.second); });
  // Rebuilt from the surviving descriptors, including the watches Scan added just now.
  watched_.clear();
  for (const auto& [wd, rel] : watches_) watched_.insert(rel);
}

void TGDirectoryWatcher::Note(const std::string& relative) {
  struct stat st {};
  // A name already gone leaves the picture as it was.
  if (::lstat((folder_ + "/" + relative).c_str(), &st) != 0) return;
  picture_[relative] = {S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size),
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void TGDirectoryWatcher::Forget(const std::string& relative) {
  // The name and everything below it go; their descriptors stay in watches_ until IN_IGNORED
  // arrives.
  std::erase_if(picture_, [&](const auto& e) { return Within(e.first, relative); });
  std::erase_if(watched_, [&](const std::string& w) { return Within(w, relative); });
}

void TGDirectoryWatcher::Move(const std::string& from, const std::string& to) {
  Picture moved;
  for (auto it = picture_.begin(); it != picture_.end();) {
    if (Within(it->first, from)) {
      // Keys are rewritten under the new name: from "a/b" to "c" turns "a/b/x" into "c/x".
      moved[to + it->first.substr(from.size())] = it->second;
      it = picture_.erase(it);
    } else {
      ++it;
    }
  }
  // merge leaves a moved entry behind in `moved` when its new name is already in picture_, so the
  // existing entry wins.
  picture_.merge(moved);
  // The folders' watches answer to their new names once they are watched again.
  std::erase_if(watched_, [&](const std::string& w) { return Within(w, from); });
}

void TGDirectoryWatcher::Start() {
  // A second call does nothing while the thread runs.
  if (!thread_.joinable()) thread_ = std::thread(&TGDirectoryWatcher::Run, this);
}

void TGDirectoryWatcher::Push(Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(change));
}

void TGDirectoryWatcher::Report(std::string message) {
  Push({Kind::Error, std::move(message), {}});
}

void TGDirectoryWatcher::Run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point renameDeadline;
  for (;;) {
    Clock::time_point now = Clock::now();
    int timeout = -1;
    auto until = [&](Clock::time_point t) {
      // Rounded up by 1 ms so poll does not wake just before the deadline; with both deadlines
      // pending, the earlier one wins. Timeout -1 blocks until an event or the stop signal.
      int ms = int(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (pendingCookie_) until(renameDeadline);
    if (polling_) until(nextRescan_);
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    int r = ::poll(fds, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    // A failed poll or the stop signal ends the thread.
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    uint32_t waiting = pendingCookie_;
    if (fds[0].revents & POLLIN) ReadEvents();
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    now = Clock::now();
    // Only a rename begun during this read gets a fresh 50 ms wait; one still pending keeps its
    // deadline.
    if (pendingCookie_ && pendingCookie_ != waiting) renameDeadline = now + kRenameWait;
    if (pendingCookie_ && now >= renameDeadline) {
      // Moved out of the watched tree.
      Forget(pendingName_);
      Push({Kind::Removed, Backslashed(pendingName_), {}});
      pendingCookie_ = 0;
    }
    if (polling_ && now >= nextRescan_) {
      Rescan();
      // The next rescan is timed from the end of this one.
      nextRescan_ = Clock::now() + kRescanEvery;
    }
  }
}

void TGDirectoryWatcher::ReadEvents() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    // The descriptor is non-blocking, so reading stops once the kernel has nothing more.
    ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Each event is its header plus `len` name bytes.
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        // The kernel dropped changes: only a look at the whole tree says what they were.
        Report(
            Format("More changes at once below \"%s\" than could be followed; the whole folder is "
                   "rescanned",
                   folder_));
        // A pending rename is dropped; the rescan finds whatever it became.
        pendingCookie_ = 0;
        Rescan();
        continue;
      }
      auto folder = watches_.find(e->wd);
      // The kernel removed this watch; dropping the descriptor also frees room under watchLimit_.
      if (e->mask & IN_IGNORED) {
        if (folder != watches_.end()) {
          watched_.erase(folder->second);
          watches_.erase(folder);
        }
        continue;
      }
      // Events without a name concern a watched folder itself and are skipped, as are events from
      // unknown descriptors.
      if (folder == watches_.end() || e->len == 0 || e->name[0] == 0) continue;
      std::string rel = folder->second.empty() ? e->name : folder->second + "/" + e->name;
      // Any event but the matching IN_MOVED_TO settles the waiting old name as a removal.
      if (pendingCookie_ && !((e->mask & IN_MOVED_TO) && e->cookie == pendingCookie_)) {
        Forget(pendingName_);
        Push({Kind::Removed, Backslashed(pendingName_), {}});
        pendingCookie_ = 0;
      }
      if (e->mask & IN_MOVED_FROM) {
        pendingCookie_ = e->cookie;
        pendingName_ = rel;
      } else if (e->mask & IN_MOVED_TO) {
        bool renamed = pendingCookie_ && e->cookie == pendingCookie_;
        if (renamed) {
          Move(pendingName_, rel);
          Push({Kind::Renamed, Backslashed(pendingName_), Backslashed(rel)});
        } else {
          Push({Kind::Added, Backslashed(rel), {}});
        }
        pendingCookie_ = 0;
        Note(rel);
        // A renamed folder's contents already moved in the picture, so nothing is reported; a
        // folder moved in from outside reports everything below it.
        if (e->mask & IN_ISDIR) Scan(rel, picture_, !renamed);
      } else if (e->mask & IN_CREATE) {
        // Skipped when a Scan already listed and reported this name.
        if (!picture_.count(rel)) Push({Kind::Added, Backslashed(rel), {}});
        Note(rel);
        if (e->mask & IN_ISDIR) Scan(rel, picture_, true);
      } else if (e->mask & IN_DELETE) {
        Forget(rel);
        Push({Kind::Removed, Backslashed(rel), {}});
      } else if (e->mask & IN_CLOSE_WRITE) {
        Note(rel);
        Push({Kind::Modified, Backslashed(rel), {}});
      }
    }
  }
}

int TGDirectoryWatcher::DispatchPending() {
  std::deque<Change> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping under the lock lets handlers run without it while the watcher thread keeps
    // queueing.
    batch.swap(queue_);
  }
  // A handler may free this watcher; the flag outlives it, and each handler runs from a copy.
  std::shared_ptr<bool> alive = alive_;
  int ran = 0;
  for (const Change& c : batch) {
    try {
      if (c.kind == Kind::Renamed) {
        // Copied, so a handler may reassign or clear OnRenamed during its own call.
        TGRenameHandler h = OnRenamed;
        if (h) h(c.name, c.newName), ++ran;
      } else {
        // Errors reach the log even with no OnError set.
        if (c.kind == Kind::Error) LogFmt("Directory watcher: %s", c.name);
        TGNameHandler h = c.kind == Kind::Added     ? OnAdded
                          : c.kind == Kind::Removed ? OnRemoved
                          : c.kind == Kind::Error   ? OnError
                                                    : OnModified;
        if (h) h(c.name), ++ran;
      }
    } catch (...) {
      // A handler's failure must not stop the notifications behind it.
    }
    // Once a handler has destroyed this watcher, the rest of the batch is dropped.
    if (!*alive) break;
  }
  return ran;
}
