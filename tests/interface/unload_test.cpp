// The library's shutdown when the host process ends with the library still loaded and a unit
// connected: the process ends normally and the unit's port is closed.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

extern char** environ;

namespace tethra::test {
namespace {

// Runs the program to its end; its wait status.
int RunToEnd(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class UnloadTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(UnloadTest, HostThatExitsWithTheLibraryLoadedEndsNormallyAndClosesThePort) {
  const TBuild& build = GetParam();
  TUnitBench bench;
  sim::TSimUnit& unit = bench.AddUnit({.model = build.usb ? "Wren-40" : "Rook40"});
  const std::string settings = bench.SettingsFor(build, unit);

  const int status = RunToEnd(
      {TETHRA_BIN_DIR "/exithost", std::string(TETHRA_LIB_DIR) + "/" + build.file, settings});
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(unit.WaitForClient(false, 5000));
}

// Not over the kernel's FTDI driver: the host is another program, which has no cable to carry
// the modem lines of the simulator's pseudo-terminals.
INSTANTIATE_TEST_SUITE_P(Builds, UnloadTest, ::testing::Values(kSerialBuild, kUsbBuild));

}  // namespace
}  // namespace tethra::test
