#include "tests/icdprog/icdprogprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"

extern char** environ;

namespace tethra::test {

namespace {

// Appends what fd has now; false at its end.
bool Drain(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

}  // namespace

TIcdprogProcess::TIcdprogProcess(const std::vector<std::string>& arguments,
                                 const std::string& workDir, int stderrFd) {
  int out[2], err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || (stderrFd < 0 && ::pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : err[1], STDERR_FILENO);
  std::vector<std::string> argv = {std::string(TETHRA_BIN_DIR) + "/icdprog"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& arg : argv)
    args.push_back(arg.data());
  args.push_back(nullptr);
  const int error = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
  if (err[1] >= 0)
    ::close(err[1]);
  err_ = err[0];
  if (error != 0)
    throw std::runtime_error("cannot start icdprog");
}

TIcdprogProcess::~TIcdprogProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0)
    ::close(out_);
  if (err_ >= 0)
    ::close(err_);
}

bool TIcdprogProcess::ReadErrorLine(std::string& line, int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const size_t end = errText_.find('\n', errLinesRead_);
    if (end != std::string::npos) {
      line = errText_.substr(errLinesRead_, end - errLinesRead_);
      errLinesRead_ = end + 1;
      return true;
    }
    const int64_t left = deadline - MonotonicMs();
    if (err_ < 0 || left <= 0)
      return false;
    pollfd p{.fd = err_, .events = POLLIN};
    if (::poll(&p, 1, static_cast<int>(left)) > 0 && !Drain(err_, errText_)) {
      ::close(err_);
      err_ = -1;
    }
  }
}

void TIcdprogProcess::Signal(int signal) {
  ::kill(pid_, signal);
}

TIcdprogResult TIcdprogProcess::Finish() {
  TIcdprogResult result;
  FinishWithin(-1, result);
  return result;
}

bool TIcdprogProcess::FinishWithin(int timeoutMs, TIcdprogResult& result) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  while (out_ >= 0 || err_ >= 0) {
    const int64_t left = timeoutMs < 0 ? -1 : deadline - MonotonicMs();
    if (timeoutMs >= 0 && left <= 0)
      return false;
    pollfd fds[2] = {{.fd = out_, .events = POLLIN}, {.fd = err_, .events = POLLIN}};
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
      break;
    if (fds[0].revents != 0 && !Drain(out_, outText_)) {
      ::close(out_);
      out_ = -1;
    }
    if (fds[1].revents != 0 && !Drain(err_, errText_)) {
      ::close(err_);
      err_ = -1;
    }
  }
  // Both streams have ended: the process has ended or is just ending.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = outText_;
  result.err = errText_;
  return true;
}

TIcdprogResult RunIcdprog(const std::vector<std::string>& arguments, const std::string& workDir) {
  TIcdprogProcess process(arguments, workDir);
  return process.Finish();
}

TIcdprogWorkFolder::TIcdprogWorkFolder()
    : tmp_("TMPDIR", work_.File("tmp")),
      ports_("TETHRA_PORTS_DIR", work_.File("ports")),
      config_("XDG_CONFIG_HOME", work_.File("config")),
      data_("XDG_DATA_HOME", work_.File("data")),
      home_("HOME", work_.File("home")),
      logs_("TETHRA_LOG_DIR", work_.File("logs")) {
  for (const char* folder : {"tmp", "ports", "config", "data", "home", "logs", "out"})
    std::filesystem::create_directory(work_.File(folder));
}

}  // namespace tethra::test
