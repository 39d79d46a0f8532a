#include "tools/icdprog/progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "tools/icdprog/exitcodes.h"
#include "tools/icdprog/treeremoval.h"

namespace icdprog {

namespace {

volatile std::sig_atomic_t cancelRequested = 0;
TProgress* current = nullptr;

constexpr int kBarWidth = 30;
// Plain lines are written every tenth of the way, and whenever the step's text changes.
constexpr int32_t kLineStep = 10;

// How long a cancelled call into the library may go on before icdprog ends without it.
constexpr int kCancelGraceMs = 10000;

// The private folder to remove when a second signal ends the program; empty when none.
char privateFolder[PATH_MAX] = {};

void OnCancelSignal(int signal) {
  if (cancelRequested == 0) {
    cancelRequested = 1;
    return;
  }
  // A second Ctrl-C (or SIGTERM) ends the program at once, as a user pressing it twice expects;
  // no destructor runs then, so the private folder goes here.
  if (privateFolder[0] != '\0')
    RemoveTreeSignalSafe(privateFolder);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

void InstallCancelHandlers() {
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in the library returns early and goes on with its own time-out.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool CancelRequested() {
  return cancelRequested != 0;
}

namespace {
void (*runStopper)() = nullptr;
// When the watched run's time is up (monotonic ms); -1: no limit.
int64_t runDeadlineMs = -1;
bool runTimedOut = false;

int64_t MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The run's time is up: stop it once; a library that does not return from the stop in time ends
// the process, as a cancel that is not heeded does.
void WatchRunTimeLimit() {
  if (runDeadlineMs < 0)
    return;
  const int64_t nowMs = MonotonicNowMs();
  if (nowMs < runDeadlineMs)
    return;
  if (!runTimedOut) {
    runTimedOut = true;
    if (runStopper != nullptr)
      std::exchange(runStopper, nullptr)();
    return;
  }
  if (nowMs - runDeadlineMs < kCancelGraceMs)
    return;
  std::fflush(stdout);
  std::fprintf(stderr,
               "icdprog: go: timed out, and the library did not halt the target within %d s: the "
               "target may still be running\n",
               kCancelGraceMs / 1000);
  if (privateFolder[0] != '\0')
    RemoveTreeSignalSafe(privateFolder);
  _exit(static_cast<int>(TExitCode::kTimedOut));
}
}  // namespace

void SetRunStopper(void (*stop)()) {
  runStopper = stop;
  if (stop == nullptr)
    SetRunTimeLimit(0);
}

void SetRunTimeLimit(uint32_t seconds) {
  runTimedOut = false;
  runDeadlineMs = seconds == 0 ? -1 : MonotonicNowMs() + int64_t{1000} * seconds;
}

bool RunTimedOut() {
  return runTimedOut;
}

void OnLibraryIdle() {
  // Called by the library on every pass of its waits, in the main thread's call into it.
  static int64_t cancelSeenMs = -1;
  if (!CancelRequested()) {
    WatchRunTimeLimit();
    return;
  }
  if (runStopper != nullptr)
    std::exchange(runStopper, nullptr)();
  const int64_t nowMs = MonotonicNowMs();
  if (cancelSeenMs < 0)
    cancelSeenMs = nowMs;
  if (nowMs - cancelSeenMs < kCancelGraceMs)
    return;
  // The library had its chance to stop at a step of its own and did not (a link that never
  // goes quiet): end now, as a second Ctrl-C would, but with the cancel's exit status.
  std::fflush(stdout);
  std::fprintf(stderr, "icdprog: cancelled: the library did not stop within %d s\n",
               kCancelGraceMs / 1000);
  if (privateFolder[0] != '\0')
    RemoveTreeSignalSafe(privateFolder);
  _exit(static_cast<int>(TExitCode::kCancelled));
}

void RemoveOnAbruptEnd(const std::string& folder) {
  // Blocked meanwhile, so that a handler never sees the name half written.
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  if (folder.size() < sizeof privateFolder)
    std::memcpy(privateFolder, folder.c_str(), folder.size() + 1);
  else
    privateFolder[0] = '\0';
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TProgress::~TProgress() {
  End();
}

TProgress::TStyle TProgress::StyleFor(int fd, bool quiet) {
  if (quiet)
    return TStyle::kNone;
  return isatty(fd) ? TStyle::kBar : TStyle::kLines;
}

void TProgress::Begin(const std::string& label) {
  End();
  label_ = label;
  lastStep_ = -1;
  lastText_.clear();
  current = this;
}

void TProgress::End() {
  if (barDrawn_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    barDrawn_ = false;
  }
  if (current == this)
    current = nullptr;
}

void TProgress::Update(int32_t position, const std::string& text) {
  const int32_t percent = std::clamp<int32_t>(position, 0, 100);
  switch (style_) {
    case TStyle::kNone:
      return;
    case TStyle::kBar:
      if (percent != lastStep_ || text != lastText_)
        DrawBar(percent, text);
      lastStep_ = percent;
      break;
    case TStyle::kLines: {
      const int32_t step = percent == 100 ? 100 : percent / kLineStep * kLineStep;
      if (step == lastStep_ && text == lastText_)
        return;
      std::fprintf(out_, "%s: %3d%% %s\n", label_.c_str(), percent, text.c_str());
      std::fflush(out_);
      lastStep_ = step;
      break;
    }
  }
  lastText_ = text;
}

void TProgress::DrawBar(int32_t percent, const std::string& text) {
  const int filled = percent * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  // "\x1b[K" clears what a longer text drew before.
  std::fprintf(out_, "\r%s [%s] %3d%% %.40s\x1b[K", label_.c_str(), bar.c_str(), percent,
               text.c_str());
  std::fflush(out_);
  barDrawn_ = true;
}

uint8_t TProgress::Callback(int32_t position, uint8_t /*cancelable*/, const uint8_t* text) {
  if (current != nullptr) {
    const std::string description =
        text != nullptr ? std::string(reinterpret_cast<const char*>(text) + 1, text[0]) : "";
    current->Update(position, description);
  }
  return CancelRequested() ? 0 : 1;
}

}  // namespace icdprog
