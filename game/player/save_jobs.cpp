#include "game/player/save_jobs.h"

TSaveJobs::TSaveJobs() : worker_([this] { Work(); }) {}

TSaveJobs::~TSaveJobs() {
  {
    std::lock_guard lock(mutex_);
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
      if (!failure_ || at < failedAt_) {
        failure_ = failure;
        failedAt_ = at;
      }
      next_ = count_;
    }
  }
  if (running_ == 0) done_.notify_all();
}

void TSaveJobs::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || next_ < count_; });
    if (stop_) return;
    RunJobs(lock);
  }
}

void TSaveJobs::Run(size_t count, const std::function<void(size_t)>& job) {
  if (count == 0) return;
  std::unique_lock lock(mutex_);
  job_ = &job;
  count_ = count;
  next_ = 0;
  failure_ = nullptr;
  // A single job is not worth waking the worker for.
  if (count > 1) wake_.notify_one();
  RunJobs(lock);
  done_.wait(lock, [&] { return running_ == 0; });
  job_ = nullptr;
  count_ = next_ = 0;
  std::exception_ptr failure = std::move(failure_);
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}
