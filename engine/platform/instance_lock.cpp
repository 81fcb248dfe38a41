#include "engine/platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string TGInstanceLock::LockPath(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = dir && *dir ? dir : "/tmp";
  return base + "/" + name + ".lock";
}

TGInstanceLock::TGInstanceLock(const std::string& name) : path_(LockPath(name)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = TState::Acquired;
    return;
  }
  int err = errno;
  ::close(fd_);
  fd_ = -1;
  if (err == EWOULDBLOCK) {
    state_ = TState::AlreadyRunning;
  } else {
    error_ = std::strerror(err);
  }
}

TGInstanceLock::~TGInstanceLock() {
  Release();
}

void TGInstanceLock::Release() {
  // Closing the descriptor drops the lock; the file stays, as removing it could race with a
  // starting second instance that already opened it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
