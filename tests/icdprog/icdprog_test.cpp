// icdprog run as a process, as scripts and CI jobs run it: against simulated units started in
// the test (reached with --port rfc2217://...) or inside icdprog (--sim), with sample programs
// that gputils assembles at test time. Every exit status is provoked for real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/porttexts.h"
#include "sim/core/simfixture.h"
#include "sim/core/simunit.h"
#include "tests/icdprog/icdprogprocess.h"
#include "tests/support/hostilepeer.h"
#include "tests/support/testsupport.h"

// Runs icdprog as a separate process, as scripts do, and checks its exit statuses, standard
// output, standard error and --json documents. IcdprogTest gives each test a work folder. Assemble
// writes a sample program there and runs gpasm, Run starts icdprog in that folder, Parse reads its
// JSON, and Unit starts a simulated unit that a test reaches with --port and its URL. Where a test
// must act while icdprog still runs (read its first progress line, signal it, unplug or silence
// its unit), it uses TIcdprogProcess instead of Run. The tests cover command-line errors,
// programming over each transport and slot loader, raw and debugging commands, each exit status,
// and the removal of icdprog's private folder.
extern char** environ;

namespace tethra::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// This is the chip database handed to every unit started through Unit.
const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

// These are the exit statuses of icdprog, in the order and with the numbers its --help lists.
// TIcdprogResult reports -1 instead for a process ended by a signal.
enum ExitCode {
  kSuccess = 0,
  kOperationFailed = 1,
  kUsage = 2,
  kNoConnection = 3,
  kNoTarget = 4,
  kFileError = 5,
  kVerifyMismatch = 6,
  kProductionTestFailed = 7,
  kFixtureUnreachable = 8,
  kTimedOut = 9,
  kCancelled = 130,
};

// A progress line, "<operation>: NN% <step>": true with its parts.
bool ParseProgressLine(const std::string& line, std::string& operation, int& percent,
                       std::string& step) {
  // Works backwards from the first "% ": over the percentage's digits, then over spaces, to the
  // colon that ends the operation. Example: "program sample.hex: 42% Write Data: sample.hex" gives
  // "program sample.hex", 42 and "Write Data: sample.hex". No digits, no space before them, or no
  // colon before the spaces returns false. The colon == 0 check keeps line[colon - 1] inside the
  // string.
  const size_t sign = line.find("% ");
  if (sign == std::string::npos)
    return false;
  size_t digits = sign;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1])))
    --digits;
  size_t colon = digits;
  while (colon > 0 && line[colon - 1] == ' ')
    --colon;
  if (digits == sign || colon == digits || colon == 0 || line[colon - 1] != ':')
    return false;
  operation = line.substr(0, colon - 1);
  percent = std::stoi(line.substr(digits, sign - digits));
  step = line.substr(sign + 2);
  return true;
}

bool IsChecksumText(const std::string& text) {
  // True only for "0x" and four upper-case hex digits, such as 0x1A2B. Lower case or any other
  // length fails.
  return text.size() == 6 && text.starts_with("0x") &&
         text.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
}

// Reads a file whole in binary mode. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class IcdprogTest : public ::testing::Test, protected TIcdprogWorkFolder {
 protected:
  // A sample program for a PIC16F877A: code at 0 and 0x100, fillWords more words, configuration
  // and data EEPROM. Returns the HEX file's name in the work folder.
  std::string Assemble(const std::string& name, int fillWords = 0x40) {
    // fill repeats one word fillWords times after the code at 0x100. A count such as 0x1E00 makes
    // the download long enough to be interrupted while it writes.
    std::ostringstream source;
    source << "  processor p16f877a\n  __config 0x3F39\n  org 0\n  goto start\n"
           << "  org 0x100\nstart:\n  movlw 0x55\n  movwf 0x20\n  goto start\n"
           << "  fill 0x0A5A, D'" << fillWords << "'\n"
           << "  org 0x2100\n  de 1, 2, 3, 4, 0x55, 0xAA\n  end\n";
    WriteTextFile(work_.File(name + ".asm"), source.str());
    // A failed assembly is reported but does not stop the test here. The returned name is relative
    // to the work folder that Run uses.
    EXPECT_TRUE(RunIn(work_.Path(), {"gpasm", "-q", name + ".asm", "-o", name + ".hex"}));
    return name + ".hex";
  }

  TIcdprogResult Run(const std::vector<std::string>& arguments) {
    return RunIcdprog(arguments, work_.Path());
  }

  // EXPECT_NO_THROW records output that is not JSON as a failure showing the text. The document
  // then stays null.
  static Json Parse(const TIcdprogResult& result) {
    Json document;
    EXPECT_NO_THROW(document = Json::parse(result.out)) << result.out;
    return document;
  }

  std::unique_ptr<sim::TSimUnit> Unit(sim::TUnitOptions options) {
    // Set here over any value the caller gave, so every unit loads the same database.
    options.chipDatabase = kDatabase;
    return std::make_unique<sim::TSimUnit>(options);
  }
};

// ---- command line -------------------------------------------------------------------------------

TEST_F(IcdprogTest, UsageErrorsSayWhatIsWrongAndExitWithTheUsageCode) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  // Each case has exactly one fault, so the text must name that fault. "1," shows that a trailing
  // comma in a slot list is refused, not ignored.
  const std::vector<Case> cases = {
      {{"info"}, "no ICD named: use --serial N"},
      {{"--sim", "PIC16F877A"}, "no operation given"},
      {{"--sim", "PIC16F877A", "program"}, "program needs a file name"},
      {{"--sim", "PIC16F877A", "flash", "x.hex"}, "unknown operation \"flash\""},
      {{"--sim", "PIC16F877A", "--frobnicate", "info"}, "unknown option --frobnicate"},
      {{"--serial", "12", "info"}, "--serial takes a number from 1 to 9"},
      {{"--serial", "1", "--port", "/dev/ttyUSB0", "info"}, "name one ICD only"},
      {{"--serial", "1", "--usb", "info"}, "name one ICD only"},
      {{"--sim", "PIC16F877A", "--erase-mode", "sometimes", "info"},
       "--erase-mode takes one of chip, written, none"},
      {{"--sim", "PIC16F877A", "--burn", "program,fuses", "info"}, "--burn takes one of"},
      {{"--sim", "PIC16F877A", "--baud", "fast", "info"}, "--baud takes a number"},
      {{"--sim", "NOSUCHPART99", "info"}, "--sim NOSUCHPART99"},
      {{"--sim", "PIC16F877A", "raw"}, "raw needs a command number (0-255)"},
      {{"--sim", "PIC16F877A", "raw", "256"}, "\"256\" is not a command number"},
      {{"--sim", "PIC16F877A", "raw", "-1"}, "\"-1\" is not a command number"},
      {{"--sim", "PIC16F877A", "raw", "5", "\\x1"}, "raw: broken escape"},
      {{"--sim", "PIC16F877A", "read-ram"}, "read-ram needs ADDRESS[:COUNT]"},
      {{"--sim", "PIC16F877A", "read-ram", "0x20:0"}, "read-ram COUNT takes a number from 1"},
      {{"--sim", "PIC16F877A", "read-ram", "0x1G"}, "read-ram takes a number from 0 to 0xFFFF"},
      {{"--sim", "PIC16F877A", "write-ram", "0x20"}, "write-ram needs ADDRESS=VALUE"},
      {{"--sim", "PIC16F877A", "write-ram", "0x20=256"}, "write-ram VALUE takes a number"},
      {{"--sim", "PIC16F877A", "go", "--until"}, "go --until needs a program address"},
      {{"--sim", "PIC16F877A", "go", "--timeout"}, "go --timeout needs a number of seconds"},
      {{"--sim", "PIC16F877A", "go", "--until", "9", "--timeout=0"},
       "go --timeout takes a number from 1 to 86400"},
      {{"--sim", "PIC16F877A", "step", "0"}, "step takes a number from 1"},
      {{"--sim", "PIC16F877A", "--slot", "1", "info"}, "slots belong to a slot loader on USB"},
      {{"--usb", "--sim", "PIC16F877A", "--slot", "9", "info"},
       "--slot takes a number from 1 to 8"},
      {{"--usb", "--sim", "PIC16F877A", "--slots", "some", "info"}, "--slots takes all"},
      {{"--usb", "--sim", "PIC16F877A", "--slot", "1", "--slots", "all", "info"},
       "name the slots once"},
      {{"--usb", "--sim-slots", "2", "info"}, "--sim-slots needs --sim PART"},
      {{"--usb", "--sim", "PIC16F877A", "--sim-fail-slots", "1", "info"},
       "--sim-fail-slots needs --sim-slots N"},
      {{"--usb", "--sim", "PIC16F877A", "--sim-slots", "2", "--sim-fail-slots", "3", "info"},
       "the simulated loader has 2 slots, not slot 3"},
      {{"--usb", "--sim", "PIC16F877A", "--sim-slots", "2", "--sim-fail-slots", "1,", "info"},
       "--sim-fail-slots takes a number from 1 to 8"},
  };
  for (const Case& c : cases) {
    const TIcdprogResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, kUsage) << c.said;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.said;
  }
  // With --json, even a usage error is a JSON document on standard output, with the exit code,
  // result "usage" and the message.
  const Json document = Parse(Run({"--json", "info"}));
  EXPECT_EQ(document["exitCode"], kUsage);
  EXPECT_EQ(document["result"], "usage");
  EXPECT_NE(document["error"]["message"].get<std::string>().find("--sim PART"), std::string::npos);
}

TEST_F(IcdprogTest, HelpDocumentsEveryOptionOperationAndExitCode) {
  const TIcdprogResult result = Run({"--help"});
  ASSERT_EQ(result.exitCode, kSuccess);
  for (const char* option :
       {"--serial N", "--port DEVICE", "--usb [DESCRIPTION[#SERIAL]]", "--sim PART", "--baud RATE",
        "--erase-mode MODE", "--program-mode MODE", "--burn LIST", "--part NAME", "--json",
        "-q, --quiet", "-v, --verbose", "--log FILE", "--library FILE", "-h, --help", "--version",
        "--fixture DEVICE", "--debug", "--serial-from FILE"})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  // Operations without arguments are looked up with their surrounding spaces, e.g. "  run ", so
  // they are not found inside other words of the help.
  for (const char* operation : {"program FILE",
                                "verify FILE",
                                "read FILE",
                                "erase [program|eeprom|all]",
                                "blank-check [program|eeprom|all]",
                                "  id ",
                                "  config ",
                                "  checksum ",
                                "  vdd ",
                                "  run ",
                                "  halt ",
                                "  info ",
                                "  test-comm ",
                                "production-test [REVISION]",
                                "raw CODE [DATA]",
                                "  reset ",
                                "step [N]",
                                "go [--until ADDRESS] [--timeout SECONDS]",
                                "read-ram ADDRESS[:COUNT]",
                                "write-ram ADDRESS=VALUE",
                                "  calibrate "})
    EXPECT_NE(result.out.find(operation), std::string::npos) << operation;
  // Exit codes are matched with the number right-aligned in a five-character field, so the help
  // must keep that layout.
  for (const char* code :
       {"    0  every operation succeeded", "    1  an operation failed",
        "    2  the command line is wrong", "    3  no ICD could be reached",
        "    4  the ICD answered but no target", "    5  a file could not",
        "    6  the chip differs", "    7  a production test found",
        "    8  the production test fixture", "    9  go --timeout", "  130  cancelled"})
    EXPECT_NE(result.out.find(code), std::string::npos) << code;
}

// The manual page names every option --help names (its dashes written "\\-").
TEST_F(IcdprogTest, ManualPageNamesEveryOptionOfTheHelp) {
  const TIcdprogResult result = Run({"--help"});
  ASSERT_EQ(result.exitCode, kSuccess);
  std::ifstream page(TETHRA_SOURCE_DIR "/doc/man/icdprog.1");
  std::ostringstream raw;
  raw << page.rdbuf();
  // Every backslash is dropped, so the page's "\-\-serial" reads "--serial".
  std::string manual;
  for (const char c : raw.str())
    if (c != '\\')
      manual += c;
  std::set<std::string> options;
  // Each "--" followed by lower-case letters or dashes is taken as an option name. For example,
  // "--erase-mode MODE" gives "--erase-mode", and a bare "--" gives nothing.
  for (size_t at = result.out.find("--"); at != std::string::npos;
       at = result.out.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < result.out.size() &&
           (std::islower(static_cast<unsigned char>(result.out[end])) || result.out[end] == '-'))
      ++end;
    if (end > at + 2)
      options.insert(result.out.substr(at, end - at));
  }
  // This guards the scan itself: if it had found no options, the loop below would pass on nothing.
  EXPECT_TRUE(options.contains("--serial-from"));
  for (const std::string& option : options)
    EXPECT_NE(manual.find(option), std::string::npos) << option << " is not in icdprog.1";
}

// ---- programming end to end ---------------------------------------------------------------------

struct Transport {
  // Used as the test's name suffix.
  const char* name;
  std::vector<std::string> connection;
};

class IcdprogTransportTest : public IcdprogTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(IcdprogTransportTest, ProgramsVerifiesAndReadsBackWithPlainProgressLines) {
  const std::string hex = Assemble("sample");
  std::vector<std::string> arguments = GetParam().connection;
  for (const char* argument :
       {"program", "sample.hex", "verify", "sample.hex", "read", "out/back.hex"})
    arguments.push_back(argument);
  // All three operations run in one process, and each prints one result line in order.
  const TIcdprogResult result = Run(arguments);
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  EXPECT_EQ(result.out,
            "program sample.hex: programmed and verified\n"
            "verify sample.hex: the chip matches the file\n"
            "read out/back.hex: written to out/back.hex\n");

  // What was read back holds every word the file gives for program memory, configuration and
  // data EEPROM.
  const ByteMap file = ReadHexFile(work_.File(hex));
  // back.hex may hold more addresses than the file. Only the file's addresses are compared.
  const ByteMap back = ReadHexFile(work_.File("out/back.hex"));
  ASSERT_FALSE(file.empty());
  for (const auto& [address, value] : file) {
    ASSERT_TRUE(back.contains(address)) << std::hex << address;
    EXPECT_EQ(back.at(address), value) << std::hex << address;
  }

  // Standard error is a pipe here: plain lines, no bar, each "<operation>: NN% <step>", rising
  // within a step and reaching 100% for writing, verifying and reading.
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
  // Holds the last percentage seen for each step.
  std::map<std::string, int> last;
  std::istringstream lines(result.err);
  std::string line;
  while (std::getline(lines, line)) {
    std::string operation, text;
    int percent = -1;
    ASSERT_TRUE(ParseProgressLine(line, operation, percent, text)) << line;
    // Operation and step text together name a step, e.g. "program sample.hex / Write Data:
    // sample.hex". This keeps program's own verifying apart from the later verify operation.
    const std::string step = operation + " / " + text;
    // Within one step the percentage never falls. The first line of a step only has to be 0 or
    // more.
    EXPECT_GE(percent, last.contains(step) ? last[step] : 0) << line;
    last[step] = percent;
  }
  EXPECT_EQ(last["program sample.hex / Write Data: sample.hex"], 100);
  EXPECT_EQ(last["program sample.hex / Verify Data: sample.hex"], 100);
  EXPECT_EQ(last["verify sample.hex / Verify Data: sample.hex"], 100);
  // The read step names back.hex without its folder.
  EXPECT_EQ(last["read out/back.hex / Read Data: back.hex"], 100);

  // Quiet: the same results and no progress.
  arguments.insert(arguments.begin(), "-q");
  // -q was put first. The same operations must give the same standard output and nothing at all on
  // standard error.
  const TIcdprogResult quiet = Run(arguments);
  EXPECT_EQ(quiet.exitCode, kSuccess);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, result.out);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, IcdprogTransportTest,
    ::testing::Values(Transport{"serial", {"--sim", "PIC16F877A"}},
                      Transport{"usb", {"--usb", "--sim", "PIC16F877A", "--baud", "250000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcdprogTest, SlotsOfALoaderAreProgrammedOneAfterTheOtherAndReportedEach) {
  Assemble("sample");
  // Two simulated slots and --slots all give one slot entry and one program operation per slot, in
  // slot order.
  const TIcdprogResult all = Run({"--usb", "--sim", "PIC16F877A", "--sim-slots", "2", "--slots",
                                  "all", "--json", "program", "sample.hex"});
  ASSERT_EQ(all.exitCode, kSuccess) << all.out << all.err;
  const Json document = Parse(all);
  EXPECT_EQ(document["connection"]["firmware"], "VYX FERRY 2.3");
  ASSERT_EQ(document["slots"].size(), 2u) << document.dump();
  ASSERT_EQ(document["operations"].size(), 2u) << document.dump();
  for (int slot = 1; slot <= 2; ++slot) {
    EXPECT_EQ(document["slots"][slot - 1]["slot"], slot);
    EXPECT_EQ(document["slots"][slot - 1]["status"], "ok");
    EXPECT_EQ(document["operations"][slot - 1]["slot"], slot);
    EXPECT_EQ(document["operations"][slot - 1]["operation"], "program");
    EXPECT_EQ(document["operations"][slot - 1]["verified"], true);
  }

  // Selecting a slot the loader lacks is not a usage error. It fails at run time as an operation
  // failure, reported on standard output.
  const TIcdprogResult one = Run(
      {"--usb", "--sim", "PIC16F877A", "--sim-slots", "2", "--slot", "3", "program", "sample.hex"});
  EXPECT_EQ(one.exitCode, kOperationFailed) << one.out << one.err;
  EXPECT_NE(one.out.find("slot 3: failed: Slot 3 cannot be selected"), std::string::npos)
      << one.out;
}

TEST_F(IcdprogTest, SlotThatFailsIsReportedOnItsOwnWhileTheOthersAreProgrammed) {
  Assemble("sample");
  const std::vector<std::string> arguments = {
      "--usb", "--sim",   "PIC16F877A", "--sim-slots", "3",         "--sim-fail-slots",
      "2",     "--slots", "all",        "program",     "sample.hex"};
  // Slot 2's simulated chip never takes the writes. Slots 1 and 3 are still programmed, and the
  // run exits with the failure's status, 6.
  const TIcdprogResult text = Run(arguments);
  EXPECT_EQ(text.exitCode, kVerifyMismatch) << text.out << text.err;
  const std::string failure = "the chip differs from the file after programming";
  EXPECT_NE(text.out.find("slot 1: ok\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("slot 2: failed: " + failure), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("slot 3: ok\n"), std::string::npos) << text.out;
  // Slots are reported in order, so slot 2's failure comes before slot 3's result.
  EXPECT_LT(text.out.find("slot 2: failed"), text.out.find("slot 3: ok")) << text.out;

  std::vector<std::string> json = arguments;
  json.insert(json.begin(), "--json");
  const TIcdprogResult result = Run(json);
  EXPECT_EQ(result.exitCode, kVerifyMismatch) << result.out << result.err;
  const Json document = Parse(result);
  ASSERT_EQ(document["slots"].size(), 3u) << document.dump();
  const char* statuses[] = {"ok", "failed", "ok"};
  for (size_t slot = 0; slot < 3; ++slot) {
    // slot is zero-based, and the document numbers slots from 1.
    EXPECT_EQ(document["slots"][slot]["slot"], slot + 1);
    EXPECT_EQ(document["slots"][slot]["status"], statuses[slot]) << slot + 1;
  }
  EXPECT_NE(document["slots"][1]["error"].get<std::string>().find(failure), std::string::npos)
      << document.dump();
  EXPECT_FALSE(document["slots"][0].contains("error"));
  EXPECT_EQ(document["exitCode"], kVerifyMismatch);
}

TEST_F(IcdprogTest, SeveralOperationsInOneCallGiveOneJsonDocument) {
  Assemble("sample");
  // "eeprom" after erase and blank-check is taken as their region, not as an operation, so the
  // list gives 15 operations.
  const TIcdprogResult result =
      Run({"--sim",    "PIC16F877A", "--json",      "info",     "program", "sample.hex",
           "verify",   "sample.hex", "read",        "back.hex", "id",      "config",
           "checksum", "vdd",        "test-comm",   "erase",    "eeprom",  "blank-check",
           "eeprom",   "erase",      "blank-check", "halt",     "run"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.out << result.err;
  const Json document = Parse(result);
  EXPECT_EQ(document["exitCode"], 0);
  EXPECT_EQ(document["result"], "success");
  EXPECT_TRUE(document["error"].is_null());
  EXPECT_EQ(document["connection"]["kind"], "simulated-serial");
  EXPECT_EQ(document["connection"]["name"], "ICD-Serial");
  EXPECT_EQ(document["connection"]["port"], "Com1");
  EXPECT_EQ(document["connection"]["firmware"].get<std::string>().rfind("VYX ", 0), 0u);

  const Json& operations = document["operations"];
  ASSERT_EQ(operations.size(), 15u);
  const std::vector<std::string> names = {
      "info",      "program", "verify",      "read",  "id",          "config", "checksum", "vdd",
      "test-comm", "erase",   "blank-check", "erase", "blank-check", "halt",   "run"};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(operations[i]["operation"], names[i]) << i;
    EXPECT_EQ(operations[i]["status"], "ok") << operations[i].dump();
  }
  EXPECT_EQ(operations[0]["target"], "PIC16F877A");
  EXPECT_EQ(operations[0]["families"][0], "PIC10/12/16");
  EXPECT_EQ(operations[1]["verified"], true);
  EXPECT_EQ(operations[2]["verified"], true);
  EXPECT_TRUE(fs::exists(work_.File("back.hex")));
  // The PIC16F877A's device ID is 0x0E2x (revision in the low bits).
  EXPECT_EQ(operations[4]["ids"]["PIC16"].get<std::string>().substr(0, 3), "0E2");
  ASSERT_EQ(operations[5]["bytes"].size(), 2u);
  EXPECT_EQ(operations[5]["bytes"][0], "39");  // low byte of 0x3F39
  EXPECT_EQ(operations[5]["bytes"][1], "3F");
  EXPECT_TRUE(IsChecksumText(operations[6]["checksum"].get<std::string>())) << operations[6].dump();
  EXPECT_NEAR(operations[7]["volts"].get<double>(), 5.0, 0.1);
  // Every line of test-comm's results must report ok.
  for (const Json& line : operations[8]["results"])
    EXPECT_NE(line.get<std::string>().find("result: ok"), std::string::npos) << line;
  EXPECT_EQ(operations[9]["region"], "eeprom");
  // operations[10] is the blank-check of the EEPROM right after it was erased, so it finds it
  // blank.
  EXPECT_EQ(operations[10]["verified"], true);
  // The second erase was given no region and reports "all".
  EXPECT_EQ(operations[11]["region"], "all");
}

// The flow is the same for the 16-bit parts; a PIC24FJ, which answers only to the low-voltage
// entry, is named with --part.
TEST_F(IcdprogTest, SixteenBitPartsAreProgrammedVerifiedAndReadBack) {
  // Each value is a 24-bit word at an even address. In the HEX file it takes four bytes at twice
  // its address, low byte first, with a top byte of 0. Example: 0x040100 at 0 reads back as 00 01
  // 04 00 at 0-3, and word 0x100 starts at file address 0x200.
  WordMap words = {{0x000, 0x040100}, {0x002, 0x000000}};
  for (uint32_t i = 0; i < 20; ++i)
    words[0x100 + 2 * i] = 0x780000 + i * 0x010203;
  WriteTextFile(work_.File("wide.hex"), WideHexText(words));
  struct Case {
    std::vector<std::string> connection;
  };
  for (const Case& c : {Case{{"--sim", "DSPIC30F4011"}},
                        Case{{"--sim", "PIC24FJ64GA002", "--part", "PIC24FJ64GA002"}}}) {
    std::vector<std::string> arguments = c.connection;
    for (const char* argument :
         {"--json", "program", "wide.hex", "verify", "wide.hex", "read", "back.hex"})
      arguments.push_back(argument);
    const TIcdprogResult result = Run(arguments);
    // connection[1] is the part name, which tells the two runs apart in the failure messages.
    ASSERT_EQ(result.exitCode, kSuccess) << c.connection[1] << result.out << result.err;
    const Json document = Parse(result);
    EXPECT_EQ(document["operations"][0]["verified"], true) << c.connection[1];
    EXPECT_EQ(document["operations"][1]["verified"], true) << c.connection[1];
    const ByteMap back = ReadHexFile(work_.File("back.hex"));
    for (const auto& [address, word] : words)
      for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(back.at(2 * address + b), (word >> (8 * b)) & 0xFF) << c.connection[1];
  }
}

// ---- raw link-level commands --------------------------------------------------------------------

TEST_F(IcdprogTest, RawCommandsSendFramesAndPrintWhatTheyReadInHexadecimal) {
  // Data arguments take escapes: \x10 is one byte, and \n separates the settings TimeOut and
  // MaxChars. Replies print as hex text, two digits per byte. With MaxChars=1, code 0x08's reply
  // is the single byte "04". Without the limit, the same code's reply holds at least four bytes.
  TIcdprogResult result =
      Run({"--sim", "PIC16F877A", "--json", "raw", "5", "\\x10", "raw", "0x08",
           "TimeOut=100\\nMaxChars=1", "raw", "8", "TimeOut=100", "raw", "9", "info"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.out << result.err;
  const Json document = Parse(result);
  const Json& operations = document["operations"];
  ASSERT_EQ(operations.size(), 5u);
  EXPECT_EQ(operations[0]["operation"], "raw");
  EXPECT_EQ(operations[0]["code"], 5);
  EXPECT_EQ(operations[0]["reply"], "06");
  EXPECT_EQ(operations[1]["reply"], "04");
  const std::string rest = operations[2]["reply"];
  EXPECT_GE(rest.size(), 8u) << "length, code, payload and checksum of the version reply";
  // Code 9 reads nothing back. Its reply is empty, and the operation still succeeds.
  EXPECT_EQ(operations[3]["reply"], "");
  EXPECT_EQ(operations[4]["target"], "PIC16F877A");

  // In plain output a reply prints as "raw CODE: HEX", and a command with nothing to read prints
  // "done".
  result = Run({"--sim", "PIC16F877A", "raw", "5", "\\x10", "raw", "10"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  EXPECT_NE(result.out.find("raw 5: 06\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("raw 10: done\n"), std::string::npos) << result.out;

  // Code 5 without its data byte fails as an operation, with the library's own error text.
  result = Run({"--sim", "PIC16F877A", "raw", "5"});
  EXPECT_EQ(result.exitCode, kOperationFailed);
  EXPECT_NE(result.err.find("Internal error"), std::string::npos) << result.err;
  result = Run({"--sim", "PIC16F877A", "raw", "11"});
  EXPECT_EQ(result.exitCode, kOperationFailed);
  EXPECT_NE(result.err.find("raw command 11 failed"), std::string::npos) << result.err;
}

// ---- debugging ----------------------------------------------------------------------------------

// A program that counts in 0x20, calls a subroutine at 0x0009 and takes the branch at 0x0007 once
// 0x21 is not 0; written with the debug executive, it is debugged step by step. Each run of
// icdprog is a test of its own, so that they run side by side.
class IcdprogDebugTest : public IcdprogTest {
 protected:
  // The program is assembled once per test, and ASSERT stops the test if gpasm fails. Its
  // addresses are: clrf 0, loop 1, call 2, movf 3, btfsc 4, goto loop 5, goto other 6, other 7,
  // goto loop 8, twice 9, return 10.
  void SetUp() override {
    WriteTextFile(work_.File("counter.asm"),
                  "  processor 16f877a\n  include <p16f877a.inc>\n"
                  "  __config _HS_OSC & _WDT_OFF & _LVP_OFF & _DEBUG_ON\n  org 0\n"
                  "  clrf 0x20\nloop incf 0x20, f\n  call twice\n  movf 0x21, w\n"
                  "  btfsc STATUS, Z\n  goto loop\n  goto other\nother incf 0x22, f\n"
                  "  goto loop\ntwice incf 0x23, f\n  return\n  end\n");
    ASSERT_TRUE(RunIn(work_.Path(), {"gpasm", "-q", "counter.asm", "-o", "counter.hex"}));
  }
};

struct DebugCommandsCase {
  const char* name;
  std::vector<std::string> operations;
  std::vector<std::string> lines;  // standard output, in order
};

// Prints the case's name in failure messages, instead of a dump of its bytes.
void PrintTo(const DebugCommandsCase& c, std::ostream* out) {
  *out << c.name;
}

class IcdprogDebugCommandsTest : public IcdprogDebugTest,
                                 public ::testing::WithParamInterface<DebugCommandsCase> {};

TEST_P(IcdprogDebugCommandsTest, StepRunReadAndWriteTheProgramsRam) {
  const DebugCommandsCase& c = GetParam();
  std::vector<std::string> arguments = {"--sim",   "PIC16F877A", "-q",
                                        "--debug", "program",    "counter.hex"};
  arguments.insert(arguments.end(), c.operations.begin(), c.operations.end());
  const TIcdprogResult result = Run(arguments);
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  size_t at = 0;
  // Each line is searched for after the previous match, so their order is checked. A missing line
  // leaves the position unchanged, so the lines after it are still checked.
  for (const std::string& line : c.lines) {
    const size_t found = result.out.find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << line << " in\n" << result.out;
    at = found == std::string::npos ? at : found + line.size();
  }
}

// Stepping three times from reset runs clrf, incf and call, which leaves the pc at twice, 0x0009.
// A break stops before its instruction runs, so the first stop shows 0x20 = 1 and 0x23 = 0, and
// each further loop adds one to 0x20. With 0x21 = 1, movf clears Z, btfsc skips goto loop, and
// 0x0007 is reached with twice run once (0x23 = 1) and other not yet run (0x22 = 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, IcdprogDebugCommandsTest,
    ::testing::Values(DebugCommandsCase{"StepsIntoTheCall",
                                        {"reset", "step", "3"},
                                        {"the target is halted at its reset vector", "pc 0x0009"}},
                      DebugCommandsCase{"RunsToTheBreakTwiceAndReadsTheCounter",
                                        {"reset", "go", "--until", "0x9", "read-ram", "0x20:4",
                                         "go", "--until=9", "read-ram", "0x20"},
                                        {"stopped at 0x0009", "0x0020: 01 00 00 00",
                                         "stopped at 0x0009", "0x0020: 02"}},
                      DebugCommandsCase{
                          "ARamWriteTakesTheOtherBranch",
                          {"reset", "write-ram", "0x21=1", "go", "--until", "7", "read-ram",
                           "0x21:3"},
                          {"0x0021 = 0x01", "stopped at 0x0007", "0x0021: 01 00 01"}}),
    [](const ::testing::TestParamInfo<DebugCommandsCase>& info) { return info.param.name; });

TEST_F(IcdprogDebugTest, TheDebuggingCommandsInJson) {
  const Json document =
      Parse(Run({"--sim", "PIC16F877A", "--json", "--debug", "program", "counter.hex", "reset",
                 "go", "--until", "9", "read-ram", "0x20:2", "step"}));
  EXPECT_EQ(document["exitCode"], kSuccess);
  const Json& operations = document["operations"];
  ASSERT_EQ(operations.size(), 5u);
  EXPECT_EQ(operations[2]["pc"], "0x0009");
  EXPECT_EQ(operations[2]["breakReached"], true);
  EXPECT_EQ(operations[3]["bytes"], Json::array({"01", "00"}));
  EXPECT_EQ(operations[4]["pc"], "0x000A");
}

// No wait of go is without an end: a target the debugger does not hold is not run at all, and a
// run that --until's address never stops ends at the time limit with the target halted.
TEST_F(IcdprogDebugTest, GoEndsOnATargetNeverHaltedAndAtItsTimeLimit) {
  // There is no reset into the debugger, so go is refused at once rather than started.
  const TIcdprogResult never =
      Run({"--sim", "PIC16F877A", "-q", "--debug", "program", "counter.hex", "go"});
  EXPECT_EQ(never.exitCode, kOperationFailed) << never.err;
  EXPECT_NE(never.err.find("go: Could not run the target: The target is not halted in the "
                           "debugger, so it cannot be run: reset it into the debugger first"),
            std::string::npos)
      << never.err;

  // 0x0007 is taken only once 0x21 is not 0, which nothing writes.
  const TIcdprogResult limited =
      Run({"--sim", "PIC16F877A", "--json", "--debug", "program", "counter.hex", "reset", "go",
           "--timeout", "1", "--until", "7", "read-ram", "0x20"});
  // 9 is the exit status for a go whose --timeout expired.
  EXPECT_EQ(limited.exitCode, kTimedOut) << limited.out;
  const Json document = Parse(limited);
  EXPECT_EQ(document["result"], "timed-out");
  const Json& go = document["operations"][2];
  EXPECT_EQ(go["status"], "failed");
  EXPECT_EQ(go["timedOut"], true);
  EXPECT_EQ(go["breakReached"], false);
  const std::string pc = go["pc"].get<std::string>();
  EXPECT_EQ(document["error"]["message"], "timed out after 1 s: the target was halted at " + pc);
  // The step names its options in one fixed order and notation ("0x7", "--timeout 1"), whatever
  // order the command line used.
  EXPECT_EQ(document["error"]["step"], "go --until 0x7 --timeout 1");
  EXPECT_LT(std::stoul(pc, nullptr, 16), 0x7u) << "halted in the loop it never left";
  // After the time-out, the operations that follow are skipped.
  EXPECT_EQ(document["operations"][3]["status"], "skipped");

  // A limit the run does not reach changes nothing.
  const TIcdprogResult reached = Run({"--sim", "PIC16F877A", "-q", "--debug", "program",
                                      "counter.hex", "reset", "go", "--until=9", "--timeout=60"});
  EXPECT_EQ(reached.exitCode, kSuccess) << reached.err;
  EXPECT_NE(reached.out.find("go --until 0x9 --timeout 60: stopped at 0x0009\n"), std::string::npos)
      << reached.out;
}

// Data memory beyond the chip's is refused with the chip's range (the PIC16F877A's ends at
// 0x1FF), for reads and writes alike.
TEST_F(IcdprogDebugTest, RamOutsideTheChipIsRefusedWithTheChipsRange) {
  struct Case {
    std::vector<std::string> operation;
    std::string said;
  };
  // The check covers every address of a read: 0x1FE:4 spans 0x1FE-0x201 and so crosses the end at
  // 0x1FF.
  const std::vector<Case> cases = {
      {{"read-ram", "0x200"},
       "read-ram 0x200:1: Could not read from target's RAM: Data memory address 0x0200 lies "
       "outside the chip's data memory 0x0000-0x01FF"},
      {{"read-ram", "0x1FE:4"},
       "Data memory addresses 0x01FE-0x0201 lie outside the chip's data memory 0x0000-0x01FF"},
      {{"write-ram", "0x200=1"},
       "write-ram 0x200=0x1: Could not write to target's RAM: Data memory address 0x0200 lies "
       "outside the chip's data memory 0x0000-0x01FF"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--sim",   "PIC16F877A",  "-q",   "--debug",
                                          "program", "counter.hex", "reset"};
    arguments.insert(arguments.end(), c.operation.begin(), c.operation.end());
    const TIcdprogResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, kOperationFailed) << c.said;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("reset: the target is halted at its reset vector\n"),
              std::string::npos);
    // The failed operation prints no result line, so the reset's line is the only one on standard
    // output.
    EXPECT_EQ(result.out.find("-ram"), std::string::npos) << "no result: " << result.out;
  }
}

// Without the executive the chip cannot be halted: reset fails and says what to check.
TEST_F(IcdprogDebugTest, ResetWithoutTheExecutiveFails) {
  // Without --debug, nothing asks for the debug executive, so reset cannot halt the target.
  const TIcdprogResult plain = Run({"--sim", "PIC16F877A", "program", "counter.hex", "reset"});
  EXPECT_EQ(plain.exitCode, kOperationFailed);
  EXPECT_NE(plain.err.find("Could not start target: "), std::string::npos) << plain.err;
}

TEST_F(IcdprogTest, CalibrateFindsThe4MHzValueOfAPartThatHasOne) {
  const Json document = Parse(Run({"--sim", "PIC12F675", "--json", "calibrate"}));
  EXPECT_EQ(document["exitCode"], kSuccess) << document.dump();
  // Both fields are compared as they appear in the JSON, the opcode as text.
  EXPECT_EQ(document["operations"][0]["opcode"], "0x3480");
  EXPECT_EQ(document["operations"][0]["clockMHz"], 4.0);
}

TEST_F(IcdprogTest, CalibrateRefusesAPartWithoutACalibrationProgram) {
  const TIcdprogResult other = Run({"--sim", "PIC16F877A", "calibrate"});
  // The refusal is the library's own message, passed through as an operation failure.
  EXPECT_EQ(other.exitCode, kOperationFailed);
  EXPECT_NE(other.err.find("Invalid file format. This format is not supported."), std::string::npos)
      << other.err;
}

// ---- each exit status, provoked for real --------------------------------------------------------

TEST_F(IcdprogTest, MissingOrUnwritableFilesAreFileErrors) {
  TIcdprogResult result = Run({"--sim", "PIC16F877A", "program", "missing.hex"});
  EXPECT_EQ(result.exitCode, kFileError);
  EXPECT_NE(result.err.find("program missing.hex: cannot read missing.hex"), std::string::npos)
      << result.err;

  // Writing into a folder path that does not exist is a file error as well.
  result = Run({"--sim", "PIC16F877A", "read", "no/such/folder/back.hex"});
  EXPECT_EQ(result.exitCode, kFileError);

  // A file the library cannot load: the library's own text, still a file error.
  WriteTextFile(work_.File("broken.hex"), ":10000000ZZ\n");
  result = Run({"--sim", "PIC16F877A", "--json", "program", "broken.hex"});
  EXPECT_EQ(result.exitCode, kFileError) << result.out;
  const Json document = Parse(result);
  EXPECT_EQ(document["result"], "file-error");
  EXPECT_EQ(document["operations"][0]["status"], "failed");
  EXPECT_EQ(document["error"]["step"], "program broken.hex");
}

TEST_F(IcdprogTest, ASilentUnitIsNoConnection) {
  const auto unit = Unit({.kind = sim::TUnitKind::kSilent, .chipName = "PIC16F877A"});
  // The connection step fails, so both operations after it are skipped, and the error names the
  // step "connect".
  const TIcdprogResult result = Run({"--port", unit->Url(), "--json", "info", "id"});
  EXPECT_EQ(result.exitCode, kNoConnection) << result.out;
  const Json document = Parse(result);
  EXPECT_EQ(document["result"], "no-connection");
  EXPECT_EQ(document["error"]["step"], "connect");
  EXPECT_FALSE(document["error"]["message"].get<std::string>().empty());
  ASSERT_EQ(document["operations"].size(), 2u);
  EXPECT_EQ(document["operations"][0]["status"], "skipped");
  EXPECT_EQ(document["operations"][1]["status"], "skipped");

  // A COM port of the user's port map that nothing serves.
  WriteTextFile(work_.File("ports/com4"), "rfc2217://127.0.0.1:1\n");
  EXPECT_EQ(Run({"--serial", "4", "info"}).exitCode, kNoConnection);
}

TEST_F(IcdprogTest, ATargetThatCannotBeDetectedIsTargetNotDetected) {
  Assemble("sample");
  const auto unit = Unit({});  // no chip on the cable: the device ID reads as all ones
  // Each operation that needs the chip fails with exit 4, "Could not detect".
  for (const std::vector<std::string>& operations :
       {std::vector<std::string>{"program", "sample.hex"}, {"checksum"}, {"erase"}}) {
    std::vector<std::string> arguments = {"--port", unit->Url()};
    arguments.insert(arguments.end(), operations.begin(), operations.end());
    const TIcdprogResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, kNoTarget) << operations[0] << result.err;
    EXPECT_NE(result.err.find("Could not detect"), std::string::npos) << result.err;
  }
  // info reports the missing target and succeeds.
  const TIcdprogResult info = Run({"--port", unit->Url(), "info"});
  EXPECT_EQ(info.exitCode, kSuccess);
  EXPECT_NE(info.out.find("target: not detected"), std::string::npos) << info.out;
}

// A unit that answers the connection and then falls silent while the target is being detected is
// a lost connection, not a missing chip.
TEST_F(IcdprogTest, AUnitThatFallsSilentDuringDetectionIsNoConnection) {
  constexpr uint8_t kSetRomAccess = 0x41;
  const std::vector<std::string> operation = {"--json", "checksum"};
  const auto unit = Unit({.chipName = "PIC16F877A"});
  std::vector<std::string> arguments = {"--port", unit->Url()};
  arguments.insert(arguments.end(), operation.begin(), operation.end());
  ASSERT_EQ(Run(arguments).exitCode, kSuccess);
  // Counts the frames icdprog sends before its first ROM access request in a successful run. The
  // fresh unit below answers that many frames plus the request itself. Example: if 12 frames come
  // before the request, it stops answering after 13.
  uint32_t framesBeforeDetection = 0;
  for (const sim::TTranscriptEntry& entry : unit->Transcript()) {
    if (entry.kind != sim::TTranscriptEntry::kFrame || entry.direction != sim::TDirection::kToUnit)
      continue;
    if (entry.code == kSetRomAccess)
      break;
    ++framesBeforeDetection;
  }
  // The same run on a fresh unit that answers the ROM access request and nothing after it.
  const auto silent = Unit({.chipName = "PIC16F877A"});
  silent->StopAnsweringAfter(framesBeforeDetection + 1);
  // Only the URL changes, so the frame sequence up to the request repeats.
  arguments[1] = silent->Url();
  const TIcdprogResult result = Run(arguments);
  EXPECT_EQ(result.exitCode, kNoConnection) << result.out;
  const Json document = Parse(result);
  EXPECT_EQ(document["result"], "no-connection");
  const std::string message = document["error"]["message"].get<std::string>();
  // The message must be the link failure, not the detection failure that the silence would
  // otherwise look like.
  EXPECT_EQ(message.find("Could not detect"), std::string::npos) << message;
  EXPECT_NE(message.find("Did not ack"), std::string::npos) << message;
}

TEST_F(IcdprogTest, ACorruptedWordInTheChipIsAVerificationMismatch) {
  Assemble("sample");
  const auto unit = Unit({.chipName = "PIC16F877A"});
  ASSERT_EQ(Run({"--port", unit->Url(), "-q", "program", "sample.hex"}).exitCode, kSuccess);

  // Word 0x101 (movwf 0x20) loses a bit in the chip.
  const uint32_t word = unit->ReadCells(sim::TMemory::kProgram, 0x101, 1).at(0);
  // XOR with 0x0010 flips one bit of the word actually read, so the new value differs from the
  // file whatever the word held.
  unit->WriteCells(sim::TMemory::kProgram, 0x101, {word ^ 0x0010});

  TIcdprogResult result = Run({"--port", unit->Url(), "verify", "sample.hex", "checksum"});
  EXPECT_EQ(result.exitCode, kVerifyMismatch) << result.err;
  EXPECT_NE(result.out.find("0101"), std::string::npos) << result.out;  // the report names it
  EXPECT_NE(result.err.find("verify sample.hex: the chip differs from the file"), std::string::npos)
      << result.err;
  // An operation after a failed one does not run, so checksum prints nothing.
  EXPECT_EQ(result.out.find("checksum"), std::string::npos) << "ran after the failure";

  // A programmed chip is not blank. So blank-check of program memory is a mismatch too, with exit
  // 6 and a report.
  result = Run({"--port", unit->Url(), "--json", "blank-check", "program"});
  EXPECT_EQ(result.exitCode, kVerifyMismatch);
  const Json document = Parse(result);
  EXPECT_EQ(document["result"], "verify-mismatch");
  EXPECT_EQ(document["operations"][0]["verified"], false);
  EXPECT_FALSE(document["operations"][0]["report"].empty());
}

TEST_F(IcdprogTest, ModesTheChipRefusesAreAnOperationFailure) {
  Assemble("sample");
  // The library refuses erase mode none together with the fast programming mode. That is an
  // operation failure (1), not a usage error.
  const TIcdprogResult result = Run({"--sim", "PIC16F877A", "--erase-mode", "none",
                                     "--program-mode", "fast", "program", "sample.hex"});
  EXPECT_EQ(result.exitCode, kOperationFailed);
  EXPECT_NE(result.err.find("This erase mode cannot be used with the programming mode selected"),
            std::string::npos)
      << result.err;
}

TEST_F(IcdprogTest, ModesAndAForcedPartReachTheLibrary) {
  Assemble("sample");
  const auto unit = Unit({.chipName = "PIC16F877A"});
  // Program memory only: the chip's data EEPROM stays blank.
  TIcdprogResult result = Run({"--port", unit->Url(), "-q", "--burn", "program", "--part",
                               "PIC16F877A", "--json", "program", "sample.hex"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.out;
  // --burn program shows as burnMode 1 in the document's modes.
  EXPECT_EQ(Parse(result)["modes"]["burnMode"], 1);
  // The sample's EEPROM bytes were not written, so cell 0 is still 0xFF.
  EXPECT_EQ(unit->ReadCells(sim::TMemory::kEeprom, 0, 1).at(0), 0xFFu);
  // Program memory was written: word 0x100 holds the sample's first instruction there.
  EXPECT_EQ(unit->ReadCells(sim::TMemory::kProgram, 0x100, 1).at(0), 0x3055u);

  // Forcing a part name that does not exist ends as no target (4).
  result = Run({"--port", unit->Url(), "--part", "PIC99X999", "info"});
  EXPECT_EQ(result.exitCode, kNoTarget) << result.err;
}

TEST_F(IcdprogTest, AnExportTheLibraryLacksFailsThatOperationOnly) {
  // With PARTIAL_DRIVER, only the erase fails, for the export it lacks, and the id after it is
  // skipped. The connection's name is still reported.
  const TIcdprogResult result = Run(
      {"--library", PARTIAL_DRIVER, "--port", "rfc2217://127.0.0.1:1", "--json", "erase", "id"});
  EXPECT_EQ(result.exitCode, kOperationFailed) << result.err;
  const Json document = Parse(result);
  EXPECT_EQ(document["connection"]["name"], "ICD-Serial");
  EXPECT_EQ(document["operations"][0]["status"], "failed");
  EXPECT_NE(
      document["operations"][0]["error"].get<std::string>().find("does not offer DBG_ERASE_CHIP"),
      std::string::npos);
  EXPECT_EQ(document["operations"][1]["status"], "skipped");

  // A file that is no driver library at all.
  const TIcdprogResult wrong = Run(
      {"--library", TETHRA_LIB_DIR "/libftd2xx-sim.so", "--port", "rfc2217://127.0.0.1:1", "info"});
  // A library that is no driver at all fails as an operation, naming DBG_NAME as the export it
  // does not offer.
  EXPECT_EQ(wrong.exitCode, kOperationFailed);
  EXPECT_NE(wrong.err.find("does not offer DBG_NAME"), std::string::npos) << wrong.err;
}

TEST_F(IcdprogTest, CtrlCCancelsTheDownloadAndLeavesTheIcdIdle) {
  Assemble("big", 0x1E00);
  // Realistic times: the download takes long enough to be interrupted while it writes.
  const auto unit = Unit({.chipName = "PIC16F877A", .time = sim::TTimeModel::kRealistic});
  TIcdprogProcess process({"--port", unit->Url(), "program", "big.hex", "verify", "big.hex"},
                          work_.Path());
  std::string line;
  // Waits up to 60 s for the first progress line. It must already belong to the write step, so the
  // signal arrives while the chip is being written.
  ASSERT_TRUE(process.ReadErrorLine(line, 60000));
  EXPECT_NE(line.find("Write Data"), std::string::npos) << line;
  process.Signal(SIGINT);
  const TIcdprogResult result = process.Finish();
  EXPECT_EQ(result.exitCode, kCancelled) << result.err;
  EXPECT_NE(result.err.find("Canceled by the user"), std::string::npos) << result.err;
  // The verify after program never ran.
  EXPECT_EQ(result.out.find("verify"), std::string::npos);
  // Disconnected, programming voltage off.
  EXPECT_TRUE(unit->WaitForClient(false, 5000));
  EXPECT_FALSE(unit->State().vppOn);
  EXPECT_FALSE(unit->State().dtr);
}

// ---- output and environment ---------------------------------------------------------------------

TEST_F(IcdprogTest, ProgressIsABarRedrawnOnOneLineOnATerminal) {
  Assemble("sample");
  // The pty stands in for a terminal, so icdprog draws its bar instead of printing plain lines.
  TPtyPair terminal;
  std::atomic<bool> done = false;
  std::string shown;
  // The reader drains the pty master while icdprog runs; otherwise a full pty buffer would stop
  // icdprog's writes. Each wait lasts at most 50 ms, so done is seen soon after it is set.
  std::thread reader([&] {
    while (!done) {
      if (Readable(terminal.MasterFd(), 50)) {
        char buffer[4096];
        const ssize_t n = ::read(terminal.MasterFd(), buffer, sizeof buffer);
        if (n > 0)
          shown.append(buffer, static_cast<size_t>(n));
      }
    }
  });
  // O_NOCTTY keeps the slave from becoming the test's controlling terminal. O_CLOEXEC keeps it out
  // of child processes unless it is handed on.
  const int slave = ::open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  TIcdprogResult result;
  {
    TIcdprogProcess process({"--sim", "PIC16F877A", "program", "sample.hex"}, work_.Path(), slave);
    result = process.Finish();
  }
  ::close(slave);
  // The slave is closed first, so the reader is stopped only once the process has ended.
  done = true;
  reader.join();
  EXPECT_EQ(result.exitCode, kSuccess);
  // 30 '#' marks make the full bar, and the '\r' before it shows the line is redrawn in place.
  EXPECT_NE(shown.find("\rprogram sample.hex [##############################] 100% Write Data"),
            std::string::npos)
      << shown;
  // The plain 0% line that a pipe would get must not appear on a terminal.
  EXPECT_EQ(shown.find("  0% Write Data: sample.hex\n"), std::string::npos);
}

TEST_F(IcdprogTest, TheLogGoesToTheFileNamedAndNothingIsLeftBehind) {
  const auto unit = Unit({.chipName = "PIC16F877A"});
  // The work folder's ports/com3 maps --serial 3 to the unit's URL.
  WriteTextFile(work_.File("ports/com3"), unit->Url() + "\n");
  const TIcdprogResult result = Run({"--serial", "3", "--log", "out/comm.log", "-v", "info"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  EXPECT_NE(result.out.find("target: PIC16F877A"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("option: Port;L;"), std::string::npos) << result.err;  // -v
  const std::string log = ReadText(work_.File("out/comm.log"));
  EXPECT_NE(log.find("communication log"), std::string::npos);
  EXPECT_GT(log.size(), 500u);
  // The private folder (settings file, port map, log folder) is gone, and nothing was written
  // among the user's settings or into the library's own log folder.
  EXPECT_TRUE(fs::is_empty(work_.File("tmp")));
  EXPECT_TRUE(fs::is_empty(work_.File("logs")));
  EXPECT_TRUE(fs::is_empty(work_.File("data")));
  EXPECT_TRUE(fs::is_empty(work_.File("home")));

  // A log that cannot be created is a file error, even for a run that only asks for info.
  EXPECT_EQ(Run({"--serial", "3", "--log", "no/such/folder/comm.log", "info"}).exitCode,
            kFileError);
}

// ---- production tests ---------------------------------------------------------------------------

TEST_F(IcdprogTest, ProductionTestRunsTheEightTestsForTheRevisionTheIcdHolds) {
  // A revision of a type the fixture has no table for: the fixture is asked only for the current.
  const auto unit = Unit({.icdRevision = 0x20, .kind = sim::TUnitKind::kFirmware});
  // The fixture is attached to the unit. Its current reading, 58 mA, must appear in the result.
  sim::TSimFixture fixture({.currentMa = 58}, *unit);
  const TIcdprogResult result =
      Run({"--port", unit->Url(), "--fixture", fixture.Url(), "--json", "production-test"});
  EXPECT_EQ(result.exitCode, kSuccess) << result.out << result.err;
  const Json document = Parse(result);
  const Json& fields = document["operations"][0];
  EXPECT_EQ(fields["revision"], 0x20);
  ASSERT_EQ(fields["tests"].size(), 8u);
  for (const Json& test : fields["tests"])
    EXPECT_TRUE(test["passed"].get<bool>()) << test;
  EXPECT_EQ(fields["current"], 58);
  // "C" is the only request the fixture received.
  EXPECT_EQ(fixture.Received(), "C");
}

TEST_F(IcdprogTest, ProductionTestFailuresNameTheTestAndTheirOwnExitCode) {
  struct Case {
    const char* name;
    sim::TBoard board;
    bool fixtureReachable;
    int exitCode;
    std::string said;
  };
  // A broken CTS wire fails test 4 and a dead VPP pump fails test 7, both with exit 7. An
  // unreachable fixture fails test 5 with its own exit, 8.
  const std::vector<Case> cases = {
      {"broken CTS wire",
       {.ctsWireBroken = true},
       true,
       kProductionTestFailed,
       "production test 4 (B5 to CTS) failed: CTS did not reflect B5 when set to high"},
      {"dead VPP pump",
       {.vppPumpDead = true},
       true,
       kProductionTestFailed,
       "production test 7 (VPP reading) failed: Analog input 1 (0) was not in range"},
      {"no fixture",
       {},
       false,
       kFixtureUnreachable,
       "production test 5 (supplies and fixture) failed: Could not set up COMM port: "},
  };
  for (const Case& c : cases) {
    const auto unit = Unit({.kind = sim::TUnitKind::kFirmware, .board = c.board});
    sim::TSimFixture fixture({}, *unit);
    const std::string url = c.fixtureReachable ? fixture.Url() : "rfc2217://127.0.0.1:1";
    const TIcdprogResult result =
        Run({"--port", unit->Url(), "--fixture", url, "production-test", "0x20"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << c.name << ": " << result.err;
  }
}

// ---- faults that must not mislead ---------------------------------------------------------------

TEST_F(IcdprogTest, PortProblemsSayTheirCauseAndBadSettingsAreFoundBeforeTheChip) {
  Assemble("sample");
  // The test opens the pty slave and takes an exclusive, non-blocking flock on it, standing for
  // another program. icdprog must then report the port as busy, with EWOULDBLOCK under -v.
  TPtyPair held;
  const int holder = ::open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "another program drives this unit";
  const auto unit = Unit({.chipName = "PIC16F877A"});
  fs::create_directory(work_.File("logfolder"));
  WriteTextFile(work_.File("plainfile"), "x\n");
  const std::string busy = std::string(texts::kCouldNotOpenDeviceText) + held.SlavePath() + ": " +
                           std::string(texts::kBusyText);
  // "ttyNONE" on the command line is resolved in the work folder, where no such file exists.
  const std::string missing = std::string(texts::kCouldNotOpenDeviceText) + work_.File("ttyNONE") +
                              ": " + std::string(texts::kNoSuchDeviceText);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> said;  // on standard error
  };
  const std::vector<Case> cases = {
      {"a port another program holds",
       {"--port", held.SlavePath(), "info"},
       kNoConnection,
       {"COMM port does not exist", busy}},
      {"the same under -v",
       {"-v", "--port", held.SlavePath(), "info"},
       kNoConnection,
       {busy, "(errno " + std::to_string(EWOULDBLOCK)}},
      {"a port that is not there", {"--port", "ttyNONE", "info"}, kNoConnection, {missing}},
      {"a line rate the ICD does not offer",
       {"--port", unit->Url(), "--baud", "12345", "info"},
       kUsage,
       {"--baud", "Invalid baud rate 12345"}},
      {"a log into a folder",
       {"--port", unit->Url(), "--log", "logfolder", "program", "sample.hex"},
       kFileError,
       {"logfolder: it is a folder"}},
      {"a log below a plain file",
       {"--port", unit->Url(), "--log", "plainfile/comm.log", "program", "sample.hex"},
       kFileError,
       {"plainfile/comm.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TIcdprogResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& text : c.said)
      EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    // Every case, even one that fails before any connection, must remove icdprog's private folder.
    EXPECT_TRUE(fs::is_empty(work_.File("tmp"))) << "the private folder is gone";
  }
  // Nothing reached the chip: the bad log targets were found before the download.
  EXPECT_EQ(unit->ReadCells(sim::TMemory::kProgram, 0x100, 1).at(0), 0x3FFFu);
  ::close(holder);
}

// A unit that goes away in the middle of a download, pulled out or fallen silent, is a lost
// connection (exit 3) whatever the port then reports, never a plain operation failure.
TEST_F(IcdprogTest, AUnitThatGoesAwayMidOperationIsNoConnection) {
  Assemble("big", 0x1E00);
  struct Case {
    const char* what;
    void (*fault)(sim::TSimUnit& unit);
  };
  const Case cases[] = {
      {"unplugged", [](sim::TSimUnit& unit) { unit.Unplug(); }},
      {"silent", [](sim::TSimUnit& unit) { unit.StopAnsweringAfter(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto unit = Unit({.chipName = "PIC16F877A", .time = sim::TTimeModel::kRealistic});
    TIcdprogProcess process({"--port", unit->Url(), "program", "big.hex"}, work_.Path());
    std::string line;
    // The fault is applied only once the download is writing, so it hits the middle of the
    // operation.
    ASSERT_TRUE(process.ReadErrorLine(line, 60000));
    ASSERT_NE(line.find("Write Data"), std::string::npos) << line;
    c.fault(*unit);
    TIcdprogResult result;
    // FinishWithin bounds the wait, so a run that hangs on the lost unit fails the test instead of
    // blocking it.
    ASSERT_TRUE(process.FinishWithin(60000, result)) << "icdprog still runs";
    EXPECT_EQ(result.exitCode, kNoConnection) << result.err;
    EXPECT_NE(result.err.find("icdprog: program big.hex: "), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_empty(work_.File("tmp")));
  }
}

TEST_F(IcdprogTest, ASecondSignalEndsAtOnceAndLeavesNoPrivateFolder) {
  Assemble("big", 0x1E00);
  const auto unit = Unit({.chipName = "PIC16F877A", .time = sim::TTimeModel::kRealistic});
  TIcdprogProcess process({"--port", unit->Url(), "program", "big.hex"}, work_.Path());
  std::string line;
  ASSERT_TRUE(process.ReadErrorLine(line, 60000));
  // This is the contrast for the check at the end: while the run is active, tmp holds the private
  // folder.
  ASSERT_FALSE(fs::is_empty(work_.File("tmp"))) << "the private folder is there while it runs";
  // Two different signals never merge into one, as two Ctrl-C pressed at once may.
  process.Signal(SIGINT);
  // SIGTERM right after SIGINT is the second signal.
  process.Signal(SIGTERM);
  TIcdprogResult result;
  ASSERT_TRUE(process.FinishWithin(10000, result));
  EXPECT_EQ(result.exitCode, -1) << "ended by the signal: " << result.err;
  EXPECT_TRUE(fs::is_empty(work_.File("tmp")));
}

TEST_F(IcdprogTest, SigtermEndsARunWhosePeerFloods) {
  using TFlood = THostileRfc2217Peer::TFlood;
  // There are three kinds of flood: plain data, endless IAC IAC pairs (an escaped 0xFF byte in
  // Telnet framing) and a storm of option negotiations.
  for (const TFlood flood : {TFlood::kData, TFlood::kIacIac, TFlood::kOptionStorm}) {
    SCOPED_TRACE(static_cast<int>(flood));
    THostileRfc2217Peer peer(flood);
    TIcdprogProcess process({"--port", peer.Url(), "info"}, work_.Path());
    // 1 << 20 bytes (1 MiB) flooded within 20 s shows that icdprog is connected and reading.
    ASSERT_TRUE(peer.WaitForFlood(1 << 20, 20000)) << "icdprog is connected and flooded";
    process.Signal(SIGTERM);
    TIcdprogResult result;
    ASSERT_TRUE(process.FinishWithin(15000, result)) << "icdprog still runs";
    // A single SIGTERM is a cancellation, exit 130. In
    // ASecondSignalEndsAtOnceAndLeavesNoPrivateFolder, a SIGTERM after SIGINT ends the process at
    // once instead (-1).
    EXPECT_EQ(result.exitCode, kCancelled) << result.err;
    EXPECT_TRUE(fs::is_empty(work_.File("tmp")));
  }
}

}  // namespace
}  // namespace tethra::test
