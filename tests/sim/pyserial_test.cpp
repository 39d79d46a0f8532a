// python3-serial's RFC 2217 client, an implementation independent of ours, talks to a unit.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/core/simunit.h"

extern char** environ;

namespace tethra::simtest {
namespace {

TEST(PySerial, Rfc2217ClientResetsReadsTheGreetingAndTalksToTheUnit) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC16F877A"});
  const std::string script = TETHRA_SOURCE_DIR "/tests/sim/pyserial_client.py";
  const std::string url = unit.Url();
  // The system's interpreter is the one the python3-serial package installs into.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const char* argv[] = {python, script.c_str(), url.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, python, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the client's message above";
  EXPECT_GE(unit.Transcript().size(), 10u);
}

}  // namespace
}  // namespace tethra::simtest
