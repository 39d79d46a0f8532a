// What icdprog's exit status says, for scripts: one code per kind of outcome.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace icdprog {

enum class TExitCode : int {
  kSuccess = 0,
  kOperationFailed = 1,
  kUsage = 2,
  kNoConnection = 3,
  kNoTarget = 4,
  kFileError = 5,
  kVerifyMismatch = 6,
  kProductionTestFailed = 7,
  kFixtureUnreachable = 8,
  // go --timeout: the target still ran when the time was up.
  kTimedOut = 9,
  // The shell's own number for a program ended by Ctrl-C, so scripts see the usual value.
  kCancelled = 130,
};

struct TExitCodeInfo {
  TExitCode code;
  const char* name;     // a short key, used in --json output
  const char* meaning;  // for --help and the README
};

// Every exit code, in order of value.
const std::vector<TExitCodeInfo>& ExitCodes();
const char* ExitCodeName(TExitCode code);

// A failure that ends the run: its message and the exit status it leads to.
class EFailure : public std::runtime_error {
 public:
  EFailure(TExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  TExitCode Code() const { return code_; }

 private:
  TExitCode code_;
};

}  // namespace icdprog
