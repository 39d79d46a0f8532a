// Starting another program and waiting for it to end without blocking the host: the program is
// started with posix_spawn from an argument vector (no shell reads the path), and its end is
// watched through a process descriptor that poll can wait on, so the caller can keep calling the
// idle hook between short waits.
#pragma once

#include <sys/types.h>

#include <string>

namespace tethra {

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts program (a path; argv[0] is the path, no further arguments) in workingFolder with the
  // caller's environment and standard streams; no other descriptor of the caller is inherited.
  // False with errorNumber set when the program could not be started.
  bool Start(const std::string& program, const std::string& workingFolder, int& errorNumber);

  // Waits at most timeoutMs for the program to end; true once it has ended (and was reaped).
  bool WaitForExit(int timeoutMs);
  bool Running() const { return pid_ > 0; }

 private:
  void Reap();

  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace tethra
