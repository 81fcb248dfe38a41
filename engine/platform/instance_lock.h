// The single-instance guard: an exclusive flock on "<name>.lock" in $XDG_RUNTIME_DIR (else
// /tmp). The kernel drops the lock when the process ends, however it ends, so a crash never
// leaves a stale guard behind.
#pragma once

#include <string>

class TGInstanceLock {
 public:
  enum class TState { Acquired, AlreadyRunning, Failed };

  explicit TGInstanceLock(const std::string& name);
  ~TGInstanceLock();
  TGInstanceLock(const TGInstanceLock&) = delete;
  TGInstanceLock& operator=(const TGInstanceLock&) = delete;

  TState State() const { return state_; }
  // The system's text for the failure when State() is Failed.
  const std::string& ErrorText() const { return error_; }
  const std::string& Path() const { return path_; }
  // Releases the lock now (the destructor does it otherwise).
  void Release();

  // The lock file for `name` under the current environment.
  static std::string LockPath(const std::string& name);

 private:
  int fd_ = -1;
  TState state_ = TState::Failed;
  std::string path_;
  std::string error_;
};
