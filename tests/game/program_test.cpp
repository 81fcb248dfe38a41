// The built program in a process of its own, headless, with its own runtime and data
// folders.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "engine/core/files.h"
#include "engine/platform/instance_lock.h"
#include "support/temp_dir.h"

namespace {

struct ProgramRun {
  int status = -1;  // exit code, or -1 when it did not exit normally
  std::string err;
};

class ProgramTest : public testing::Test {
 protected:
  TempDir dir;
  std::string exe = QUILLMERE_EXE;

  void SetUp() override {
    ForceFolders(dir / "run");
    // The lock path is computed from the environment, so the test and the child agree.
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

  // Starts the program; when `stopAfter` appears on its stderr, sends SIGINT.
  ProgramRun Start(const std::string& program, const std::string& stopAfter = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 2);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::close(fds[0]);
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
      ::setenv("QUILL_LOG", "1", 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    ProgramRun run;
    bool stopped = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      run.err.append(buf, static_cast<size_t>(n));
      if (!stopped && !stopAfter.empty() && run.err.find(stopAfter) != std::string::npos) {
        ::kill(pid, SIGINT);
        stopped = true;
      }
    }
    ::close(fds[0]);
    int status = 0;
    if (std::chrono::steady_clock::now() >= deadline) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
};

}  // namespace

TEST_F(ProgramTest, RunsHeadlessAndShutsDownInOrder) {
  ProgramRun run = Start(exe, "Plugin TGAppInput started");
  // Also without leaks: of memory (the leak checker fails the exit status) or of GL objects.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("OpenGL:"), std::string::npos) << run.err;
  size_t appStopped = run.err.find("Plugin TGApp stopped");
  size_t inputStopped = run.err.find("Plugin TGAppInput stopped");
  ASSERT_NE(appStopped, std::string::npos) << run.err;
  ASSERT_NE(inputStopped, std::string::npos) << run.err;
  EXPECT_LT(appStopped, inputStopped) << run.err;
  EXPECT_TRUE(DirectoryExists(dir / "data/Quillmere/Quillmere/1.00"));
}

TEST_F(ProgramTest, SecondInstanceIsRefusedBeforeAnyWindow) {
  TGInstanceLock first("VORTANIQ");
  ASSERT_EQ(first.State(), TGInstanceLock::TState::Acquired);
  ProgramRun run = Start(exe);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "Quillmere: One instance of application is already running\n");
  // Nothing started: not even the data folder exists.
  EXPECT_FALSE(DirectoryExists(dir / "data/Quillmere"));
}

TEST_F(ProgramTest, MissingVersionFileEndsWithAnError) {
  // A copy of the program in a folder of its own, with resources but no version file.
  std::string copy = dir / "program/quillmere";
  ForceFolders(dir / "program/Resources");
  {
    std::ifstream in(exe, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ::chmod(copy.c_str(), 0755);
  ProgramRun run = Start(copy);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Error: File " + (dir / "program/VersionInfo.xml") + " not found."),
            std::string::npos)
      << run.err;
}

TEST_F(ProgramTest, UnusableLockFolderIsReportedAndStartUpGoesOn) {
  ::setenv("XDG_RUNTIME_DIR", (dir / "missing").c_str(), 1);
  ProgramRun run = Start(exe, "Plugin TGAppInput started");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Quillmere: CreateFileMapping failed with: No such file or directory\n"),
            std::string::npos)
      << run.err;
}
