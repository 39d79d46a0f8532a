#include "tools/icdprog/exitcodes.h"

namespace icdprog {

const std::vector<TExitCodeInfo>& ExitCodes() {
  static const std::vector<TExitCodeInfo> codes = {
      {TExitCode::kSuccess, "success", "every operation succeeded"},
      {TExitCode::kOperationFailed, "operation-failed",
       "an operation failed (ICD error, operation not offered by the library)"},
      {TExitCode::kUsage, "usage", "the command line is wrong (unknown option, missing argument)"},
      {TExitCode::kNoConnection, "no-connection",
       "no ICD could be reached, or it stopped answering (port missing, unit silent or not an "
       "ICD)"},
      {TExitCode::kNoTarget, "no-target", "the ICD answered but no target chip was detected"},
      {TExitCode::kFileError, "file-error",
       "a file could not be read or written, or is not a valid HEX/COFF file"},
      {TExitCode::kVerifyMismatch, "verify-mismatch",
       "the chip differs from the file (program/verify) or is not blank (blank-check)"},
      {TExitCode::kProductionTestFailed, "production-test-failed",
       "a production test found the ICD on the fixture faulty (the test and why are printed)"},
      {TExitCode::kFixtureUnreachable, "fixture-unreachable",
       "the production test fixture could not be reached (its port is missing or busy)"},
      {TExitCode::kTimedOut, "timed-out",
       "go --timeout: the target still ran when the time was up (the message says whether it "
       "was halted)"},
      {TExitCode::kCancelled, "cancelled", "cancelled by Ctrl-C or SIGTERM"},
  };
  return codes;
}

const char* ExitCodeName(TExitCode code) {
  for (const TExitCodeInfo& info : ExitCodes())
    if (info.code == code)
      return info.name;
  return "unknown";
}

}  // namespace icdprog
