#include "platform/process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tethra {

namespace {

int OpenProcessDescriptor(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

class TSpawnActions {
 public:
  TSpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

TChildProcess::~TChildProcess() {
  // A child still running when its watcher goes is left to run; only the descriptor is closed.
  if (pidfd_ >= 0)
    close(pidfd_);
}

bool TChildProcess::Start(const std::string& program, const std::string& workingFolder,
                          int& errorNumber) {
  TSpawnActions actions;
  posix_spawn_file_actions_addchdir_np(actions.Get(), workingFolder.c_str());
  // The library's own descriptors (the log file, a port) are not the program's business.
  posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
  std::string argument0 = program;
  char* argv[] = {argument0.data(), nullptr};
  pid_t pid = -1;
  errorNumber = posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv, environ);
  if (errorNumber != 0)
    return false;
  pid_ = pid;
  pidfd_ = OpenProcessDescriptor(pid);
  return true;
}

bool TChildProcess::WaitForExit(int timeoutMs) {
  if (pid_ <= 0)
    return true;
  if (pidfd_ < 0) {
    // Without a process descriptor (a kernel before 5.3) the wait blocks until the end.
    Reap();
    return true;
  }
  pollfd watch{.fd = pidfd_, .events = POLLIN, .revents = 0};
  const int ready = poll(&watch, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR))
    return false;
  Reap();
  return true;
}

void TChildProcess::Reap() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace tethra
