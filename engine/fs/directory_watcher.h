// Reports files added, removed, modified and renamed anywhere below a folder.
//
// A background thread listens to the kernel (inotify) and only queues what it hears; the
// handlers run on the UI thread when it calls DispatchPending (the event pump does that
// once per turn), so no handler ever runs on the watcher's thread. Names are relative to
// the watched folder, with "\" separators.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/core/object.h"

class TGDirectoryWatcher : public TGObject {
 public:
  using TGNameHandler = std::function<void(const std::string& name)>;
  using TGRenameHandler =
      std::function<void(const std::string& oldName, const std::string& newName)>;

  // Starts listening at once, so nothing is missed between construction and Start; the
  // thread itself waits for Start. A folder that cannot be watched is an error.
  TGDirectoryWatcher(TGObject* owner, const std::string& folder);
  // Clears the handlers, tells a running thread to stop and waits for it.
  ~TGDirectoryWatcher() override;

  TGNameHandler OnAdded, OnRemoved, OnModified;
  TGRenameHandler OnRenamed;
  void SetOnModified(TGNameHandler handler) { OnModified = std::move(handler); }

  void Start();
  bool Running() const { return thread_.joinable(); }
  // Runs the queued notifications on the calling (UI) thread. An exception from a handler
  // is swallowed and the rest still run. Returns how many ran.
  int DispatchPending();

 private:
  enum class Kind { Added, Removed, Modified, Renamed };
  struct Change {
    Kind kind;
    std::string name, newName;
  };
  void Run();
  void ReadEvents();
  bool AddWatches(const std::string& native, const std::string& relative, bool reportContent);
  void Push(Change change);

  std::string folder_;
  int inotify_ = -1;
  int stop_ = -1;  // eventfd
  std::thread thread_;
  std::unordered_map<int, std::string> watches_;  // descriptor -> relative folder
  // The old name of a rename, waiting for its new name.
  uint32_t pendingCookie_ = 0;
  std::string pendingName_;
  std::mutex mutex_;
  std::deque<Change> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
