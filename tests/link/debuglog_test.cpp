// The communication log file: where it goes, its header and closing lines, time stamps, the on/off
// state, file errors, and the two exports that start and finish it. Real files in a temporary
// folder; the elapsed-time clock is the test's own, so nothing waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "driver/link/buildkind.h"
#include "driver/link/debuglog.h"
#include "driver/link/icdexceptions.h"
#include "tethra.h"

namespace tethra {
namespace {

namespace fs = std::filesystem;

// The same tests run in both builds; the suite names tell the two apart in a test listing.
#if TETHRA_USB
#define BUILD_SUITE(name) Usb##name
#else
#define BUILD_SUITE(name) Serial##name
#endif

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kBanner = "******TETHRA.DLL communication log file******\n";
constexpr const char* kEndOfLog = "***************End of log********************\n";
constexpr const char* kDateTime = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";

// Sets an environment variable for the life of the object and restores the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The running program, which is the module the log names when the library's core is linked in.
std::string ModuleLine() {
  const std::string module = fs::canonical("/proc/self/exe").string();
  struct stat status {};
  EXPECT_EQ(stat(module.c_str(), &status), 0);
  std::tm parts{};
  localtime_r(&status.st_mtime, &parts);
  char date[32];
  std::strftime(date, sizeof date, "%m/%d/%Y %H:%M:%S", &parts);
  return module + "\t Version: " + TETHRA_LIBRARY_VERSION + "   " + date + "\n";
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/debuglog_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    logFile = folder / (kUsbBuild ? "Wrenlog.txt" : "rooklog.txt");
  }
  void TearDown() override { fs::remove_all(folder); }

  TDebugLog::MsClock Clock() {
    return [this] { return now; };
  }
  std::string Log() const { return ReadFile(logFile); }
  // Everything after the header's two empty lines.
  std::string Entries() const {
    const std::string text = Log();
    const size_t end = text.find("\n\n\n");
    return end == std::string::npos ? "" : text.substr(end + 3);
  }
  // A path that no file can be created under: a regular file stands where a folder should be.
  fs::path BlockedFolder() const {
    std::ofstream(folder / "plain") << "not a folder";
    return folder / "plain" / "sub";
  }

  fs::path folder;
  fs::path logFile;
  int64_t now = 5'000'000;
};
using BUILD_SUITE(DebugLogTest) = DebugLogTest;

TEST_F(BUILD_SUITE(DebugLogTest), StartLogWritesTheHeaderIntoThisBuildsFile) {
  TDebugLog log(folder.string(), Clock());
  EXPECT_FALSE(log.Logging());
  log.StartLog();
  EXPECT_TRUE(log.Logging());
  EXPECT_EQ(log.FilePath(), logFile.string());
  EXPECT_FALSE(fs::exists(folder / (kUsbBuild ? "rooklog.txt" : "Wrenlog.txt")));

  const std::string text = Log();
  ASSERT_THAT(text, StartsWith(kBanner));
  const size_t created = std::strlen(kBanner);
  const size_t createdEnd = text.find('\n', created);
  ASSERT_NE(createdEnd, std::string::npos);
  EXPECT_THAT(text.substr(created, createdEnd - created),
              MatchesRegex(std::string("Log created: ") + kDateTime));
  EXPECT_EQ(text.substr(createdEnd + 1), ModuleLine() + "\n\n");
}

TEST_F(BUILD_SUITE(DebugLogTest), FinishLogWritesTheClosingLinesAndStopsLogging) {
  TDebugLog log(folder.string(), Clock());
  log.StartLog();
  log.LogLine("last words");
  log.FinishLog();
  EXPECT_FALSE(log.Logging());
  const std::string text = Log();
  EXPECT_THAT(text, ContainsRegex(std::string("00:00:000:\tlast words\n\n\nLog finished: ") +
                                  kDateTime + "\n"));
  EXPECT_THAT(text, EndsWith(kEndOfLog));

  log.LogLine("too late");
  log.LogFromPC("\x05");
  log.FinishLog();
  EXPECT_EQ(Log(), text);
}

TEST_F(BUILD_SUITE(DebugLogTest), EntriesAreStampedWithTheTimeSinceTheStartWrappingEveryHour) {
  TDebugLog log(folder.string(), Clock());
  const int64_t start = now;
  log.StartLog();
  const struct {
    int64_t elapsed;
    const char* stamp;
  } cases[] = {
      {0, "00:00:000"},
      {999, "00:00:999"},
      {1'000, "00:01:000"},
      {59'999, "00:59:999"},
      {12 * 60'000 + 34'000 + 56, "12:34:056"},
      {59 * 60'000 + 59'999, "59:59:999"},
      {60 * 60'000, "00:00:000"},
      {61 * 60'000, "01:00:000"},
      {61 * 60'000 + 2'005, "01:02:005"},
      {25 * 60 * 60'000 + 7, "00:00:007"},
  };
  std::string expected;
  for (const auto& c : cases) {
    now = start + c.elapsed;
    log.LogLine("tick");
    expected += std::string(c.stamp) + ":\ttick\n";
    EXPECT_EQ(ElapsedStamp(c.elapsed), c.stamp);
  }
  EXPECT_EQ(Entries(), expected);
}

TEST_F(BUILD_SUITE(DebugLogTest), BytesFromBothSidesBecomeDecodedEntries) {
  TDebugLog log(folder.string(), Clock());
  log.StartLog();
  log.LogFromPC(std::string("\x04\x01\x10\x11", 4));
  now += 20;
  log.LogFromICD(std::string("\x04\x04\x90\x01\x05\x00\x91", 7));
  now += 1;
  log.LogFromICD(std::string("\x07", 1));
  EXPECT_EQ(Entries(),
            "00:00:000:\tDevice: PC\tReport firmware version \t\n"
            "00:00:020:\tDevice: ICD\tReport ICD firmware version \n"
            "\tMajor version number: 01\n\tMinor version number: 05\t\n"
            "*** BAD CS *** \n\n\t\t\t\t\t04 04 90 01 05 00 91 \n"
            "00:00:021:\tDevice: ICD\tAcknowledgement 07 \n");
  EXPECT_EQ(TDebugLog::HexDump(std::string("\x04\x01\xAB", 3)), "04 01 AB ");
}

TEST_F(BUILD_SUITE(DebugLogTest), NothingIsWrittenWhileLoggingIsOffOrForEmptyInput) {
  TDebugLog log(folder.string(), Clock());
  log.LogLine("before");
  log.LogFromPC(std::string("\x04\x01\x10\x11", 4));
  log.LogFromICD("\x06");
  log.FinishLog();
  EXPECT_FALSE(fs::exists(logFile));

  log.StartLog();
  log.LogLine("");
  log.LogFromPC("");
  log.LogFromICD("");
  EXPECT_EQ(Entries(), "");
}

TEST_F(BUILD_SUITE(DebugLogTest), SecondStartBeginsAFreshFileWithItsOwnClock) {
  TDebugLog log(folder.string(), Clock());
  log.StartLog();
  log.LogLine("first");
  now += 90'000;
  log.StartLog();
  log.LogLine("second");
  const std::string text = Log();
  EXPECT_THAT(text, StartsWith(kBanner));
  EXPECT_EQ(text.find(kBanner, 1), std::string::npos);
  EXPECT_THAT(text, Not(HasSubstr("first")));
  EXPECT_THAT(text, Not(HasSubstr("End of log")));
  EXPECT_EQ(Entries(), "00:00:000:\tsecond\n");
}

TEST_F(BUILD_SUITE(DebugLogTest), AFileThatCannotBeCreatedRaisesAndLeavesLoggingOff) {
  TDebugLog log(BlockedFolder().string(), Clock());
  try {
    log.StartLog();
    FAIL() << "StartLog succeeded in " << log.FilePath();
  } catch (const EInOutError& error) {
    EXPECT_THAT(error.Message(), StartsWith("Cannot create the communication log "));
    EXPECT_THAT(error.Message(), HasSubstr(log.FilePath()));
  }
  EXPECT_FALSE(log.Logging());
  EXPECT_NO_THROW(log.LogLine("ignored"));
  EXPECT_NO_THROW(log.FinishLog());
}

TEST_F(BUILD_SUITE(DebugLogTest), AFailedWriteRaisesAndClosesTheLog) {
  fs::create_symlink("/dev/full", logFile);
  TDebugLog log(folder.string(), Clock());
  try {
    log.StartLog();
    FAIL() << "the header was written to /dev/full";
  } catch (const EInOutError& error) {
    EXPECT_THAT(error.Message(), StartsWith("Cannot write the communication log "));
  }
  EXPECT_FALSE(log.Logging());
  EXPECT_NO_THROW(log.LogLine("ignored"));
}

TEST_F(BUILD_SUITE(DebugLogTest), DefaultFolderIsTheHostFolderWhenWritableElseTheUserDataFolder) {
  const ScopedEnv noOverride("TETHRA_LOG_DIR", std::nullopt);
  const ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
  EXPECT_EQ(ChooseLogFolder(folder.string()), folder.string());

  EXPECT_EQ(ChooseLogFolder(BlockedFolder().string()), (folder / "data" / "tethra").string());
  EXPECT_TRUE(fs::is_directory(folder / "data" / "tethra"));

  const ScopedEnv override("TETHRA_LOG_DIR", "/somewhere/else");
  EXPECT_EQ(ChooseLogFolder(folder.string()), "/somewhere/else");
}

// The exports work on the process's one log object, directed into the test folder.
class DebugLogExportTest : public DebugLogTest {
 protected:
  struct Msg {
    uint8_t bytes[256];
    Msg() {
      std::memset(bytes, 'x', sizeof bytes);
      bytes[0] = 3;
    }
    std::string Text() const {
      return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
    }
  };
  void TearDown() override {
    TDebugLog::Instance().FinishLog();
    DebugLogTest::TearDown();
  }
};
using BUILD_SUITE(DebugLogExportTest) = DebugLogExportTest;

TEST_F(BUILD_SUITE(DebugLogExportTest), StartAndFinishExportsWriteTheLogAndLeaveTheMessageAlone) {
  const ScopedEnv logDir("TETHRA_LOG_DIR", folder.string());
  Msg msg;
  EXPECT_EQ(DBG_STARTLOG(msg.bytes, 255), 1);
  EXPECT_TRUE(TDebugLog::Instance().Logging());
  TDebugLog::Instance().LogLine("through the instance");
  EXPECT_EQ(DBG_FINISHLOG(msg.bytes, 255), 1);
  EXPECT_FALSE(TDebugLog::Instance().Logging());
  EXPECT_EQ(msg.Text(), "xxx");

  const std::string text = Log();
  EXPECT_THAT(text, StartsWith(kBanner));
  EXPECT_THAT(text, ContainsRegex("[0-9]{2}:[0-9]{2}:[0-9]{3}:\tthrough the instance\n"));
  EXPECT_THAT(text, EndsWith(kEndOfLog));
}

TEST_F(BUILD_SUITE(DebugLogExportTest), StartExportReportsAFileErrorCutToTheCapacity) {
  // A long path makes the message longer than any ShortText.
  const fs::path blocked = BlockedFolder() / std::string(120, 'a') / std::string(120, 'b');
  const ScopedEnv logDir("TETHRA_LOG_DIR", blocked.string());
  const std::string fullText = "Cannot create the communication log " +
                               (blocked / logFile.filename()).string() + ": " +
                               std::strerror(ENOTDIR);
  ASSERT_GT(fullText.size(), 255u);

  Msg full;
  EXPECT_EQ(DBG_STARTLOG(full.bytes, 255), 0);
  EXPECT_EQ(full.Text(), fullText.substr(0, 255));
  Msg cut;
  EXPECT_EQ(DBG_STARTLOG(cut.bytes, 10), 0);
  EXPECT_EQ(cut.Text(), fullText.substr(0, 10));
  EXPECT_FALSE(TDebugLog::Instance().Logging());

  Msg finish;
  EXPECT_EQ(DBG_FINISHLOG(finish.bytes, 255), 1);
  EXPECT_EQ(finish.Text(), "xxx");
}

}  // namespace
}  // namespace tethra
