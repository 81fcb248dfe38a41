#include "game/player/save_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Every job runs once, batch after batch, and both threads take part: the first job holds
// the saving thread until the worker has run one of the others.
TEST(SaveJobsTest, EveryJobRunsOnceOnBothThreads) {
  TSaveJobs jobs;
  for (size_t count : {1u, 2u, 40u, 3u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    std::atomic<bool> workerRan{false};
    const std::thread::id saving = std::this_thread::get_id();
    jobs.Run(count, [&](size_t at) {
      ++runs[at];
      if (std::this_thread::get_id() != saving) workerRan = true;
      if (at == 0 && count > 2)
        for (int wait = 0; wait < 10000 && !workerRan; ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i;
    if (count > 2) {
      EXPECT_TRUE(workerRan);
    }
  }
}

// The failure raised is the one a run in turn meets first, every job before it has run, and
// the next batch runs whole.
TEST(SaveJobsTest, TheLowestFailureIsRaisedAndTheNextBatchRunsWhole) {
  TSaveJobs jobs;
  std::vector<std::atomic<int>> runs(30);
  try {
    jobs.Run(runs.size(), [&](size_t at) {
      ++runs[at];
      if (at == 7 || at == 8 || at == 20) throw std::runtime_error("job " + std::to_string(at));
    });
    FAIL() << "no failure raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 7");
  }
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(runs[i], 1) << i;
  std::atomic<int> total{0};
  jobs.Run(25, [&](size_t) { ++total; });
  EXPECT_EQ(total, 25);
}

// Work left for later runs on the worker, in the order given, while saves go on: a save's
// jobs are not held up by it. What is still waiting when the jobs are destroyed runs first.
TEST(SaveJobsTest, LaterWorkRunsOnTheWorkerInOrderAndBeforeTheEnd) {
  std::vector<int> order;
  std::atomic<bool> release{false}, onWorker{true};
  const std::thread::id saving = std::this_thread::get_id();
  {
    TSaveJobs jobs;
    // The first piece holds the worker until a save has run all its jobs without it.
    jobs.Later([&] {
      onWorker = onWorker && std::this_thread::get_id() != saving;
      for (int wait = 0; wait < 10000 && !release; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      order.push_back(0);
    });
    for (int i = 1; i <= 20; ++i)
      jobs.Later([&, i] {
        onWorker = onWorker && std::this_thread::get_id() != saving;
        order.push_back(i);
      });
    jobs.Expect();
    std::atomic<int> total{0};
    jobs.Run(10, [&](size_t) { ++total; });
    EXPECT_EQ(total, 10);
    release = true;
    // Expecting a save that brings no jobs leaves the worker free for the rest.
    jobs.Expect();
    jobs.Run(0, [](size_t) {});
  }
  ASSERT_EQ(order.size(), 21u);
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_TRUE(onWorker);
}
