// Packing a save's compressed entries on a second thread while the saving thread writes the
// text of the next ones. The results come back in the order the texts were given, so the
// archive a save writes is the same as when each entry is packed in turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TEntryPacker {
 public:
  // Starts the worker thread; it waits for texts between saves.
  TEntryPacker();
  ~TEntryPacker();
  TEntryPacker(const TEntryPacker&) = delete;
  TEntryPacker& operator=(const TEntryPacker&) = delete;

  // Queues `text` for TProfileWriter::Pack and returns its place among the results. The
  // text must stay where it is, unchanged, until Finish or Drop returns.
  size_t Add(std::string_view text);
  // Packs what the worker has not started on this thread too, waits for the rest and hands
  // back every result in the order of Add. A failure to pack is raised here.
  std::vector<std::string> Finish();
  // Forgets what is queued and waits for the text the worker is packing, so the caller may
  // free its texts (a save that fails half way).
  void Drop();

 private:
  struct Job {
    std::string_view Text;
    std::string Result;
    std::exception_ptr Failure;
    bool Done = false;
  };
  void Work();
  // Packs a job taken under the lock; the lock is released meanwhile.
  void Run(Job& job, std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;  // this save's, in Add order; a deque keeps their places
  size_t next_ = 0;       // the first job not taken
  bool stop_ = false;
  std::thread worker_;
};

// Drops what a packer holds when a save leaves early; declared after the texts it guards.
class TEntryPackerGuard {
 public:
  explicit TEntryPackerGuard(TEntryPacker& packer) : packer_(packer) {}
  ~TEntryPackerGuard() { packer_.Drop(); }
  TEntryPackerGuard(const TEntryPackerGuard&) = delete;
  TEntryPackerGuard& operator=(const TEntryPackerGuard&) = delete;

 private:
  TEntryPacker& packer_;
};
