// The leveled diagnostics as a host meets them: a host process connects to a simulated unit with
// $TETHRA_DEBUG set or not, and its standard error shows the library's lines at the level asked
// for, each starting with the library and the unit that wrote it, and nothing when it is off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

extern char** environ;

namespace tethra::test {
namespace {

struct THostRun {
  int status = -1;
  std::string standardError;
};

// The process environment without $TETHRA_DEBUG, then with it set to debug when given.
std::vector<std::string> EnvironmentWithDebug(const char* debug) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "TETHRA_DEBUG=", 13) != 0)
      environment.emplace_back(*entry);
  }
  if (debug != nullptr)
    environment.push_back(std::string("TETHRA_DEBUG=") + debug);
  return environment;
}

// Runs exithost (connect, then end with the library loaded) to its end.
THostRun RunHost(const TBuild& build, const std::string& settings, const char* debug) {
  std::vector<std::string> arguments = {TETHRA_BIN_DIR "/exithost",
                                        std::string(TETHRA_LIB_DIR) + "/" + build.file, settings};
  std::vector<std::string> environment = EnvironmentWithDebug(debug);
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  THostRun run;
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0)
    return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(errors[1]);
  if (started == 0) {
    run.standardError = ReadToEnd(errors[0]);
    ::waitpid(pid, &run.status, 0);
  }
  ::close(errors[0]);
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every line of the text starts with the library's name and a unit.
bool AllLinesArePrefixed(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("tethra: ", 0) != 0 || line.find(": ", 8) == std::string::npos)
      return false;
  }
  return true;
}

TEST(DiagnosticsTest, HostShowsTheLinesOfTheLevelItAsksForAndNoneByDefault) {
  UseSimulatedD2XX();
  TUnitBench bench;
  const sim::TSimUnit& unit = bench.AddUnit({.model = "Rook40"});
  const std::string settings = bench.SettingsFor(kSerialBuild, unit);
  const std::string exportLine = "tethra: export: DBG_ESTABLISH_COMMUNICATION\n";
  const std::string openLine = "tethra: comport: COM1: opened ";
  const std::string kindLine = "tethra: identify: the ICD counts as vendor firmware: greeting ";
  struct Case {
    const char* debug;  // null: unset
    bool exports;       // every call (4)
    bool decisions;     // information (3)
  };
  const Case cases[] = {
      {nullptr, false, false}, {"0", false, false}, {"1", false, false},
      {"3", false, true},      {"4", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug != nullptr ? c.debug : "unset");
    const THostRun run = RunHost(kSerialBuild, settings, c.debug);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.standardError;
    const std::string& lines = run.standardError;
    EXPECT_EQ(Contains(lines, exportLine), c.exports) << lines;
    EXPECT_EQ(Contains(lines, openLine), c.decisions) << lines;
    EXPECT_EQ(Contains(lines, kindLine), c.decisions) << lines;
    // A connection that works has no errors to show, and nothing is shown that is not ours.
    if (!c.decisions) {
      EXPECT_EQ(lines, "");
    }
    EXPECT_TRUE(AllLinesArePrefixed(lines)) << lines;
  }
}

TEST(DiagnosticsTest, UsbBuildShowsHowItsDeviceOpened) {
  UseSimulatedD2XX();
  TUnitBench bench;
  const sim::TSimUnit& unit = bench.AddUnit({.model = "Wren-40"});
  const std::string settings = bench.SettingsFor(kUsbBuild, unit);
  const THostRun run = RunHost(kUsbBuild, settings, "3");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.standardError;
  EXPECT_TRUE(Contains(run.standardError, "tethra: d2comm: opened device ")) << run.standardError;
  EXPECT_TRUE(AllLinesArePrefixed(run.standardError)) << run.standardError;
}

}  // namespace
}  // namespace tethra::test
