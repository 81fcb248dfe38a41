// Running a save's jobs on two threads: the saving thread and a worker kept between saves.
// Each job works on its own entry of the save, so whichever thread runs it, the save comes out
// as when its jobs run in turn on one thread. Between saves the worker also does what a save
// leaves behind that nobody waits for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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
  // Wakes the worker ahead of a Run: waking a sleeping thread takes tens of microseconds,
  // about as long as a save's jobs take to run. It waits for the jobs awake, for a while.
  void Expect();
  // Runs `job` on the worker when it is free, in the order given; a save's jobs go first. It
  // must not throw. Jobs still waiting when this is destroyed run before it returns.
  void Later(std::function<void()> job);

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
  std::deque<std::function<void()>> later_;
  bool stop_ = false;
  bool expecting_ = false;
  std::thread worker_;
};
