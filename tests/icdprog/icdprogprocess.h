// icdprog run as a process, the way a script runs it: its standard output and standard error
// collected apart, its exit status, and signals sent to it while it runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace tethra::test {

struct TIcdprogResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

class TIcdprogProcess {
 public:
  // Starts build/bin/icdprog with the arguments, in the folder workDir. stderrFd, when given,
  // becomes its standard error instead of a pipe (a pseudo-terminal, for instance).
  TIcdprogProcess(const std::vector<std::string>& arguments, const std::string& workDir,
                  int stderrFd = -1);
  ~TIcdprogProcess();
  TIcdprogProcess(const TIcdprogProcess&) = delete;
  TIcdprogProcess& operator=(const TIcdprogProcess&) = delete;

  // The next line of its standard error; false at its end or after timeoutMs.
  bool ReadErrorLine(std::string& line, int timeoutMs);
  void Signal(int signal);
  // Reads both streams to their end and waits for the exit.
  TIcdprogResult Finish();
  // The same within timeoutMs; false when icdprog has not ended by then (it is killed when the
  // process object goes).
  bool FinishWithin(int timeoutMs, TIcdprogResult& result);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
  size_t errLinesRead_ = 0;  // characters of errText_ handed out as lines
};

// Runs icdprog to its end.
TIcdprogResult RunIcdprog(const std::vector<std::string>& arguments, const std::string& workDir);

// A work folder for the runs of one test, and an environment that keeps them inside it: their
// own TMPDIR, port map, XDG folders, HOME and communication-log folder, so that neither the
// user's files nor another test's reach them.
class TIcdprogWorkFolder {
 protected:
  TIcdprogWorkFolder();

  TTempDir work_;

 private:
  TScopedEnv tmp_, ports_, config_, data_, home_, logs_;
};

}  // namespace tethra::test
