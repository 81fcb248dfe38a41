/*
 * Runs a save's numbered jobs on the calling thread and one worker thread. Both take job numbers
 * from next_ under mutex_, and done_ wakes Run once no job is running. A failure keeps the
 * lowest-numbered exception and stops further jobs from starting. Between saves the worker yields
 * briefly after Expect and runs the queued Later jobs.
 */
#include "game/player/save_jobs.h"

#include <chrono>

namespace {

// How long a worker woken ahead waits awake for the jobs.
constexpr std::chrono::microseconds kExpectFor{2000};

}  // namespace

TSaveJobs::TSaveJobs() : worker_([this] { Work(); }) {}

TSaveJobs::~TSaveJobs() {
  {
    std::lock_guard lock(mutex_);
    // The worker returns only when no job and no Later job is left, so the join waits for queued
    // Later jobs.
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void TSaveJobs::RunJobs(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    size_t at = next_++;
    ++running_;
    const std::function<void(size_t)>& job = *job_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      job(at);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    --running_;
    if (failure) {
      // Only the lowest-numbered failure is kept. Setting next_ to count_ stops any thread from
      // taking another number.
      if (!failure_ || at < failedAt_) {
        failure_ = failure;
        failedAt_ = at;
      }
      next_ = count_;
    }
  }
  // Only the last runner wakes Run.
  if (running_ == 0) done_.notify_all();
}

void TSaveJobs::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || expecting_ || next_ < count_ || !later_.empty(); });
    if (expecting_ && next_ >= count_ && !stop_) {
      const auto until = std::chrono::steady_clock::now() + kExpectFor;
      // Yields for up to 2 ms with the lock released so that Run can publish its jobs.
      while (expecting_ && next_ >= count_ && !stop_ && std::chrono::steady_clock::now() < until) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
      }
      expecting_ = false;
    }
    if (next_ < count_) {
      RunJobs(lock);
    } else if (!later_.empty()) {
      std::function<void()> job = std::move(later_.front());
      later_.pop_front();
      lock.unlock();
      // The noexcept lambda makes a throwing Later job end the program.
      [&]() noexcept { job(); }();
      lock.lock();
    } else if (stop_) {
      return;
    }
  }
}

void TSaveJobs::Expect() {
  {
    std::lock_guard lock(mutex_);
    expecting_ = true;
  }
  wake_.notify_one();
}

void TSaveJobs::Later(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    later_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TSaveJobs::Run(size_t count, const std::function<void(size_t)>& job) {
  std::unique_lock lock(mutex_);
  if (count == 0) {
    expecting_ = false;
    return;
  }
  job_ = &job;
  count_ = count;
  next_ = 0;
  failure_ = nullptr;
  // A single job is not worth waking the worker for.
  if (count > 1) wake_.notify_one();
  RunJobs(lock);
  // Even after this thread runs out of numbers, the worker's job may still be running.
  done_.wait(lock, [&] { return running_ == 0; });
  job_ = nullptr;
  count_ = next_ = 0;
  expecting_ = false;
  std::exception_ptr failure = std::move(failure_);
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}
