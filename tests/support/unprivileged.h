// Running a piece of a test as an ordinary user. Tests often run as root, and root passes the
// checks a user's program meets: file modes do not stop it, nor does another program's exclusive
// claim on a terminal. A probe that must meet those checks runs in a child process that has given
// root up.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tethra::test {

struct TUnprivilegedRun {
  bool ran = false;
  std::string result;  // what the probe returned, when it ran
  std::string whyNot;  // why it could not run
};

// Runs probe in a forked child: as the user nobody without supplementary groups when the test
// runs as root, as the test's own user otherwise. The probe must not use the test framework; it
// says what it found in its result.
TUnprivilegedRun RunUnprivileged(const std::function<std::string()>& probe);

// The user id the probe runs as.
uid_t UnprivilegedUid();

}  // namespace tethra::test
