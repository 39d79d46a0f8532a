#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "tests/support/testsupport.h"

namespace tethra::test {

namespace {

// The traditional ids of the user and group nobody.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// The child's report: a tag byte ('=' the probe's result, '!' why it could not run), then text.
void Report(int fd, char tag, const std::string& text) {
  const std::string message = tag + text;
  size_t done = 0;
  while (done < message.size()) {
    const ssize_t n = ::write(fd, message.data() + done, message.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      return;
  }
}

bool GiveUpRoot(std::string& why) {
  if (::geteuid() != 0)
    return true;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0) {
    why = std::string("cannot give up root: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

uid_t UnprivilegedUid() {
  return ::geteuid() == 0 ? kNobodyUid : ::geteuid();
}

TUnprivilegedRun RunUnprivileged(const std::function<std::string()>& probe) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0)
    return {.ran = false, .result = {}, .whyNot = std::string("pipe2: ") + std::strerror(errno)};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    std::string why;
    if (!GiveUpRoot(why)) {
      Report(pipe[1], '!', why);
    } else {
      try {
        Report(pipe[1], '=', probe());
      } catch (const std::exception& error) {
        Report(pipe[1], '!', std::string("the probe raised: ") + error.what());
      }
    }
    // Leave without running the test program's exit handlers: they belong to the parent.
    ::_exit(0);
  }
  ::close(pipe[1]);
  if (pid < 0) {
    ::close(pipe[0]);
    return {.ran = false, .result = {}, .whyNot = std::string("fork: ") + std::strerror(errno)};
  }
  const std::string report = ReadToEnd(pipe[0]);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (report.empty() || !WIFEXITED(status))
    return {.ran = false, .result = {}, .whyNot = "the child ended without a report"};
  if (report[0] == '!')
    return {.ran = false, .result = {}, .whyNot = report.substr(1)};
  return {.ran = true, .result = report.substr(1), .whyNot = {}};
}

}  // namespace tethra::test
