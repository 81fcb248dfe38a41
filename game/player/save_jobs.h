// Running a save's jobs on two threads: the saving thread and a worker kept between saves.
// Each job works on its own entry of the save, so whichever thread runs it, the save comes out
// as when its jobs run in turn on one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TSaveJobs {
 public:
  // Starts the worker; it waits for jobs between saves.
  TSaveJobs();
  ~TSaveJobs();
  TSaveJobs(const TSaveJobs&) = delete;
  TSaveJobs& operator=(const TSaveJobs&) = delete;

  // Runs job(0) .. job(count - 1), each once, on this thread and the worker, taken in the
  // order of their numbers, and returns when all have run. After a failure no job is started;
  // every job before it has been, so the failure raised here, the lowest-numbered, is the one
  // a run in turn would have met.
  void Run(size_t count, const std::function<void(size_t)>& job);

 private:
  void Work();
  // Runs jobs while any is left to take; the lock is held on entry and on return, and
  // released while a job runs.
  void RunJobs(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t count_ = 0, next_ = 0, running_ = 0;
  size_t failedAt_ = 0;
  std::exception_ptr failure_;
  bool stop_ = false;
  std::thread worker_;
};
