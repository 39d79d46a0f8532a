// The guards of the debugging exports, called as a host calls them: the command lock, the link and
// the ICD kind each export takes, before any target is detected, on a unit of the wrong kind, and
// while another command runs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TUnitKind;

// The four expected messages are compared as whole strings; kBusy is only a prefix, and the busy
// test appends the name of the export that holds the lock, e.g. kBusy + "DBG_DOWNLOAD_TO_TARGET".
const std::string kNoLink = "No communication has been established";
const std::string kUnsupportedKind = "Current ICD type does not support this operation";
const std::string kNoTarget = "Could not detect target chip";
const std::string kBusy = "Cannot perform command, the ICD is still executing the last command: ";

// The caller's output arguments, filled with a pattern that an answer must leave as it is.
struct TOutputs {
  // Each output starts at a fixed pattern, so a refused call can be checked to have written
  // nothing; Answer compares these fields against a fresh TOutputs.
  int32_t stop = 0x5A5A5A5A;
  uint8_t status = 0x5A;
  uint8_t reached = 0x5A;
  uint16_t word = 0x5A5A;
  double real = 42.5;
  std::array<uint8_t, 16> bytes;
  std::array<uint8_t, TETHRA_SHORTTEXT_SIZE> text;
  // Port 7 and baud 9600 are part of Fields, so any change to either counts as output written.
  TethraConnectionRecord connection{7, 9600};

  // bytes and text have no initializer, so the constructor fills them; without it they would hold
  // indeterminate values and two fresh TOutputs need not compare equal.
  TOutputs() {
    bytes.fill(0x5A);
    text.fill(0x5A);
  }
  // std::tie on const members yields a tuple of const references; == on two such tuples compares
  // field by field, the std::arrays element by element.
  auto Fields() const {
    return std::tie(stop, status, reached, word, real, bytes, text, connection.port,
                    connection.baud);
  }
};

// Source bytes handed to the three write exports in kPendingCases.
const uint8_t kData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// As reinterprets an untyped symbol as an export's function pointer type; the type must match the
// export's real signature, or the call is undefined behaviour.
template <typename Fn>
Fn As(void* symbol) {
  return reinterpret_cast<Fn>(symbol);
}

// One export called through its bound symbol with the message pair given.
using TCall = std::function<uint8_t(void* symbol, TOutputs& out, uint8_t* msg, int32_t capacity)>;

// One entry per export: name is used both to bind the symbol and to label failures, and call
// supplies that export's fixed arguments.
struct TPendingCase {
  const char* name;
  TCall call;
};

// Every lambda passes the message buffer and capacity through as m and c, and points each output
// argument into the TOutputs, so any write by the export shows up as outputsKept being false.
const TPendingCase kPendingCases[] = {
    {"DBG_CALIBRATE_TARGET",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_CALIBRATE_TARGET>(f)(&o.word, &o.real, m, c, 1);
     }},
    {"DBG_RESET",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) { return As<TethraFn_DBG_RESET>(f)(m, c); }},
    {"DBG_GO",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_GO>(f)(&o.stop, &o.status, &o.reached, m, c);
     }},
    {"DBG_GO2",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_GO2>(f)(&o.stop, &o.word, &o.reached, m, c, 1);
     }},
    {"DBG_STEP", [](void* f, TOutputs& o, uint8_t* m,
                    int32_t c) { return As<TethraFn_DBG_STEP>(f)(&o.stop, &o.status, 0, m, c); }},
    {"DBG_STOP",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) { return As<TethraFn_DBG_STOP>(f)(m, c); }},
    {"DBG_SET_BREAK1", [](void* f, TOutputs&, uint8_t* m,
                          int32_t c) { return As<TethraFn_DBG_SET_BREAK1>(f)(0x100, m, c, 1, 0); }},
    {"DBG_CLEAR_BREAK", [](void* f, TOutputs&, uint8_t* m,
                           int32_t c) { return As<TethraFn_DBG_CLEAR_BREAK>(f)(0x100, m, c); }},
    {"DBG_SET_RAM_BREAK",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_SET_RAM_BREAK>(f)(0x20, 1, 0, m, c, 1, 0);
     }},
    {"DBG_READ_RAM",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_READ_RAM>(f)(0x20, 4, o.bytes.data(), m, c);
     }},
    {"DBG_WRITE_RAM",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_WRITE_RAM>(f)(0x20, 4, kData, m, c);
     }},
    {"DBG_VALID_RAM",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_VALID_RAM>(f)(0, 16, o.bytes.data(), m, c);
     }},
    {"DBG_READ_ROM",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_READ_ROM>(f)(0, 0, 8, o.bytes.data(), m, c);
     }},
    {"DBG_WRITE_EEPROM",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_WRITE_EEPROM>(f)(0, 0, 4, kData, m, c);
     }},
    {"DBG_WRITE_HSTACK",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_WRITE_HSTACK>(f)(0, 2, kData, m, c);
     }},
    {"DBG_READ_STACK",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_READ_STACK>(f)(&o.word, o.bytes.data(), m, c);
     }},
    {"DBG_SEND_TARGET_INPUT",
     [](void* f, TOutputs&, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_SEND_TARGET_INPUT>(f)('x', m, c);
     }},
    {"DBG_GET_CLOCK_SPEED",
     [](void* f, TOutputs& o, uint8_t* m, int32_t c) {
       return As<TethraFn_DBG_GET_CLOCK_SPEED>(f)(1, &o.real, m, c);
     }},
};

// A linear search by name; an unknown name throws std::invalid_argument, which fails the calling
// test instead of silently skipping a case.
const TPendingCase& PendingCase(const std::string& name) {
  for (const TPendingCase& c : kPendingCases)
    if (name == c.name)
      return c;
  throw std::invalid_argument("no case for " + name);
}

// result is the export's return value taken as nonzero, message is the text left in the buffer,
// and outputsKept is true when no output field changed.
struct TAnswer {
  bool result;
  std::string message;
  bool outputsKept;
};

// Calls the export with a message of the given capacity and fresh outputs.
TAnswer Answer(const THostLibrary& library, const TPendingCase& c, int32_t capacity = 255) {
  TOutputs out;
  // msg starts zeroed, so any text in it afterwards was written by the export.
  TethraShortText msg{};
  // Bind<void*> looks the symbol up by name only; the case's lambda gives it its real type.
  const bool result = c.call(library.Bind<void*>(c.name), out, msg, capacity) != 0;
  return {result, Text(msg), out.Fields() == TOutputs().Fields()};
}

// SetUp calls UseSimulatedD2XX before each test body runs, so every library in the suite is loaded
// after it.
class DebugGuardTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

// Only a library is loaded and no rig is built, so no connection exists; each listed export must
// fail with kNoLink, write no output and leave the command lock released.
TEST_P(DebugGuardTest, BeforeAnyConnectionTheLinkGuardAnswersWhereTheExportHasOne) {
  THostLibrary library(GetParam());
  ASSERT_TRUE(library.Loaded());
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"DBG_GO", kNoLink},         {"DBG_WRITE_HSTACK", kNoLink},     {"DBG_STOP", kNoLink},
      {"DBG_READ_STACK", kNoLink}, {"DBG_CALIBRATE_TARGET", kNoLink},
  };
  for (const Case& c : cases) {
    const TAnswer answer = Answer(library, PendingCase(c.name));
    EXPECT_FALSE(answer.result) << c.name;
    EXPECT_EQ(answer.message, c.expected) << c.name;
    EXPECT_TRUE(answer.outputsKept) << c.name;
    // Checked after every case, since all cases share one library and its lock.
    EXPECT_FALSE(library.Locked()) << c.name;
  }
}

// Each case builds its own rig; a Hawk unit of kind kHawkBootloader passes the kind test and then
// fails detection, while a Wren-40 of kind kNeedsReload is refused on kind.
TEST(DebugGuardKindTest, ExportsTestTheIcdKindTheirWorkNeeds) {
  UseSimulatedD2XX();
  struct Case {
    const char* model;
    TUnitKind kind;
    const char* name;
    bool kindAccepted;
  };
  const Case cases[] = {
      {"Hawk", TUnitKind::kHawkBootloader, "DBG_GO", true},
      {"Wren-40", TUnitKind::kNeedsReload, "DBG_GO", false},
      {"Wren-40", TUnitKind::kNeedsReload, "DBG_SET_BREAK1", false},
  };
  for (const Case& c : cases) {
    // The empty chip name gives a rig without a target, which is why an accepted kind still ends
    // in kNoTarget.
    TProgrammingRig rig(kUsbBuild, "", {.model = c.model, .kind = c.kind});
    ASSERT_TRUE(rig.connected) << c.model << ": " << rig.library.Msg();
    const TAnswer answer = Answer(rig.library, PendingCase(c.name));
    EXPECT_FALSE(answer.result);
    // Past the kind test the Hawk holds no target yet.
    EXPECT_EQ(answer.message, c.kindAccepted ? kNoTarget : kUnsupportedKind)
        << c.model << " " << c.name;
    EXPECT_FALSE(rig.Locked());
  }
}

// Discards every byte; only the handler's registration is under test.
void IgnoreOutput(uint8_t) {}

// Before any target is detected the handler is kept for the next one, but the answer is false.
TEST_P(DebugGuardTest, ExportsWithoutAMessageAnswerOnlyThroughTheirResult) {
  TProgrammingRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_EQ(rig.library.Bind<TethraFn_DBG_SET_TARGET_OUTPUT>("DBG_SET_TARGET_OUTPUT")(IgnoreOutput),
            0);
  // The lock must be released although the export answered 0.
  EXPECT_FALSE(rig.Locked());
}

// Runs every DebugGuardTest case once per build that AllBuilds returns.
INSTANTIATE_TEST_SUITE_P(Builds, DebugGuardTest, ::testing::ValuesIn(AllBuilds()));

// ---- while another command runs -----------------------------------------------------------------

// What a host's progress callback got when it called back into the library during a download.
struct TReentry {
  // The progress callback gets no context argument, so the library it calls and what it records
  // travel through this file-scope struct.
  const THostLibrary* library = nullptr;
  bool called = false;
  std::vector<std::pair<std::string, std::string>> answers;  // export, message
  bool lockedAfterwards = false;
};
TReentry reentry;

// Probes only on the first progress call, so answers holds exactly one entry per export however
// often the download reports progress; it returns 1 on every call, whether or not it probed.
uint8_t CallPendingExportsOnce(int32_t, uint8_t, const uint8_t*) {
  if (reentry.called)
    return 1;
  reentry.called = true;
  for (const char* name : {"DBG_GO", "DBG_WRITE_HSTACK", "DBG_READ_RAM"})
    reentry.answers.emplace_back(name, Answer(*reentry.library, PendingCase(name)).message);
  // Read inside the callback, while the download still runs, so the lock should still be held
  // here.
  reentry.lockedAfterwards = reentry.library->Locked();
  return 1;
}

TEST(DebugGuardBusyTest, LockedExportsAreBusyDuringADownloadAndUnlockedOnesAnswer) {
  UseSimulatedD2XX();
  TTempDir dir;
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", false));
  // The designated initializer also resets called, answers and lockedAfterwards, so each run
  // starts clean.
  reentry = {.library = &rig.library};
  ASSERT_TRUE(rig.Download(file.hex, CallPendingExportsOnce)) << rig.message;
  ASSERT_TRUE(reentry.called);
  // Each export, whatever guard it otherwise has, is refused with kBusy naming the export that
  // holds the lock.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DBG_GO", kBusy + "DBG_DOWNLOAD_TO_TARGET"},
      {"DBG_WRITE_HSTACK", kBusy + "DBG_DOWNLOAD_TO_TARGET"},
      {"DBG_READ_RAM", kBusy + "DBG_DOWNLOAD_TO_TARGET"},
  };
  EXPECT_EQ(reentry.answers, expected);
  EXPECT_TRUE(reentry.lockedAfterwards) << "the download keeps its lock";
  // Once the download returns the lock is free, and the chip holding the hex shows the reentrant
  // calls did not disturb the download.
  EXPECT_FALSE(rig.Locked());
  ExpectChipHolds(rig, ReadHexFile(file.hex));
}

}  // namespace
}  // namespace tethra::test
