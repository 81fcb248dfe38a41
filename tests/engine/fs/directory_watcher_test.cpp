#include "engine/fs/directory_watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "support/temp_dir.h"

namespace {

// Pumps the watcher like the UI thread would until `done` holds or a generous time passes.
bool PumpUntil(TGDirectoryWatcher& w, const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) {
    w.DispatchPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  w.DispatchPending();
  return done();
}

TEST(DirectoryWatcherTest, ReportsChangesBelowTheFolderOnTheCallingThread) {
  TempDir dir;
  ForceFolders(dir / "w/sub");
  std::vector<std::string> log;
  auto self = std::this_thread::get_id();
  bool sameThread = true;
  TGDirectoryWatcher w(nullptr, dir / "w");
  auto note = [&](const std::string& what) {
    sameThread = sameThread && std::this_thread::get_id() == self;
    log.push_back(what);
  };
  w.OnAdded = [&](const std::string& n) { note("add " + n); };
  w.OnRemoved = [&](const std::string& n) { note("remove " + n); };
  w.SetOnModified([&](const std::string& n) { note("modify " + n); });
  w.OnRenamed = [&](const std::string& o, const std::string& n) { note("rename " + o + " " + n); };
  w.Start();
  SaveStringToFile(dir / "w/sub/a.txt", "1");
  ASSERT_TRUE(PumpUntil(w, [&] { return log.size() >= 2; }));
  EXPECT_EQ(log[0], "add sub\\a.txt");
  EXPECT_EQ(log[1], "modify sub\\a.txt");
  log.clear();
  ASSERT_EQ(std::rename((dir / "w/sub/a.txt").c_str(), (dir / "w/b.txt").c_str()), 0);
  ASSERT_TRUE(PumpUntil(w, [&] { return !log.empty(); }));
  EXPECT_EQ(log, std::vector<std::string>{"rename sub\\a.txt b.txt"});
  log.clear();
  // A folder made after the start is watched too, and what it got before its watch was
  // in place is reported as added.
  ForceFolders(dir / "w/new");
  SaveStringToFile(dir / "w/new/c.txt", "c");
  ::unlink((dir / "w/b.txt").c_str());
  ASSERT_TRUE(PumpUntil(w, [&] {
    return std::find(log.begin(), log.end(), "remove b.txt") != log.end() &&
           std::find(log.begin(), log.end(), "add new\\c.txt") != log.end();
  }));
  EXPECT_TRUE(sameThread);
}

// A folder that cannot be watched (here: beyond the watch limit) is reported, and changes
// in it are still found, by rescanning.
TEST(DirectoryWatcherTest, UnwatchedFoldersAreReportedAndRescanned) {
  TempDir dir;
  ForceFolders(dir / "w/sub");
  SaveStringToFile(dir / "w/sub/a.txt", "1");
  std::vector<std::string> errors, log;
  TGDirectoryWatcher w(nullptr, dir / "w", 1);  // the root alone
  w.OnError = [&](const std::string& m) { errors.push_back(m); };
  w.OnAdded = [&](const std::string& n) { log.push_back("add " + n); };
  w.SetOnModified([&](const std::string& n) { log.push_back("modify " + n); });
  w.Start();
  SaveStringToFile(dir / "w/sub/a.txt", "22");
  SaveStringToFile(dir / "w/sub/b.txt", "b");
  ASSERT_TRUE(PumpUntil(w, [&] { return log.size() >= 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"add sub\\b.txt", "modify sub\\a.txt"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot watch the folder \"sub\""), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("rescanning every second"), std::string::npos) << errors[0];
}

// More changes at once than the kernel keeps: the overflow is reported, and a rescan
// reports every file the dropped events would have, each once.
TEST(DirectoryWatcherTest, QueueOverflowIsReportedAndRescanned) {
  TempDir dir;
  int32_t kept = 16384;
  TryParseInt32(Trim(LoadStringFromFile("/proc/sys/fs/inotify/max_queued_events")), kept);
  std::vector<std::string> errors;
  std::multiset<std::string> added;
  TGDirectoryWatcher w(nullptr, dir.Path());
  w.OnError = [&](const std::string& m) { errors.push_back(m); };
  w.OnAdded = [&](const std::string& n) { added.insert(n); };
  // Each file is two events (created, written); nobody reads them until Start.
  const int files = kept / 2 + 100;
  for (int i = 0; i < files; ++i) SaveStringToFile(dir / Format("f%d", i), "x");
  w.Start();
  ASSERT_TRUE(PumpUntil(w, [&] { return added.size() >= size_t(files); }));
  EXPECT_EQ(added.size(), size_t(files));
  for (int i = 0; i < files; ++i) EXPECT_EQ(added.count(Format("f%d", i)), 1u) << i;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("the whole folder is rescanned"), std::string::npos) << errors[0];
}

TEST(DirectoryWatcherTest, HandlerErrorsAreSwallowedAndMissingFolderFails) {
  TempDir dir;
  int modified = 0;
  {
    TGDirectoryWatcher w(nullptr, dir.Path());
    w.OnAdded = [](const std::string&) { throw EngineError("handler failed"); };
    w.SetOnModified([&](const std::string&) { ++modified; });
    w.Start();
    SaveStringToFile(dir / "x.txt", "x");
    EXPECT_TRUE(PumpUntil(w, [&] { return modified == 1; }));
  }  // a running watcher stops when it is freed
  // A handler may free its own watcher; the notifications behind it are dropped.
  auto* w = new TGDirectoryWatcher(nullptr, dir.Path());
  int calls = 0;
  w->SetOnModified([&](const std::string&) { ++calls, delete w; });
  w->Start();
  SaveStringToFile(dir / "y.txt", "y");
  SaveStringToFile(dir / "z.txt", "z");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 400 && calls == 0; ++i) {
    w->DispatchPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(calls, 1);
  TGDirectoryWatcher idle(nullptr, dir.Path());  // never started: freed at once
  EXPECT_THROW(TGDirectoryWatcher(nullptr, dir / "missing"), EGException);
}

}  // namespace
