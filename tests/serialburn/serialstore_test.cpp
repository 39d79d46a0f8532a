// The serial-number files kept safe: a program killed at each step of a burn neither burns a
// number twice nor loses one without a record, a second program is refused while the first holds
// the file, and the burn asks the operator, advances the source and logs as it should.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/serialburn/burnlog.h"
#include "control/serialburn/burntexts.h"
#include "control/serialburn/serialburner.h"
#include "tests/support/testsupport.h"

namespace tethra::burn {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

void Append(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  [[maybe_unused]] const ssize_t written = ::write(fd, (line + "\n").data(), line.size() + 1);
  ::fsync(fd);
  ::close(fd);
}

// A host whose "chip" is a file: each write appends the value burnt. Prompts are answered from a
// script (none left: cancelled).
class TScriptedHost : public IBurnHost {
 public:
  TScriptedHost(std::string chipFile, std::string reportFile)
      : chipFile_(std::move(chipFile)), reportFile_(std::move(reportFile)) {}
  bool HasOperator() const override { return hasOperator; }
  std::optional<std::string> Prompt(const std::string& text, const std::string& proposed,
                                    bool numeric) override {
    prompts.push_back(text + "|" + proposed + "|" + (numeric ? "numeric" : "text"));
    if (answers.empty())
      return std::nullopt;
    std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void ValueRefused() override { ++refused; }
  void ReportUnfinished(const std::string& text) override { Append(reportFile_, text); }
  bool Write(bool eeprom, uint32_t start, const std::vector<uint8_t>& bytes,
             std::string& message) override {
    uint32_t value = 0;
    for (size_t i = std::min<size_t>(bytes.size(), 4); i-- > 0;)
      value = value << 8 | bytes[i];
    Append(chipFile_, std::to_string(value));
    lastWrite = {eeprom, start, bytes};
    message = "refused";
    return acceptWrites;
  }
  void WriteFailed(const std::string& message) override { failures.push_back(message); }

  bool hasOperator = true;
  bool acceptWrites = true;
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  std::vector<std::string> failures;
  int refused = 0;
  struct {
    bool eeprom;
    uint32_t start;
    std::vector<uint8_t> bytes;
  } lastWrite{};

 private:
  std::string chipFile_;
  std::string reportFile_;
};

class SerialStoreTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return folder_.File(name); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  THexCommentInfo Hex(const std::string& directive) {
    Write("code.hex", ";$\n;BURNTIME 0x10,0x13 BINARY EEPROM " + directive + "\n:00000001FF\n");
    THexCommentInfo info;
    EXPECT_TRUE(info.Read(File("code.hex")));
    return info;
  }
  // One burn in a child process, killed at stopAt when given.
  void BurnInChild(const std::string& directive, std::optional<TBurnStep> stopAt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TScriptedHost host(File("chip"), File("reports"));
      host.hasOperator = false;
      TSerialBurner burner(host, [stopAt](TBurnStep step) {
        if (stopAt == step)
          ::raise(SIGKILL);
      });
      try {
        if (burner.Prepare(Hex(directive), false) == TBurnOutcome::kPrepared)
          burner.Finish(TBurnResult::kVerified);
      } catch (const ESerialStore&) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (stopAt)
      EXPECT_TRUE(WIFSIGNALED(status));
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  test::TTempDir folder_;
};

TEST_F(SerialStoreTest, AProgramKilledAtAnyStepNeitherReusesNorSilentlyLosesANumber) {
  const TBurnStep steps[] = {TBurnStep::kLocked, TBurnStep::kReserved, TBurnStep::kSourceAdvanced,
                             TBurnStep::kBurnt, TBurnStep::kRecorded};
  for (const bool list : {false, true}) {
    for (const TBurnStep step : steps) {
      SCOPED_TRACE(std::string(list ? "list, " : "counter, ") + BurnStepName(step));
      for (const char* name : {"chip", "reports", "source.txt.unfinished"})
        std::remove(File(name).c_str());
      Write("source.txt", list ? "100\n101\n102\n103\n" : "100\n");
      std::remove(File("burn.log").c_str());
      const std::string directive =
          std::string(list ? "LISTFILE=source.txt" : "NEXTFILE=source.txt") + " LOG=burn.log";
      BurnInChild(directive, step);
      BurnInChild(directive, std::nullopt);
      BurnInChild(directive, std::nullopt);

      const std::vector<std::string> burnt = Lines(File("chip"));
      const std::set<std::string> distinct(burnt.begin(), burnt.end());
      EXPECT_EQ(distinct.size(), burnt.size()) << "a number was burnt twice";
      // Every number that left the source was burnt or is in the record file.
      const std::string record = ReadText(File("source.txt.unfinished"));
      const std::string left = Lines(File("source.txt")).front();
      for (int number = 100; number < std::stoi(left); ++number) {
        const std::string value = std::to_string(number);
        EXPECT_TRUE(distinct.count(value) == 1 ||
                    record.find(texts::kBurnLogLabel + value) != std::string::npos)
            << value << " was lost without a record";
      }
      // A number handed out but not recorded as finished is reported by the next start.
      const bool handedOut = step == TBurnStep::kSourceAdvanced || step == TBurnStep::kBurnt;
      const std::vector<std::string> reports = Lines(File("reports"));
      ASSERT_EQ(reports.size(), handedOut ? 1u : 0u);
      if (handedOut) {
        EXPECT_NE(reports[0].find("Serial number 100 "), std::string::npos) << reports[0];
        EXPECT_NE(record.find(std::string(texts::kBurnLogLabel) + "100\t" + texts::kStoppedBurn),
                  std::string::npos);
      }
      EXPECT_EQ(burnt.size(), step == TBurnStep::kBurnt || step == TBurnStep::kRecorded ? 3u : 2u);
      // The burn log never contradicts the record file: each number has one line, and its
      // outcome is "unfinished" exactly when the record file holds it as stopped.
      std::map<std::string, std::vector<std::string>> outcomes;
      for (const std::string& line : Lines(File("burn.log"))) {
        const size_t label = line.find(texts::kBurnLogLabel);
        ASSERT_NE(label, std::string::npos) << line;
        const std::string rest = line.substr(label + std::string(texts::kBurnLogLabel).size());
        const size_t tab = rest.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        outcomes[rest.substr(0, tab)].push_back(rest.substr(tab + 1));
      }
      for (const auto& [value, said] : outcomes) {
        SCOPED_TRACE(value);
        EXPECT_EQ(said.size(), 1u);
        const bool stopped = record.find(texts::kBurnLogLabel + value + "\t" +
                                         texts::kStoppedBurn) != std::string::npos;
        EXPECT_EQ(said.front(), stopped ? texts::kOutcomeUnfinished : texts::kOutcomeVerified);
      }
      // A number handed out but never written has its log line too.
      EXPECT_EQ(outcomes.size(), burnt.size() + (step == TBurnStep::kSourceAdvanced ? 1u : 0u));
    }
  }
}

TEST_F(SerialStoreTest, ASecondProgramIsRefusedWhileTheFirstHoldsTheFile) {
  Write("source.txt", "5\n");
  TSerialStore first(File("source.txt"));
  try {
    TSerialStore second(File("source.txt"));
    FAIL() << "the second store took the lock";
  } catch (const ESerialStore& refused) {
    EXPECT_EQ(std::string(refused.what()), texts::kSourceBusy + File("source.txt"));
  }
  // Once the first has reserved its number and advanced the file, the next program may go on.
  first.Reserve("5", "code.hex", "6\n");
  TSerialStore second(File("source.txt"));
  EXPECT_TRUE(second.CollectUnfinished(std::string("6")).empty());
  EXPECT_EQ(second.Content(), "6\n");
}

TEST_F(SerialStoreTest, AtomicWriteReplacesTheFileAndKeepsItWhenTheFolderIsGone) {
  Write("source.txt", "1\n");
  WriteFileAtomically(File("source.txt"), "2\n");
  EXPECT_EQ(ReadText(File("source.txt")), "2\n");
  EXPECT_THROW(WriteFileAtomically(File("missing/source.txt"), "3\n"), ESerialStore);
}

TEST_F(SerialStoreTest, ThePromptIsAskedUntilAValidValueOrCancelled) {
  struct TCase {
    std::string directive;
    std::string source;
    std::vector<std::string> answers;
    std::string expectedPrompt;  // text|proposed|mode; empty: no prompt
    std::optional<uint32_t> burnt;
    int refused;
    std::string sourceAfter;
  } cases[] = {
      // A valid stored value without a prompt is used at once.
      {"NEXTFILE=source.txt", "77\n", {}, "", 77, 0, "78\n"},
      // The directive's prompt proposes the value; an entry too big is refused first.
      {"NEXTFILE=source.txt PROMPT=\"Serial?\"",
       "77\n",
       {"4294967296", "900"},
       "Serial?|77|numeric",
       900,
       1,
       "901\n"},
      // Cancelled: nothing is taken or burnt.
      {"NEXTFILE=source.txt PROMPT=\"Serial?\"",
       "77\n",
       {},
       "Serial?|77|numeric",
       std::nullopt,
       0,
       "77\n"},
      // An exhausted list asks for a value and leaves the (empty) list as it is.
      {"LISTFILE=source.txt",
       "",
       {"12"},
       std::string(texts::kNoValuePrompt) + "||numeric",
       12,
       0,
       ""},
      // A stored value that does not fit is questioned.
      {"NEXTFILE=source.txt",
       "99999999999\n",
       {"5"},
       std::string(texts::kBadValuePrompt) + "|99999999999|numeric",
       5,
       0,
       "6\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.directive + " " + c.source);
    Write("source.txt", c.source);
    std::remove(File("chip").c_str());
    TScriptedHost host(File("chip"), File("reports"));
    host.answers = c.answers;
    TSerialBurner burner(host);
    const TBurnOutcome outcome = burner.Prepare(Hex(c.directive), false);
    burner.Finish(TBurnResult::kVerified);
    EXPECT_EQ(outcome, c.burnt ? TBurnOutcome::kPrepared : TBurnOutcome::kCancelled);
    EXPECT_EQ(host.prompts.empty() ? "" : host.prompts.front(), c.expectedPrompt);
    EXPECT_EQ(host.refused, c.refused);
    EXPECT_EQ(ReadText(File("source.txt")), c.sourceAfter);
    const std::vector<std::string> chip = Lines(File("chip"));
    EXPECT_EQ(chip.empty() ? std::nullopt : std::optional<uint32_t>(std::stoul(chip.front())),
              c.burnt);
  }
}

TEST_F(SerialStoreTest, TheBurnWritesItsRangeLogsTheValueAndAdvancesTheHexFile) {
  Write("code.hex",
        ";$\n;BURNTIME 0x2100,0x2101 BINARY EEPROM NEXT=\"9\" LOG=burn.log\n"
        ":00000001FF\n");
  THexCommentInfo info;
  ASSERT_TRUE(info.Read(File("code.hex")));
  TScriptedHost host(File("chip"), File("reports"));
  TSerialBurner burner(host);
  ASSERT_EQ(burner.Prepare(info, true), TBurnOutcome::kPrepared);
  burner.Finish(TBurnResult::kVerified);
  EXPECT_TRUE(host.lastWrite.eeprom);
  EXPECT_EQ(host.lastWrite.start, 0x2100u);
  EXPECT_EQ(host.lastWrite.bytes, (std::vector<uint8_t>{9, 0}));
  EXPECT_NE(ReadText(File("code.hex")).find("NEXT=\"10\" LOG=burn.log\n"), std::string::npos);
  const std::vector<std::string> log = Lines(File("burn.log"));
  ASSERT_EQ(log.size(), 1u);
  const std::string tail = "\t" + File("code.hex") + "\tID value: 9\tverified";
  ASSERT_GT(log[0].size(), tail.size());
  EXPECT_EQ(log[0].substr(log[0].size() - tail.size()), tail);
  EXPECT_EQ(log[0].substr(0, log[0].size() - tail.size()).size(), NowText().size());

  // A refused modify call is shown, and the number is recorded as not burnt.
  host.acceptWrites = false;
  ASSERT_TRUE(info.Read(File("code.hex")));
  ASSERT_EQ(burner.Prepare(info, true), TBurnOutcome::kPrepared);
  burner.Finish(TBurnResult::kVerified);
  EXPECT_EQ(host.failures, std::vector<std::string>{"refused"});
  EXPECT_NE(ReadText(File("code.hex.unfinished"))
                .find(std::string("ID value: 10\t") + texts::kFailedBurn),
            std::string::npos);
}

TEST_F(SerialStoreTest, ALinkAndTheFileItLeadsToAreOneCounter) {
  namespace fs = std::filesystem;
  fs::create_directories(File("shared"));
  fs::create_directories(File("station"));
  Write("shared/counter.txt", "100\n");
  fs::create_symlink("../shared/counter.txt", File("station/counter.txt"));
  // Two stations, one through the link and one through the real name, take turns.
  for (const char* name : {"station/counter.txt", "shared/counter.txt", "station/counter.txt"})
    BurnInChild(std::string("NEXTFILE=") + name, std::nullopt);
  EXPECT_EQ(Lines(File("chip")), (std::vector<std::string>{"100", "101", "102"}));
  EXPECT_TRUE(fs::is_symlink(File("station/counter.txt")));
  EXPECT_EQ(ReadText(File("shared/counter.txt")), "103\n");
  // One lock for both names, beside the real file.
  EXPECT_FALSE(fs::exists(File("station/counter.txt.lock")));
  TSerialStore holder(File("shared/counter.txt"));
  EXPECT_THROW(TSerialStore(File("station/counter.txt")), ESerialStore);
}

TEST_F(SerialStoreTest, ACounterMovesOnInItsOwnNotationOrIsRefused) {
  struct TCase {
    std::string type;  // the directive's range and type
    std::string source;
    std::string entered;  // the operator's entry (a PROMPT directive), empty: none
    std::string burnt;    // empty: refused before anything is taken
    std::string after;
  } cases[] = {
      {"0x10,0x13 BINARY", "0x1F\n", "", "0x1F", "0x20\n"},
      {"0x10,0x13 BINARY", "0Xff\n", "", "0Xff", "0X100\n"},
      {"0x10,0x13 BINARY", "$00FF\n", "", "$00FF", "$0100\n"},
      {"0x10,0x13 BINARY", "007\r\nnotes\n", "", "007", "008\r\nnotes\n"},
      {"0x10,0x13 BINARY", "0x1F\n", "300", "300", "0x12D\n"},
      {"0x10,0x17 STRING", "SN0001\n", "", "SN0001", "SN0002\n"},
      {"0x10,0x17 STRING", "SN9999\n", "", "SN9999", "SN10000\n"},
      {"0x10,0x2F STRING", "18446744073709551615999\n", "", "18446744073709551615999",
       "18446744073709551616000\n"},
      {"0x10,0x17 STRING", "SERIAL\n", "", "", "SERIAL\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type + " " + c.source);
    Write("source.txt", c.source);
    Write("code.hex", ";$\n;BURNTIME " + c.type + " EEPROM NEXTFILE=source.txt" +
                          (c.entered.empty() ? "" : " PROMPT=\"No?\"") + "\n:00000001FF\n");
    THexCommentInfo info;
    ASSERT_TRUE(info.Read(File("code.hex")));
    std::remove(File("chip").c_str());
    TScriptedHost host(File("chip"), File("reports"));
    host.hasOperator = !c.entered.empty();
    host.answers = {c.entered};
    TSerialBurner burner(host);
    if (c.burnt.empty()) {
      try {
        burner.Prepare(info, false);
        ADD_FAILURE() << "burnt";
      } catch (const ESerialStore& refused) {
        EXPECT_NE(std::string(refused.what()).find(texts::kSourceCannotAdvance), std::string::npos)
            << refused.what();
      }
      EXPECT_FALSE(std::filesystem::exists(File("chip")));
    } else {
      ASSERT_EQ(burner.Prepare(info, false), TBurnOutcome::kPrepared);
      burner.Finish(TBurnResult::kVerified);
      EXPECT_EQ(burner.Value(), c.burnt);
    }
    EXPECT_EQ(ReadText(File("source.txt")), c.after);
    EXPECT_FALSE(std::filesystem::exists(File("source.txt.unfinished")));
  }
}

TEST_F(SerialStoreTest, ANumberBurntOnAChipThatFailsVerificationIsRecorded) {
  Write("source.txt", "41\n");
  TScriptedHost host(File("chip"), File("reports"));
  TSerialBurner burner(host);
  ASSERT_EQ(burner.Prepare(Hex("NEXTFILE=source.txt LOG=burn.log"), false),
            TBurnOutcome::kPrepared);
  burner.Finish(TBurnResult::kVerifyFailed);
  EXPECT_NE(ReadText(File("source.txt.unfinished"))
                .find(std::string("ID value: 41\t") + texts::kVerifyFailedBurn),
            std::string::npos);
  const std::vector<std::string> log = Lines(File("burn.log"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].ends_with("\tID value: 41\tverify failed")) << log[0];
  EXPECT_EQ(ReadText(File("source.txt")), "42\n");
}

TEST_F(SerialStoreTest, ABurnThatCannotBeDoneOrRecordedTakesNothing) {
  namespace fs = std::filesystem;
  struct TCase {
    std::string name;
    std::string directive;
    TTargetMemory target;
    std::string message;  // the start of the refusal (thrown, or Refusal() without an operator)
  } cases[] = {
      {"no folder for the log",
       "NEXTFILE=source.txt LOG=missing/burn.log",
       {},
       std::string(texts::kLogNotWritable) + File("missing/burn.log") +
           ": No such file or directory"},
      {"read-only counter",
       "NEXTFILE=readonly.txt",
       {},
       texts::kSourceReadOnly + File("readonly.txt")},
      {"folder as counter", "NEXTFILE=folder", {}, texts::kSourceIsFolder + File("folder")},
      {"empty counter", "NEXTFILE=empty.txt", {}, texts::kSourceEmpty + File("empty.txt")},
      {"garbage counter",
       "NEXTFILE=garbage.txt",
       {},
       texts::kSourceValueUnfit + std::string("twelve in ") + File("garbage.txt")},
      {"range past the EEPROM",
       "NEXTFILE=source.txt",
       {.eepromSize = 0x12},
       std::string(texts::kOutsideEeprom) + "0x10-0x13 (it ends at 0x11)"},
      {"no EEPROM",
       "NEXTFILE=source.txt",
       {.eepromSize = 0},
       std::string(texts::kOutsideEeprom) + "0x10-0x13 (the chip has none)"},
  };
  Write("source.txt", "5\n");
  Write("readonly.txt", "5\n");
  fs::permissions(File("readonly.txt"), fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(File("folder"));
  Write("empty.txt", "");
  Write("garbage.txt", "twelve\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder passes the reading only when its check is off (as --serial-from does).
    THexCommentInfo info;
    info.SetCheckSourceFile(false);
    Write("code.hex", ";$\n;BURNTIME 0x10,0x13 BINARY EEPROM " + c.directive + "\n:00000001FF\n");
    ASSERT_TRUE(info.Read(File("code.hex")));
    TScriptedHost host(File("chip"), File("reports"));
    host.hasOperator = false;
    TSerialBurner burner(host);
    std::string message;
    try {
      EXPECT_EQ(burner.Prepare(info, c.target), TBurnOutcome::kCancelled);
      message = burner.Refusal();
    } catch (const ESerialStore& refused) {
      message = refused.what();
    }
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    EXPECT_FALSE(fs::exists(File("chip")));
    EXPECT_EQ(ReadText(File("source.txt")), "5\n");
    EXPECT_EQ(ReadText(File("readonly.txt")), "5\n");
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".unfinished"), std::string::npos);
  // A folder named by the directive itself is no missing file.
  THexCommentInfo checked;
  Write("code.hex", ";$\n;BURNTIME 0x10,0x13 BINARY EEPROM NEXTFILE=folder\n:00000001FF\n");
  EXPECT_FALSE(checked.Read(File("code.hex")));
  EXPECT_EQ(checked.CheckMessage(), texts::kFileIsFolder + File("folder"));
}

}  // namespace
}  // namespace tethra::burn
