/*
 * One worker thread and the saving thread share one queue of jobs under one mutex. Add appends a
 * job and wakes the worker, and each thread takes jobs in order through next_. Finish or Drop end
 * a batch by waiting until every job is Done, then empty the queue for the next save.
 */
#include "game/player/entry_packer.h"

#include "game/player/profile_file.h"

// The worker starts inside the constructor, so every member it reads must already be built;
// worker_ is declared last for that reason.
TEntryPacker::TEntryPacker() : worker_([this] { Work(); }) {}

TEntryPacker::~TEntryPacker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

size_t TEntryPacker::Add(std::string_view text) {
  size_t at;
  {
    std::lock_guard lock(mutex_);
    at = jobs_.size();
    jobs_.emplace_back().Text = text;
  }
  wake_.notify_one();
  return at;
}

void TEntryPacker::Run(Job& job, std::unique_lock<std::mutex>& lock) {
  // next_ moves past the job while the lock is still held, so once the lock is released the other
  // thread cannot take the same job.
  ++next_;
  lock.unlock();
  std::string result;
  std::exception_ptr failure;
  try {
    result = TProfileWriter::Pack(job.Text);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  job.Result = std::move(result);
  job.Failure = failure;
  job.Done = true;
  done_.notify_all();
}

void TEntryPacker::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || next_ < jobs_.size(); });
    if (stop_) return;
    Run(jobs_[next_], lock);
  }
}

std::vector<std::string> TEntryPacker::Finish() {
  std::unique_lock lock(mutex_);
  while (next_ < jobs_.size()) Run(jobs_[next_], lock);
  done_.wait(lock, [&] {
    for (const Job& j : jobs_)
      if (!j.Done) return false;
    return true;
  });
  std::vector<std::string> results;
  std::exception_ptr failure;
  results.reserve(jobs_.size());
  for (Job& j : jobs_) {
    if (j.Failure && !failure) failure = j.Failure;
    results.push_back(std::move(j.Result));
  }
  jobs_.clear();
  next_ = 0;
  if (failure) std::rethrow_exception(failure);
  return results;
}

void TEntryPacker::Drop() {
  std::unique_lock lock(mutex_);
  // Jobs not taken are passed over; the one the worker runs finishes.
  for (; next_ < jobs_.size(); ++next_) jobs_[next_].Done = true;
  done_.wait(lock, [&] {
    for (const Job& j : jobs_)
      if (!j.Done) return false;
    return true;
  });
  jobs_.clear();
  next_ = 0;
}
