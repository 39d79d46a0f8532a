// Progress of long operations on standard error, and the cancel request that Ctrl-C makes: a bar
// redrawn on one line when standard error is a terminal, plain percentage lines otherwise (a log
// file, a CI job), nothing when quiet. The library reports progress through a plain C callback,
// so the one display of the process is reached through a process-wide pointer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace icdprog {

// Installs the SIGINT and SIGTERM handlers that ask the running operation to stop; a second
// signal ends the process at once.
void InstallCancelHandlers();
bool CancelRequested();
// The library's idle callback: once a cancel was requested and the library has not returned
// within a grace period, the process ends at once with the cancel's exit status.
void OnLibraryIdle();
// While a target runs until it stops, a cancel asks the library (from its idle callback) to stop
// the run instead: stop is called once per cancel. Null: nothing to stop.
void SetRunStopper(void (*stop)());
// A time limit for the run SetRunStopper watches: once it has passed, the idle callback calls the
// stopper (once) and RunTimedOut() turns true; a library that has not returned kCancelGraceMs
// later ends the process with the time-out's exit status. 0: no limit. Cleared with the stopper.
void SetRunTimeLimit(uint32_t seconds);
bool RunTimedOut();
// The folder a second signal removes before it ends the process; empty for none.
void RemoveOnAbruptEnd(const std::string& folder);

class TProgress {
 public:
  enum class TStyle { kNone, kLines, kBar };

  TProgress(std::FILE* out, TStyle style) : out_(out), style_(style) {}
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // The style for standard error: none when quiet, a bar on a terminal, lines otherwise.
  static TStyle StyleFor(int fd, bool quiet);

  // Makes this display the one the library's callbacks reach, for one operation.
  void Begin(const std::string& label);
  // Ends the operation's display (the bar's line is finished).
  void End();
  void Update(int32_t position, const std::string& text);

  // The callback handed to the library: shows the progress and answers 0 (stop) once a cancel
  // was requested.
  static uint8_t Callback(int32_t position, uint8_t cancelable, const uint8_t* text);

 private:
  void DrawBar(int32_t position, const std::string& text);

  std::FILE* out_;
  TStyle style_;
  std::string label_;
  int32_t lastStep_ = -1;
  std::string lastText_;
  bool barDrawn_ = false;
};

}  // namespace icdprog
