// The icdsim program from the build tree: units from the command line and from a config file,
// reached through the URL it prints and through the port-map files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/clock.h"
#include "simhost.h"

extern char** environ;

namespace tethra::simtest {
namespace {

const std::string kProgram = TETHRA_BIN_DIR "/icdsim";

// icdsim running with its standard output on a pipe.
class TProgram {
 public:
  explicit TProgram(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~TProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      close(out_);
  }

  // The next line of output; empty on end of output or time-out.
  std::string Line(int timeoutMs = kTimeoutMs) {
    const int64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
      const size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      const int64_t left = deadline - MonotonicMs();
      if (left <= 0 || poll(&p, 1, int(left)) != 1)
        return "";
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0)
        return "";
      buffer_.append(chunk, size_t(n));
    }
  }

  // Exit status after SIGTERM (or after it ended by itself), -1 when it did not end normally.
  int Stop(bool signal = true) {
    if (signal)
      kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

std::string UrlOf(const std::string& line) {
  const size_t at = line.rfind(" url rfc2217://127.0.0.1:");
  return at == std::string::npos ? "" : line.substr(at + 5);
}

TEST(IcdsimProgram, ServesTheUnitsOfTheCommandLineUntilStopped) {
  TProgram program({"model=Wren-40,kind=bootloader,chip=PIC18F452,revision=7", "model=Hawk"});
  const std::string first = program.Line();
  const std::string second = program.Line();
  EXPECT_NE(first.find("unit 1: Wren-40 bootloader PIC18F452 port "), std::string::npos) << first;
  EXPECT_NE(second.find("unit 2: Hawk hawk-bootloader no-target port "), std::string::npos)
      << second;
  ASSERT_NE(UrlOf(first), "");

  TSimHost host(UrlOf(first));
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(host.Reset(), (TPacket{0xE4, Bytes({1, 0x04, 0x63})}));
  EXPECT_EQ(host.Exchange(0xB0), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
  EXPECT_EQ(host.Exchange(0x40, Bytes({0})), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x41, Bytes({40})), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x44, Bytes({0xFE, 0xFF, 0x3F, 2})),
            (TPacket{0xC4, Bytes({0xFE, 0xFF, 0x3F, 0x27, 0x04})}));
  EXPECT_EQ(program.Stop(), 0);
}

TEST(IcdsimProgram, ConfigFileUnitsAreReachableThroughPortMapFiles) {
  char pattern[] = "/tmp/icdsim-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  {
    std::ofstream config(dir / "units.ini");
    config << "[bench]\nmodel=Rook\nchip=PIC16F628A\n\n"
              "[custom]\nmodel=Rook40\nkind=firmware\nchip=PIC16F999\nfamily=pic16\n"
              "id=0x1234\nwords=4096\neeprom=128\n";
  }
  TProgram program({"--config", (dir / "units.ini").string(), "--port-map", dir.string()});
  EXPECT_NE(program.Line().find("unit 1: Rook firmware PIC16F628A"), std::string::npos);
  EXPECT_NE(program.Line().find("unit 2: Rook40 firmware PIC16F999"), std::string::npos);

  std::string url;
  std::getline(std::ifstream(dir / "com2"), url);
  TSimHost host(url);
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(host.Exchange(0x40, Bytes({0})), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x41, Bytes({17})), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x44, Bytes({0x06, 0x20, 0x00, 2})),
            (TPacket{0xC4, Bytes({0x06, 0x20, 0x00, 0x34, 0x12})}));
  EXPECT_EQ(program.Stop(), 0);
  std::filesystem::remove_all(dir);
}

TEST(IcdsimProgram, FixtureCarriesTheUnitBeforeItAndHasAPortOfItsOwn) {
  char pattern[] = "/tmp/icdsim-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  TProgram program({"--port-map", dir.string(), "model=Rook40,kind=firmware,broken=pin-C1",
                    "fixture=icd,current=58"});
  EXPECT_NE(program.Line().find("unit 1: Rook40 firmware no-target"), std::string::npos);
  const std::string fixtureLine = program.Line();
  EXPECT_NE(fixtureLine.find("unit 2: ICD fixture of unit 1 port "), std::string::npos)
      << fixtureLine;

  std::string url;
  std::getline(std::ifstream(dir / "com2"), url);
  EXPECT_EQ(url, UrlOf(fixtureLine));
  TSimHost fixture(url, 9600);
  ASSERT_TRUE(fixture.Ok());
  fixture.Send("C");
  EXPECT_EQ(fixture.Read(5), "250\r\n");

  std::getline(std::ifstream(dir / "com1"), url);
  TSimHost unit(url);
  ASSERT_TRUE(unit.Ok());
  ASSERT_TRUE(unit.Exchange(0x14, Bytes({0x0B, 0x00, 0x99, 0x24, 0x06, 0x02})));
  fixture.Send(Bytes({0x60}));
  EXPECT_EQ(fixture.Read(5), "*XXXX") << "port C pin 1 of the unit stays low";
  EXPECT_EQ(program.Stop(), 0);
  std::filesystem::remove_all(dir);
}

TEST(IcdsimProgram, HelpAndBadArguments) {
  {
    TProgram program({"--help"});
    EXPECT_EQ(program.Line().rfind("Usage: icdsim", 0), 0u);
    EXPECT_EQ(program.Stop(false), 0);
  }
  for (const char* bad : {"model=Nope", "chip=PIC99X", "kind=sleepy", "corrupt=2", "bogus=1",
                          "--frobnicate", "fixture=icd", "broken=rts"}) {
    TProgram program({bad});
    EXPECT_EQ(program.Stop(false), 2) << bad;
  }
  TProgram none({});
  EXPECT_EQ(none.Stop(false), 2);
}

}  // namespace
}  // namespace tethra::simtest
