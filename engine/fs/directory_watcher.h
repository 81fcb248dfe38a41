// Reports files added, removed, modified and renamed anywhere below a folder.
//
// A background thread listens to the kernel (inotify) and only queues what it hears; the
// handlers run on the UI thread when it calls DispatchPending (the event pump does that
// once per turn), so no handler ever runs on the watcher's thread. Names are relative to
// the watched folder, with "\" separators.
//
// The watcher keeps a picture of the tree (each name with its size and time), so when the
// kernel cannot tell it everything it still can: a folder it cannot watch (the kernel's or
// our own limit on watches) makes it rescan the tree every second, and more changes at once
// than the kernel keeps make it rescan once. A rescan reports what differs from the picture.
// Both are reported through OnError (and the log).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/core/object.h"

class TGDirectoryWatcher : public TGObject {
 public:
  using TGNameHandler = std::function<void(const std::string& name)>;
  using TGRenameHandler =
      std::function<void(const std::string& oldName, const std::string& newName)>;

  // Folders watched through the kernel at most; the rest are found by rescanning.
  static constexpr size_t kDefaultWatchLimit = 4096;

  // Starts listening at once, so nothing is missed between construction and Start; the
  // thread itself waits for Start. A folder that cannot be watched is an error; a folder
  // below it that cannot be watched is reported through OnError once the handlers run.
  TGDirectoryWatcher(TGObject* owner, const std::string& folder,
                     size_t watchLimit = kDefaultWatchLimit);
  // Clears the handlers, tells a running thread to stop and waits for it.
  ~TGDirectoryWatcher() override;

  TGNameHandler OnAdded, OnRemoved, OnModified;
  TGRenameHandler OnRenamed;
  // A sentence saying what the watcher could not follow and what it does instead.
  TGNameHandler OnError;
  void SetOnModified(TGNameHandler handler) { OnModified = std::move(handler); }

  void Start();
  bool Running() const { return thread_.joinable(); }
  // Runs the queued notifications on the calling (UI) thread. An exception from a handler
  // is swallowed and the rest still run. Returns how many ran.
  int DispatchPending();

 private:
  enum class Kind { Added, Removed, Modified, Renamed, Error };
  struct Change {
    Kind kind;
    std::string name, newName;
  };
  // What the picture holds of one name.
  struct Entry {
    bool folder = false;
    int64_t size = 0;
    int64_t timeNs = 0;
    bool operator==(const Entry&) const = default;
  };
  using Picture = std::unordered_map<std::string, Entry>;  // relative name with "/"

  void Run();
  void ReadEvents();
  // Walks the tree below `relative` (a folder, "" for the root) into `picture`, watching
  // every folder that has no watch yet; with `reportAdded`, every name found is reported.
  void Scan(const std::string& relative, Picture& picture, bool reportAdded);
  bool Watch(const std::string& relative);
  // Walks the whole tree again and reports what differs from the picture.
  void Rescan();
  void Note(const std::string& relative);
  void Forget(const std::string& relative);
  void Move(const std::string& from, const std::string& to);
  void Push(Change change);
  void Report(std::string message);

  std::string folder_;
  size_t watchLimit_;
  int inotify_ = -1;
  int stop_ = -1;  // eventfd
  std::thread thread_;
  // The watcher thread's own state (the constructor's before the thread starts).
  std::unordered_map<int, std::string> watches_;  // descriptor -> relative folder
  std::set<std::string> watched_;                 // relative folders with a watch
  std::set<std::string> unwatchable_;             // reported once each
  Picture picture_;
  bool polling_ = false;  // some folder has no watch: rescan every second
  std::chrono::steady_clock::time_point nextRescan_;
  // The old name of a rename, waiting for its new name.
  uint32_t pendingCookie_ = 0;
  std::string pendingName_;
  // Shared with the UI thread.
  std::mutex mutex_;
  std::deque<Change> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
