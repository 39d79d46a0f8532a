// Launching the control program through the built libraries: small shell scripts stand in for
// probectl. The host's idle callback must run while the library waits (a script that waits for a
// word from the callback ends only then), the host's port is closed meanwhile and given back
// afterwards, the connection the program chose is read from its rook.ini, and a program that
// cannot be started is reported with the path that was tried.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

// What the host's idle callback saw while the library waited for the program.
struct TIdleWatch {
  std::string fifo;  // the program waits for a word on it
  const sim::TSimUnit* unit = nullptr;
  // Over the kernel's FTDI driver the unit stays connected to its tty; the host's port is the tty.
  const TUnitBench* kernelBench = nullptr;
  int calls = 0;
  bool wordSent = false;
  bool unitWithoutClient = false;  // the host's port was closed while the program ran
};
TIdleWatch watch;

void IdleCallback() {
  ++watch.calls;
  if (watch.wordSent || watch.fifo.empty())
    return;
  // The program has not opened its end yet until this succeeds.
  const int fd = open(watch.fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0)
    return;
  if (watch.kernelBench != nullptr)
    watch.unitWithoutClient = !watch.kernelBench->KernelTtyHeld();
  else if (watch.unit != nullptr)
    watch.unitWithoutClient = watch.unit->WaitForClient(false, 5000);
  watch.wordSent = write(fd, "go\n", 3) == 3;
  close(fd);
}

struct TLaunchAnswer {
  bool result;
  std::string message;
  TethraConnectionRecord connection;
};

TLaunchAnswer Launch(const THostLibrary& library, const std::string& directory) {
  const std::vector<uint8_t> folder = ShortText(directory);
  std::vector<uint8_t> msg = ShortText("-");
  TLaunchAnswer answer{false, "", {7, 9600}};
  const auto launch = library.Bind<TethraFn_DBG_LAUNCH_CONFIGURATION>("DBG_LAUNCH_CONFIGURATION");
  answer.result = launch(folder.data(), &answer.connection, msg.data(), 255) != 0;
  answer.message = Text(msg.data());
  return answer;
}

// A stand-in for probectl: records its working folder, waits for the host's idle callback, runs
// the given lines and exits with the given status.
void WriteProgram(const std::string& folder, const std::string& lines, int exitStatus,
                  mode_t mode = 0755) {
  const std::string path = folder + "/probectl";
  std::ofstream(path) << "#!/bin/sh\n"
                      << "here=$(dirname \"$0\")\n"
                      << "pwd > \"$here/cwd.txt\"\n"
                      << "read word < \"$here/go.fifo\"\n"
                      << lines << "exit " << exitStatus << "\n";
  chmod(path.c_str(), mode);
}

const std::string kWriteRookIni =
    "printf '[CONNECTION]\\r\\nPort=3\\r\\nBaud=57600\\r\\n' > \"$here/rook.ini\"\n";

std::string FirstLine(const std::string& path) {
  std::string line;
  std::getline(std::ifstream(path), line);
  return line;
}

std::string HostFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

class LaunchTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  void Prepare(const sim::TSimUnit* unit) {
    ASSERT_EQ(mkfifo(dir.File("go.fifo").c_str(), 0600), 0);
    watch = {.fifo = dir.File("go.fifo"), .unit = unit};
  }
  void Hook(const THostLibrary& library, TethraIdleCallback callback) {
    library.Bind<TethraFn_DBG_SET_IDLE_CALLBACK>("DBG_SET_IDLE_CALLBACK")(callback);
  }
  TTempDir dir;
};

TEST_P(LaunchTest, HostStaysResponsiveAndGetsItsPortAndTheChosenConnectionBack) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  Prepare(&rig.unit);
  if (GetParam().kernel)
    watch.kernelBench = &rig.bench;
  WriteProgram(dir.Path(), kWriteRookIni, 0);
  Hook(rig.library, IdleCallback);
  const TLaunchAnswer answer = Launch(rig.library, dir.Path());
  Hook(rig.library, nullptr);
  EXPECT_TRUE(answer.result) << answer.message;
  EXPECT_EQ(answer.message, "");
  EXPECT_EQ(answer.connection.port, 3);
  EXPECT_EQ(answer.connection.baud, 57600);
  EXPECT_TRUE(watch.wordSent) << "the idle callback did not run while the program waited";
  EXPECT_TRUE(watch.unitWithoutClient) << "the host's port stayed open";
  EXPECT_EQ(FirstLine(dir.File("cwd.txt")), HostFolder());
  EXPECT_TRUE(rig.library.TestIcd()) << rig.library.Msg();
}

TEST_P(LaunchTest, ProgramThatEndsWithAnErrorStillHandsBackTheDefaultsWithoutRookIni) {
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  Prepare(nullptr);
  WriteProgram(dir.Path(), "", 3);
  Hook(library, IdleCallback);
  const TLaunchAnswer answer = Launch(library, dir.Path() + "/");
  Hook(library, nullptr);
  EXPECT_TRUE(answer.result) << answer.message;
  EXPECT_EQ(answer.message, "");
  EXPECT_EQ(answer.connection.port, 1);
  EXPECT_EQ(answer.connection.baud, 19200);
  EXPECT_TRUE(watch.wordSent);
}

TEST_P(LaunchTest, ProgramThatCannotBeStartedIsNamedAndNothingIsWritten) {
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  TTempDir empty;
  TTempDir notExecutable;
  WriteProgram(notExecutable.Path(), kWriteRookIni, 0, 0644);
  TTempDir badInterpreter;
  std::ofstream(badInterpreter.File("probectl")) << "#!/nonexistent/shell\nexit 0\n";
  chmod(badInterpreter.File("probectl").c_str(), 0755);
  TTempDir folderInstead;
  ASSERT_EQ(mkdir(folderInstead.File("probectl").c_str(), 0755), 0);
  // The message keeps its fixed text and adds the system's reason.
  const std::pair<std::string, std::string> cases[] = {
      {empty.Path(), "No such file or directory"},
      {notExecutable.Path(), "Permission denied"},
      {badInterpreter.Path(), "No such file or directory"},
      {folderInstead.Path(), "Is a directory"},
  };
  for (const auto& [folder, cause] : cases) {
    const TLaunchAnswer answer = Launch(library, folder);
    EXPECT_FALSE(answer.result) << folder;
    EXPECT_EQ(answer.message,
              "Could not run " + folder + "/probectl: Could not start the program: " + cause);
    EXPECT_EQ(answer.connection.port, 7);
    EXPECT_EQ(answer.connection.baud, 9600);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, LaunchTest, ::testing::ValuesIn(AllBuilds()));

TEST(LaunchPortTest, PortThatDoesNotOpenAgainIsReportedAndTheChoiceStillReadBack) {
  UseSimulatedD2XX();
  TTempDir dir;
  TProgrammingRig rig(kSerialBuild, "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_EQ(mkfifo(dir.File("go.fifo").c_str(), 0600), 0);
  watch = {.fifo = dir.File("go.fifo")};
  // The program moves COM1 of the port map to a port where nothing answers.
  WriteProgram(dir.Path(),
               kWriteRookIni + "printf 'rfc2217://127.0.0.1:1\\n' > \"$TETHRA_PORTS_DIR/com1\"\n",
               0);
  rig.library.Bind<TethraFn_DBG_SET_IDLE_CALLBACK>("DBG_SET_IDLE_CALLBACK")(IdleCallback);
  const TLaunchAnswer answer = Launch(rig.library, dir.Path());
  rig.library.Bind<TethraFn_DBG_SET_IDLE_CALLBACK>("DBG_SET_IDLE_CALLBACK")(nullptr);
  EXPECT_FALSE(answer.result);
  EXPECT_TRUE(answer.message.starts_with("Error reopening the port: Could not open device: "))
      << answer.message;
  EXPECT_EQ(answer.connection.port, 3);
  EXPECT_EQ(answer.connection.baud, 57600);
}

}  // namespace
}  // namespace tethra::test
