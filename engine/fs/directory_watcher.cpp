#include "engine/fs/directory_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/files.h"

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ONLYDIR | IN_DONT_FOLLOW;
// A rename's old name waits this long for its new name before it counts as a removal.
constexpr int kRenameWaitMs = 50;

std::string Backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace

TGDirectoryWatcher::TGDirectoryWatcher(TGObject* owner, const std::string& folder)
    : TGObject(owner), folder_(ToNativePath(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0 || stop_ < 0 || !AddWatches(folder_, "", false)) {
    std::string why = std::strerror(errno);
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
    throw EngineErrorFmt("Cannot watch folder \"%s\". %s", folder, why);
  }
}

TGDirectoryWatcher::~TGDirectoryWatcher() {
  *alive_ = false;
  OnAdded = OnRemoved = OnModified = nullptr;
  OnRenamed = nullptr;
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
  }
  ::close(inotify_);
  ::close(stop_);
}

bool TGDirectoryWatcher::AddWatches(const std::string& native, const std::string& relative,
                                    bool reportContent) {
  int wd = ::inotify_add_watch(inotify_, native.c_str(), kMask);
  if (wd < 0) return false;
  watches_[wd] = relative;
  DIR* d = ::opendir(native.c_str());
  if (!d) return true;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    // What a new folder got before its watch existed is reported here, or it would be lost.
    if (reportContent) Push({Kind::Added, Backslashed(rel), {}});
    struct stat st {};
    if (::lstat((native + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      AddWatches(native + "/" + name, rel, reportContent);
  }
  ::closedir(d);
  return true;
}

void TGDirectoryWatcher::Start() {
  if (!thread_.joinable()) thread_ = std::thread(&TGDirectoryWatcher::Run, this);
}

void TGDirectoryWatcher::Push(Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(change));
}

void TGDirectoryWatcher::Run() {
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    int r = ::poll(fds, 2, pendingCookie_ ? kRenameWaitMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (r == 0 && pendingCookie_) {
      // Moved out of the watched tree.
      Push({Kind::Removed, pendingName_, {}});
      pendingCookie_ = 0;
      continue;
    }
    if (fds[0].revents & POLLIN) ReadEvents();
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
  }
}

void TGDirectoryWatcher::ReadEvents() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      auto folder = watches_.find(e->wd);
      if (e->mask & IN_IGNORED) {
        if (folder != watches_.end()) watches_.erase(folder);
        continue;
      }
      if (folder == watches_.end() || e->len == 0 || e->name[0] == 0) continue;
      std::string rel = folder->second.empty() ? e->name : folder->second + "/" + e->name;
      if (pendingCookie_ && !((e->mask & IN_MOVED_TO) && e->cookie == pendingCookie_)) {
        Push({Kind::Removed, pendingName_, {}});
        pendingCookie_ = 0;
      }
      if (e->mask & IN_MOVED_FROM) {
        pendingCookie_ = e->cookie;
        pendingName_ = Backslashed(rel);
      } else if (e->mask & IN_MOVED_TO) {
        if (pendingCookie_ && e->cookie == pendingCookie_)
          Push({Kind::Renamed, pendingName_, Backslashed(rel)});
        else
          Push({Kind::Added, Backslashed(rel), {}});
        pendingCookie_ = 0;
        if (e->mask & IN_ISDIR) AddWatches(folder_ + "/" + rel, rel, true);
      } else if (e->mask & IN_CREATE) {
        Push({Kind::Added, Backslashed(rel), {}});
        if (e->mask & IN_ISDIR) AddWatches(folder_ + "/" + rel, rel, true);
      } else if (e->mask & IN_DELETE) {
        Push({Kind::Removed, Backslashed(rel), {}});
      } else if (e->mask & IN_CLOSE_WRITE) {
        Push({Kind::Modified, Backslashed(rel), {}});
      }
    }
  }
}

int TGDirectoryWatcher::DispatchPending() {
  std::deque<Change> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  // A handler may free this watcher; the flag outlives it, and each handler runs from a copy.
  std::shared_ptr<bool> alive = alive_;
  int ran = 0;
  for (const Change& c : batch) {
    try {
      if (c.kind == Kind::Renamed) {
        TGRenameHandler h = OnRenamed;
        if (h) h(c.name, c.newName), ++ran;
      } else {
        TGNameHandler h = c.kind == Kind::Added     ? OnAdded
                          : c.kind == Kind::Removed ? OnRemoved
                                                    : OnModified;
        if (h) h(c.name), ++ran;
      }
    } catch (...) {
      // A handler's failure must not stop the notifications behind it.
    }
    if (!*alive) break;
  }
  return ran;
}
