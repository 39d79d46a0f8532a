// The debugging exports against a simulated PIC16F877A that runs a gpasm-built program under the
// debug executive the library downloads: reset into the debugger, steps through a call, a break
// where the counter is read, a RAM write that sends the program down its other branch, a stop
// from the host's idle callback while a run waits, the hardware stack, EEPROM and program memory
// while halted, the user stream both ways; and the errors of targets that cannot be debugged and
// of break addresses outside program memory. The same on a simulated PIC18F452, whose core runs
// a gpasm-built PIC18 program: steps through an RCALL, hardware and software breakpoints, the
// program's registers and WREG (through the executive's saved copy) while halted, the one
// hardware breakpoint of the part, and the data-breakpoint registers of its executive; pass
// counts of code and data breakpoints and data breakpoints that stop the program after the
// access they watch (tests/programs/debugged_watch18.asm).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

// It counts in 0x20, calls a subroutine at 0x0009 that counts in 0x23, and takes the branch at
// 0x0007 (counting in 0x22) once 0x21 is not 0.
const char* kCounterSource = R"(
        processor 16f877a
        include <p16f877a.inc>
        __config _HS_OSC & _WDT_OFF & _LVP_OFF & _DEBUG_ON
        org 0
        clrf    0x20
loop    incf    0x20, f
        call    twice
        movf    0x21, w
        btfsc   STATUS, Z
        goto    loop
        goto    other
other   incf    0x22, f
        goto    loop
twice   incf    0x23, f
        return
        end
)";

// It prints "Hi" through the executive's mailbox, waits for a byte from the host, keeps it in
// 0x24 and stays at "done" (0x0013).
const char* kStreamSource = R"(
        processor 16f877a
        include <p16f877a.inc>
        __config _HS_OSC & _WDT_OFF & _LVP_OFF & _DEBUG_ON
SDATA   equ     0x1E9 & 0x7F
SOP     equ     0x1EA & 0x7F
        org 0
        bsf     STATUS, RP0
        bsf     STATUS, RP1
        movlw   'H'
        movwf   SDATA
        movlw   4
        movwf   SOP
        call    wait
        movlw   'i'
        movwf   SDATA
        movlw   4
        movwf   SOP
        call    wait
        movlw   1
        movwf   SOP
        call    wait
        movf    SDATA, w
        bcf     STATUS, RP0
        bcf     STATUS, RP1
        movwf   0x24
done    goto    done
wait    movf    SOP, w
        btfss   STATUS, Z
        goto    wait
        return
        end
)";

constexpr uint32_t kLoop = 0x0001;
constexpr uint32_t kCall = 0x0002;
constexpr uint32_t kOther = 0x0007;
constexpr uint32_t kTwice = 0x0009;
constexpr uint32_t kStreamDone = 0x0013;
// The first word past the PIC16F877A's 8K words of program memory (its first user ID location).
constexpr uint32_t kPastProgramMemory = 0x2000;

class DebugExportsTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

// A rig whose target holds the program and the executive, reset into the debugger.
struct TDebugSession {
  explicit TDebugSession(const TBuild& build, const char* source = kCounterSource,
                         const char* chip = "PIC16F877A")
      : rig(build, chip) {
    if (!rig.connected)
      return;
    const std::string hex = AssembleHex(dir.Path(), "program", source);
    ready = rig.Download(hex, nullptr, 1) && Reset();
  }
  bool Reset() { return rig.Call<TethraFn_DBG_RESET>("DBG_RESET"); }
  uint32_t Step() {
    int32_t stop = 0;
    uint8_t status = 0;
    EXPECT_TRUE(rig.Call<TethraFn_DBG_STEP>("DBG_STEP", &stop, &status, uint8_t(0))) << rig.message;
    return uint32_t(stop);
  }
  // Runs to the stop; the stop value and whether a break ended the run.
  std::pair<uint32_t, bool> Go() {
    int32_t stop = 0;
    uint8_t status = 0, reached = 0;
    EXPECT_TRUE(rig.Call<TethraFn_DBG_GO>("DBG_GO", &stop, &status, &reached)) << rig.message;
    return {uint32_t(stop), reached != 0};
  }
  bool SetBreak(uint32_t address) {
    return rig.Call<TethraFn_DBG_SET_BREAK>("DBG_SET_BREAK", address);
  }
  bool ClearBreak(uint32_t address) {
    return rig.Call<TethraFn_DBG_CLEAR_BREAK>("DBG_CLEAR_BREAK", address);
  }
  std::vector<uint8_t> ReadRam(uint16_t address, uint16_t count) {
    std::vector<uint8_t> bytes(count, 0xA5);
    EXPECT_TRUE(rig.Call<TethraFn_DBG_READ_RAM>("DBG_READ_RAM", address, count, bytes.data()))
        << rig.message;
    return bytes;
  }
  void WriteRam(uint16_t address, uint8_t value) {
    EXPECT_TRUE(rig.Call<TethraFn_DBG_WRITE_RAM>("DBG_WRITE_RAM", address, uint16_t(1), &value))
        << rig.message;
  }

  TTempDir dir;
  TProgrammingRig rig;
  bool ready = false;
};

TEST_P(DebugExportsTest, StepsThroughTheCallAndBreaksWhereTheCounterIsRead) {
  TDebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  EXPECT_EQ(debug.Step(), kLoop);
  EXPECT_EQ(debug.Step(), kCall);
  EXPECT_EQ(debug.Step(), kTwice) << "into the call";
  EXPECT_EQ(debug.Step(), kTwice + 1);
  EXPECT_EQ(debug.Step(), kCall + 1) << "back from the return";

  ASSERT_TRUE(debug.SetBreak(kTwice)) << debug.rig.message;
  for (uint8_t pass = 1; pass <= 3; ++pass) {
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, kTwice);
    EXPECT_TRUE(reached);
    // The counter has counted once more than the subroutine, which has not yet run this pass.
    EXPECT_EQ(debug.ReadRam(0x20, 1), std::vector<uint8_t>{uint8_t(pass + 1)});
    EXPECT_EQ(debug.ReadRam(0x23, 1), std::vector<uint8_t>{pass});
    // The return address of the call is on the hardware stack.
    std::array<uint8_t, 2> level{};
    ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_READ_HSTACK>("DBG_READ_HSTACK", uint16_t(0),
                                                         uint16_t(2), level.data()))
        << debug.rig.message;
    EXPECT_EQ(level, (std::array<uint8_t, 2>{kCall + 1, 0}));
  }
  EXPECT_TRUE(debug.ClearBreak(kTwice)) << debug.rig.message;
  EXPECT_FALSE(debug.rig.Locked());
}

TEST_P(DebugExportsTest, ARamWriteSendsTheProgramDownItsOtherBranch) {
  TDebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(kOther)) << debug.rig.message;
  // Without the write the program never gets there: the host stops it from its idle callback.
  debug.WriteRam(0x21, 1);
  const auto [stop, reached] = debug.Go();
  EXPECT_EQ(stop, kOther);
  EXPECT_TRUE(reached);
  EXPECT_EQ(debug.ReadRam(0x21, 2), (std::vector<uint8_t>{1, 0}));
}

TEST_P(DebugExportsTest, TheHostStopsARunFromItsIdleCallback) {
  TDebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  // The stop comes once the simulated program has counted at least once.
  const auto counted = [&debug] {
    bool ran = false;
    debug.rig.unit.With([&ran](sim::TUnitCore& core) {
      std::string count;
      ran = core.Target() != nullptr && core.Target()->Debug().ReadRam(0x20, 1, count) &&
            count[0] != 0;
    });
    return ran;
  };
  idleStop = {.library = &debug.rig.library, .due = counted};
  const auto setIdle =
      debug.rig.library.Bind<TethraFn_DBG_SET_IDLE_CALLBACK>("DBG_SET_IDLE_CALLBACK");
  setIdle(StopFromIdle);
  const auto [stop, reached] = debug.Go();
  setIdle(nullptr);
  EXPECT_TRUE(idleStop.stopped) << idleStop.message;
  EXPECT_FALSE(reached) << "the stop request ended the run";
  EXPECT_LE(stop, kTwice + 1) << "halted inside the program";
  EXPECT_FALSE(debug.rig.Locked());
  // The program ran meanwhile, and the target is halted again: it steps on inside the program.
  EXPECT_GT(debug.ReadRam(0x20, 1)[0], 0);
  EXPECT_LE(debug.Step(), kTwice + 1);
}

TEST_P(DebugExportsTest, EepromAndProgramMemoryWhileHalted) {
  TDebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const std::array<uint8_t, 4> data = {0x11, 0x22, 0x33, 0x44};
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_WRITE_EEPROM>("DBG_WRITE_EEPROM", uint8_t(1),
                                                        uint16_t(0x10), uint16_t(4), data.data()))
      << debug.rig.message;
  std::array<uint8_t, 4> back{};
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_READ_EEPROM>("DBG_READ_EEPROM", uint8_t(1),
                                                       uint16_t(0x10), uint16_t(4), back.data()))
      << debug.rig.message;
  EXPECT_EQ(back, data);
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kEeprom, 0x12), 0x33u);
  // The call instruction read back through the programming commands (Count in words).
  std::array<uint8_t, 4> words{};
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_READ_ROM>("DBG_READ_ROM", uint8_t(0), uint32_t(kCall),
                                                    uint32_t(2), words.data()))
      << debug.rig.message;
  EXPECT_EQ(words[0] | words[1] << 8, 0x2000 | kTwice);
}

std::string streamed;
void CollectOutput(uint8_t byte) {
  streamed += char(byte);
}

TEST_P(DebugExportsTest, TheUserStreamRunsBothWays) {
  TDebugSession debug(GetParam(), kStreamSource);
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  streamed.clear();
  ASSERT_TRUE(debug.rig.library.Bind<TethraFn_DBG_SET_TARGET_OUTPUT>("DBG_SET_TARGET_OUTPUT")(
      CollectOutput));
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_SEND_TARGET_INPUT>("DBG_SEND_TARGET_INPUT", uint8_t('z')))
      << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(kStreamDone)) << debug.rig.message;
  const auto [stop, reached] = debug.Go();
  EXPECT_EQ(stop, kStreamDone);
  EXPECT_TRUE(reached);
  EXPECT_EQ(streamed, "Hi");
  EXPECT_EQ(debug.ReadRam(0x24, 1), std::vector<uint8_t>{'z'});
}

// A breakpoint where no instruction can be is refused in either break mode, and nothing of it
// stays behind: no list entry that takes the one hardware breakpoint's place, no break opcode
// planted past program memory.
TEST_P(DebugExportsTest, BreakAddressesOutsideProgramMemoryAreRefused) {
  TDebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const uint32_t idWord = debug.rig.Cell(sim::TMemory::kUserId, 0);
  const std::pair<uint32_t, const char*> outside[] = {
      {kPastProgramMemory,
       "Could not add breakpoint address: 00002000 lies outside the program memory of the target "
       "chip"},
      {0x00FFFFFF,
       "Could not add breakpoint address: 00FFFFFF lies outside the program memory of the target "
       "chip"},
  };
  for (const uint8_t mode : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(mode == 0 ? "hardware breakpoints" : "software breakpoints");
    ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_SET_BREAK_MODE>("DBG_SET_BREAK_MODE", mode))
        << debug.rig.message;
    for (const auto& [address, message] : outside) {
      EXPECT_FALSE(debug.SetBreak(address));
      EXPECT_EQ(debug.rig.message, message);
    }
    EXPECT_EQ(debug.rig.Cell(sim::TMemory::kUserId, 0), idWord) << "nothing planted there";
    ASSERT_TRUE(debug.SetBreak(kTwice)) << debug.rig.message;
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, kTwice);
    EXPECT_TRUE(reached);
    EXPECT_TRUE(debug.ClearBreak(kTwice)) << debug.rig.message;
  }
  EXPECT_FALSE(debug.rig.Locked());
}

TEST_P(DebugExportsTest, TargetsThatCannotBeDebuggedSaySo) {
  TProgrammingRig rig(GetParam(), "PIC12F675");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_FALSE(rig.Call<TethraFn_DBG_RESET>("DBG_RESET"));
  EXPECT_EQ(rig.message,
            "There is no support for debugging the current target chip. Contact VYX to add this "
            "support");
  int32_t stop = 0;
  uint8_t status = 0, reached = 0;
  EXPECT_FALSE(rig.Call<TethraFn_DBG_GO>("DBG_GO", &stop, &status, &reached));
  EXPECT_EQ(rig.message,
            "There is no support for debugging the current target chip. Contact VYX to add this "
            "support");
  uint16_t depth = 0;
  std::array<uint8_t, 4> bytes{};
  EXPECT_FALSE(rig.Call<TethraFn_DBG_READ_STACK>("DBG_READ_STACK", &depth, bytes.data()));
  EXPECT_EQ(rig.message, "The target chip does not support debugging");
  EXPECT_FALSE(rig.Locked());
}

// ---- PIC18 ----

// Byte addresses. It counts in 0x20, loads WREG with 0x5A and calls a subroutine at 0x12 that
// keeps WREG in 0x24 and counts in 0x23, and takes the branch to 0x0E (counting in 0x22) once
// 0x21 is not 0.
const char* kPic18CounterBody = R"(
        org     0
        clrf    0x20, 0
loop    incf    0x20, 1, 0
        movlw   0x5A
        rcall   twice
        movf    0x21, 0, 0
        bz      loop
        bra     other
other   incf    0x22, 1, 0
        bra     loop
twice   movwf   0x24, 0
        incf    0x23, 1, 0
        return  0
        end
)";

const std::string kPic18CounterSource = R"(
        processor 18f452
        config  OSC = HS, WDT = OFF, LVP = OFF, DEBUG = ON)" +
                                        std::string(kPic18CounterBody);

constexpr uint32_t kPic18Twice = 0x12;
constexpr uint32_t kPic18Other = 0x0E;
constexpr uint32_t kPic18AfterCall = 0x08;

struct TPic18DebugSession : TDebugSession {
  explicit TPic18DebugSession(const TBuild& build, const char* source = kPic18CounterSource.c_str(),
                              const char* chip = "PIC18F452")
      : TDebugSession(build, source, chip) {}
};

// The same program for a PIC18F45K22, whose debug logic has three hardware breakpoints.
const std::string kK22CounterSource = R"(
        processor 18f45k22
        config  FOSC = HSMP, WDTEN = OFF, LVP = OFF, DEBUG = ON)" +
                                      std::string(kPic18CounterBody);

TEST_P(DebugExportsTest, Pic18StepsThroughTheCallAndBreaksWhereTheCounterIsRead) {
  TPic18DebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const uint32_t expected[] = {0x02, 0x04, 0x06, kPic18Twice, 0x14, 0x16, kPic18AfterCall};
  for (const uint32_t address : expected)
    EXPECT_EQ(debug.Step(), address);

  ASSERT_TRUE(debug.SetBreak(kPic18Twice)) << debug.rig.message;
  for (uint8_t pass = 1; pass <= 3; ++pass) {
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, kPic18Twice);
    EXPECT_TRUE(reached);
    EXPECT_EQ(debug.ReadRam(0x20, 1), std::vector<uint8_t>{uint8_t(pass + 1)});
    EXPECT_EQ(debug.ReadRam(0x23, 1), std::vector<uint8_t>{pass});
    // WREG as the program left it, from the executive's saved copy.
    EXPECT_EQ(debug.ReadRam(0xFE8, 1), std::vector<uint8_t>{0x5A});
    // The return address of the RCALL tops the hardware stack (3 bytes a level).
    std::array<uint8_t, 3> level{};
    ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_READ_HSTACK>("DBG_READ_HSTACK", uint16_t(0),
                                                         uint16_t(3), level.data()))
        << debug.rig.message;
    EXPECT_EQ(level, (std::array<uint8_t, 3>{kPic18AfterCall, 0, 0}));
  }
  // The part has one hardware breakpoint.
  EXPECT_FALSE(debug.SetBreak(kPic18Other));
  EXPECT_EQ(debug.rig.message, "The target chip does not support more than 1 breakpoints");
  EXPECT_TRUE(debug.ClearBreak(kPic18Twice)) << debug.rig.message;
  EXPECT_FALSE(debug.rig.Locked());
}

TEST_P(DebugExportsTest, Pic18RamWriteSendsTheProgramDownItsOtherBranch) {
  TPic18DebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(kPic18Other)) << debug.rig.message;
  debug.WriteRam(0x21, 1);
  const auto [stop, reached] = debug.Go();
  EXPECT_EQ(stop, kPic18Other);
  EXPECT_TRUE(reached);
  EXPECT_EQ(debug.ReadRam(0x21, 2), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(debug.ReadRam(0x24, 1), std::vector<uint8_t>{0x5A});
}

// Breakpoints 2 and 3 live in the executive's registers: the program stops at each, and a cleared
// one no longer stops it; a fourth breakpoint is refused.
TEST_P(DebugExportsTest, Pic18ThreeHardwareBreakpointsOnAPartThatHasThem) {
  TPic18DebugSession debug(GetParam(), kK22CounterSource.c_str(), "PIC18F45K22");
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const auto setBreak = [&](uint32_t address, uint8_t number) {
    // The message buffer stands before the breakpoint number in these exports.
    TethraShortText msg{};
    const bool set = debug.rig.library.Bind<TethraFn_DBG_SET_BREAK1>("DBG_SET_BREAK1")(
                         address, msg, 255, number, uint8_t(0)) != 0;
    debug.rig.message = Text(msg);
    return set;
  };
  ASSERT_TRUE(setBreak(kPic18Twice, 1)) << debug.rig.message;
  ASSERT_TRUE(setBreak(kPic18Other, 2)) << debug.rig.message;
  ASSERT_TRUE(setBreak(0x14, 3)) << debug.rig.message;
  EXPECT_FALSE(setBreak(0x16, 1));
  EXPECT_EQ(debug.rig.message, "The target chip does not support more than 3 breakpoints");
  debug.WriteRam(0x21, 1);
  const uint32_t stops[] = {kPic18Twice, 0x14, kPic18Other};
  for (const uint32_t expected : stops) {
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, expected);
    EXPECT_TRUE(reached);
  }
  TethraShortText msg{};
  ASSERT_TRUE(debug.rig.library.Bind<TethraFn_DBG_CLEAR_BREAK1>("DBG_CLEAR_BREAK1")(
      uint32_t(0x14), msg, 255, uint8_t(3)))
      << Text(msg);
  // Round the loop to the first breakpoint, then past the cleared one to the second.
  const uint32_t after[] = {kPic18Twice, kPic18Other};
  for (const uint32_t expected : after)
    EXPECT_EQ(debug.Go().first, expected);
  EXPECT_FALSE(debug.rig.Locked());
}

// A software breakpoint replaces the instruction with 0xE0, 0x00 in its 64-byte row; the program
// stops on it, steps over it with the instruction put back for the step, and finds it again on
// the next pass; clearing it restores the instruction.
TEST_P(DebugExportsTest, Pic18SoftwareBreakpointIsPlantedSteppedOverAndLifted) {
  TPic18DebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const uint32_t low = debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice);
  const uint32_t high = debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice + 1);
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_SET_BREAK_MODE>("DBG_SET_BREAK_MODE", uint8_t(1)))
      << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(kPic18Twice)) << debug.rig.message;
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice), 0xE0u);
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice + 1), 0x00u);
  ASSERT_TRUE(debug.SetBreak(kPic18Other)) << "no limit in software mode: " << debug.rig.message;
  ASSERT_TRUE(debug.ClearBreak(kPic18Other)) << debug.rig.message;
  for (uint8_t pass = 1; pass <= 2; ++pass) {
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, kPic18Twice);
    EXPECT_TRUE(reached);
    EXPECT_EQ(debug.ReadRam(0x23, 1), std::vector<uint8_t>{uint8_t(pass - 1)});
  }
  EXPECT_EQ(debug.Step(), 0x14u) << "the planted instruction executes";
  EXPECT_EQ(debug.ReadRam(0x24, 1), std::vector<uint8_t>{0x5A});
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice), 0xE0u) << "planted again";
  ASSERT_TRUE(debug.ClearBreak(kPic18Twice)) << debug.rig.message;
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice), low);
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, kPic18Twice + 1), high);
  EXPECT_FALSE(debug.rig.Locked());
}

// The data breakpoints go into the executive's registers: breakpoint 1 at 0xFB6-0xFB8, 2 at
// 0xFB1-0xFB3, 3 at 0xFAD-0xFAF (pass count, data value, control word low byte first).
struct TDebuggedChip {
  const char* chip;
  const char* source;
  uint16_t firstOutside;  // the first data address past the chip's data memory
  const char* range;      // the chip's data memory as the messages give it
  uint32_t breakAt;       // where a breakpoint stops the program each round
};

std::string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::vector<TDebuggedChip> DebuggedChips() {
  return {{"PIC16F877A", kCounterSource, 0x200, "0x0000-0x01FF", kTwice},
          {"PIC18F452", kPic18CounterSource.c_str(), 0x1000, "0x0000-0x0FFF", kPic18Twice}};
}

// A target the executive does not hold (taken out of the debugger and running its program) is
// not run: with the stream or without, the run ends at once with the reason, instead of waiting
// for a stop that never comes; a reset into the debugger makes it runnable again.
TEST_P(DebugExportsTest, ARunOfATargetTheDebuggerDoesNotHoldEndsWithTheReason) {
  for (const TDebuggedChip& chip : DebuggedChips()) {
    SCOPED_TRACE(chip.chip);
    TDebugSession debug(GetParam(), chip.source, chip.chip);
    ASSERT_TRUE(debug.ready) << debug.rig.message;
    for (const uint8_t userStream : {uint8_t(1), uint8_t(0)}) {
      ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_HALT>("DBG_HALT")) << debug.rig.message;
      ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_RUN>("DBG_RUN")) << debug.rig.message;
      int32_t stop = 0;
      uint8_t status = 0, reached = 0;
      TethraShortText msg{};
      EXPECT_EQ(debug.rig.library.Bind<TethraFn_DBG_GO1>("DBG_GO1")(&stop, &status, &reached, msg,
                                                                    255, userStream),
                0);
      EXPECT_EQ(Text(msg),
                "Could not run the target: The target is not halted in the debugger, so it "
                "cannot be run: reset it into the debugger first")
          << int(userStream);
      EXPECT_FALSE(debug.rig.Locked());
    }
    ASSERT_TRUE(debug.Reset()) << debug.rig.message;
    ASSERT_TRUE(debug.SetBreak(chip.breakAt)) << debug.rig.message;
    EXPECT_TRUE(debug.Go().second) << "runs to the breakpoint after the reset";
  }
}

// Data memory beyond the chip's is refused before anything is sent, with the chip's range: a read
// there would answer zeros and a write would be refused by the unit for another reason.
TEST_P(DebugExportsTest, DataMemoryOutsideTheChipIsRefusedWithTheChipsRange) {
  for (const TDebuggedChip& chip : DebuggedChips()) {
    SCOPED_TRACE(chip.chip);
    TDebugSession debug(GetParam(), chip.source, chip.chip);
    ASSERT_TRUE(debug.ready) << debug.rig.message;
    const std::string outside = Hex4(chip.firstOutside);
    const std::string last = Hex4(chip.firstOutside - 1u);
    std::vector<uint8_t> bytes(2, 0xA5);
    EXPECT_FALSE(debug.rig.Call<TethraFn_DBG_READ_RAM>("DBG_READ_RAM", chip.firstOutside,
                                                       uint16_t(1), bytes.data()));
    EXPECT_EQ(debug.rig.message, "Could not read from target's RAM: Data memory address " +
                                     outside + " lies outside the chip's data memory " +
                                     chip.range);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA5, 0xA5})) << "nothing was answered";
    // A read that runs past the end.
    EXPECT_FALSE(debug.rig.Call<TethraFn_DBG_READ_RAM>(
        "DBG_READ_RAM", uint16_t(chip.firstOutside - 1), uint16_t(2), bytes.data()));
    EXPECT_EQ(debug.rig.message, "Could not read from target's RAM: Data memory addresses " + last +
                                     "-" + outside + " lie outside the chip's data memory " +
                                     chip.range);
    const uint8_t value = 1;
    debug.rig.unit.ClearTranscript();
    EXPECT_FALSE(debug.rig.Call<TethraFn_DBG_WRITE_RAM>("DBG_WRITE_RAM", chip.firstOutside,
                                                        uint16_t(1), &value));
    EXPECT_EQ(debug.rig.message, "Could not write to target's RAM: Data memory address " + outside +
                                     " lies outside the chip's data memory " + chip.range);
    constexpr uint8_t kDebugWriteRam = 0x61;
    for (const sim::TTranscriptEntry& entry : debug.rig.unit.Transcript())
      EXPECT_FALSE(entry.kind == sim::TTranscriptEntry::kFrame &&
                   entry.direction == sim::TDirection::kToUnit && entry.code == kDebugWriteRam)
          << "the write reached the unit";
    EXPECT_FALSE(debug.rig.Locked());
    // The last byte of the chip's data memory is still there to read.
    EXPECT_TRUE(debug.rig.Call<TethraFn_DBG_READ_RAM>(
        "DBG_READ_RAM", uint16_t(chip.firstOutside - 1), uint16_t(1), bytes.data()))
        << debug.rig.message;
  }
}

TEST_P(DebugExportsTest, Pic18DataBreakpointsFillTheExecutiveRegisters) {
  TPic18DebugSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  struct TCase {
    uint8_t number, accessType, passCount, value;
    uint16_t address, count;
    std::vector<uint8_t> registers;  // count, data, control low, control high
  };
  const TCase cases[] = {
      {1, 1, 3, 0x77, 0x1123, 0xFB6, {3, 0, 0x23, 0x81}},
      {2, 2, 0, 0x42, 0x0234, 0xFB1, {0, 0x42, 0x34, 0xB2}},
      {3, 4, 5, 0x99, 0x0F20, 0xFAD, {5, 0x99, 0x20, 0xFF}},
  };
  // The message buffer stands before the breakpoint number in these two exports.
  const auto setRamBreak = debug.rig.library.Bind<TethraFn_DBG_SET_RAM_BREAK>("DBG_SET_RAM_BREAK");
  const auto clearRamBreak =
      debug.rig.library.Bind<TethraFn_DBG_CLEAR_RAM_BREAK>("DBG_CLEAR_RAM_BREAK");
  for (const TCase& c : cases) {
    SCOPED_TRACE("breakpoint " + std::to_string(c.number));
    TethraShortText msg{};
    ASSERT_TRUE(setRamBreak(c.address, c.accessType, c.passCount, msg, 255, c.number, c.value))
        << Text(msg);
    EXPECT_EQ(debug.ReadRam(c.count, 4), c.registers);
    ASSERT_TRUE(clearRamBreak(c.address, msg, 255, c.number)) << Text(msg);
    EXPECT_EQ(debug.ReadRam(c.count, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
}

// ---- PIC18 pass counts and data breakpoints ----

// tests/programs/debugged_watch18.asm: it counts its rounds in 0x20, copies the count into 0x30
// (MOVFF at 0x04-0x07), reads 0x31 (0x08) and writes what it read into 0x32 (0x0A).
std::string Watch18Source(const char* processor = nullptr) {
  std::ifstream file(TETHRA_SOURCE_DIR "/tests/programs/debugged_watch18.asm");
  std::ostringstream text;
  if (processor != nullptr)
    text << "        processor " << processor << "\n";
  text << file.rdbuf();
  return text.str();
}

constexpr uint32_t kWatchRead = 0x08;
constexpr uint32_t kWatchWrite = 0x0A;
constexpr uint32_t kWatchBack = 0x0C;
constexpr uint16_t kRounds = 0x20;
constexpr uint16_t kCopy = 0x30;
constexpr uint16_t kReadByProgram = 0x31;
constexpr uint16_t kWrittenByProgram = 0x32;
// The access types of a data breakpoint.
constexpr uint8_t kWriteOfAny = 1, kWriteOfValue = 2, kReadOfAny = 3, kReadOfValue = 4;

// The idle callback that ends a run the breakpoints let go on: it stops the run once the
// simulated program has been seen with the given number of different round counts (so it has
// gone round its loop, past every access it makes, that many times at least).
struct TRoundsStop {
  THostLibrary* library = nullptr;
  sim::TSimUnit* unit = nullptr;
  size_t rounds = 0;
  std::set<uint8_t> seen;
  bool stopped = false;
  std::string message;
};
TRoundsStop roundsStop;
// Enough for a run that no breakpoint stops; and more than any run that one should stop has
// (they stop by round 5), so that a breakpoint the target misses ends its run too instead of
// leaving it to run for ever.
constexpr size_t kRoundsRunFree = 4;
constexpr size_t kRoundsTooMany = 8;

void StopAfterRounds() {
  if (roundsStop.stopped)
    return;
  roundsStop.unit->With([](sim::TUnitCore& core) {
    std::string count;
    if (core.Target() != nullptr && core.Target()->Debug().ReadRam(kRounds, 1, count))
      roundsStop.seen.insert(uint8_t(count[0]));
  });
  if (roundsStop.seen.size() < roundsStop.rounds)
    return;
  TethraShortText msg{};
  roundsStop.stopped = roundsStop.library->Bind<TethraFn_DBG_STOP>("DBG_STOP")(msg, 255) != 0;
  roundsStop.message = Text(msg);
}

struct TWatchSession : TDebugSession {
  explicit TWatchSession(const TBuild& build, const char* chip = "PIC18F452",
                         const char* processor = nullptr)
      : TDebugSession(build, Watch18Source(processor).c_str(), chip) {}

  // The message buffer stands before the breakpoint number in these exports.
  bool SetBreak1(uint32_t address, uint8_t number, uint8_t passCount) {
    TethraShortText msg{};
    const bool set = rig.library.Bind<TethraFn_DBG_SET_BREAK1>("DBG_SET_BREAK1")(
                         address, msg, 255, number, passCount) != 0;
    rig.message = Text(msg);
    return set;
  }
  bool SetRamBreak(uint16_t address, uint8_t accessType, uint8_t passCount, uint8_t number,
                   uint8_t value) {
    TethraShortText msg{};
    const bool set = rig.library.Bind<TethraFn_DBG_SET_RAM_BREAK>("DBG_SET_RAM_BREAK")(
                         address, accessType, passCount, msg, 255, number, value) != 0;
    rig.message = Text(msg);
    return set;
  }
  bool ClearRamBreak(uint16_t address, uint8_t number) {
    TethraShortText msg{};
    const bool cleared = rig.library.Bind<TethraFn_DBG_CLEAR_RAM_BREAK>("DBG_CLEAR_RAM_BREAK")(
                             address, msg, 255, number) != 0;
    rig.message = Text(msg);
    return cleared;
  }
  uint8_t Ram(uint16_t address) { return ReadRam(address, 1).at(0); }
  // Runs to the stop, or until the host has seen the program go round its loop with the given
  // number of different counts and stops it.
  std::pair<uint32_t, bool> GoFor(size_t rounds) {
    roundsStop = {.library = &rig.library, .unit = &rig.unit, .rounds = rounds};
    const auto setIdle = rig.library.Bind<TethraFn_DBG_SET_IDLE_CALLBACK>("DBG_SET_IDLE_CALLBACK");
    setIdle(StopAfterRounds);
    const std::pair<uint32_t, bool> result = Go();
    setIdle(nullptr);
    return result;
  }
  std::pair<uint32_t, bool> GoToBreak() { return GoFor(kRoundsTooMany); }
};

// A breakpoint with pass count N lets the program pass N times and stops it on its arrival N + 1;
// the count is then used up, so the next run stops at the next arrival.
TEST_P(DebugExportsTest, Pic18PassCountLetsTheProgramPassBeforeTheBreakpointStopsIt) {
  TWatchSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  for (const uint8_t passes : {uint8_t(0), uint8_t(1), uint8_t(4)}) {
    SCOPED_TRACE("pass count " + std::to_string(passes));
    ASSERT_TRUE(debug.Reset()) << debug.rig.message;
    ASSERT_TRUE(debug.SetBreak1(kWatchRead, 1, passes)) << debug.rig.message;
    const auto [stop, reached] = debug.GoToBreak();
    EXPECT_EQ(stop, kWatchRead);
    EXPECT_TRUE(reached);
    EXPECT_EQ(debug.Ram(kRounds), passes + 1) << "the round the breakpoint stopped";
    EXPECT_EQ(debug.Ram(0xFB6), 0) << "the count is used up";
    EXPECT_EQ(debug.GoToBreak(), std::make_pair(kWatchRead, true));
    EXPECT_EQ(debug.Ram(kRounds), passes + 2) << "stops at the next arrival";
    ASSERT_TRUE(debug.ClearBreak(kWatchRead)) << debug.rig.message;
  }
  EXPECT_FALSE(debug.rig.Locked());
}

// A data breakpoint stops the program right after the instruction that made the access it
// watches: the PC is the next instruction and the RAM shows the access done.
TEST_P(DebugExportsTest, Pic18DataBreakpointStopsRightAfterTheWatchedAccess) {
  TWatchSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  struct TCase {
    const char* what;
    uint16_t address;
    uint8_t accessType, passCount, value;
    uint8_t programReads;  // put into 0x31 before the run
    uint32_t stop;
    uint8_t round;
  };
  const TCase cases[] = {
      {"a write", kCopy, kWriteOfAny, 0, 0, 0, kWatchRead, 1},
      {"a write of the value", kCopy, kWriteOfValue, 0, 3, 0, kWatchRead, 3},
      {"a write, passed twice", kCopy, kWriteOfAny, 2, 0, 0, kWatchRead, 3},
      {"a read", kReadByProgram, kReadOfAny, 0, 0, 0, kWatchWrite, 1},
      {"a read of the value", kReadByProgram, kReadOfValue, 0, 0x5A, 0x5A, kWatchWrite, 1},
      {"a write of the value read", kWrittenByProgram, kWriteOfValue, 1, 0x77, 0x77, kWatchBack, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(debug.Reset()) << debug.rig.message;
    debug.WriteRam(kReadByProgram, c.programReads);
    ASSERT_TRUE(debug.SetRamBreak(c.address, c.accessType, c.passCount, 1, c.value))
        << debug.rig.message;
    const auto [stop, reached] = debug.GoToBreak();
    EXPECT_EQ(stop, c.stop);
    EXPECT_TRUE(reached);
    EXPECT_EQ(debug.Ram(kRounds), c.round);
    EXPECT_EQ(debug.Ram(kCopy), c.round) << "the copy of this round is made";
    if (c.stop == kWatchBack) {
      EXPECT_EQ(debug.Ram(kWrittenByProgram), c.value);
    }
    ASSERT_TRUE(debug.ClearRamBreak(c.address, 1)) << debug.rig.message;
  }
  EXPECT_FALSE(debug.rig.Locked());
}

// Data breakpoints that watch what the program never does let it run: the host ends the run.
TEST_P(DebugExportsTest, Pic18DataBreakpointThatDoesNotMatchLetsTheProgramRun) {
  TWatchSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  struct TCase {
    const char* what;
    uint16_t address;
    uint8_t accessType, value;
  };
  const TCase cases[] = {
      {"writes of a register only read", kReadByProgram, kWriteOfAny, 0},
      {"reads of a register only written", kCopy, kReadOfAny, 0},
      {"a value never written", kWrittenByProgram, kWriteOfValue, 0x55},
      {"a value never read", kReadByProgram, kReadOfValue, 0x55},
      {"an address never reached", 0x40, kWriteOfAny, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(debug.Reset()) << debug.rig.message;
    ASSERT_TRUE(debug.SetRamBreak(c.address, c.accessType, 0, 1, c.value)) << debug.rig.message;
    const auto [stop, reached] = debug.GoFor(kRoundsRunFree);
    EXPECT_TRUE(roundsStop.stopped) << roundsStop.message;
    EXPECT_FALSE(reached) << "the host's stop ended the run, not the breakpoint";
    EXPECT_LE(stop, kWatchBack) << "halted inside the program";
    ASSERT_TRUE(debug.ClearRamBreak(c.address, 1)) << debug.rig.message;
  }
  EXPECT_FALSE(debug.rig.Locked());
}

// On a part with three hardware breakpoints, breakpoints 2 and 3 watch data too, each with its
// own pass count, beside a code breakpoint 1 that has one of its own.
TEST_P(DebugExportsTest, Pic18DataBreakpointsTwoAndThreeBesideACodeBreakpoint) {
  TWatchSession debug(GetParam(), "PIC18F45K22", "18f45k22");
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak1(kWatchBack, 1, 3)) << debug.rig.message;
  ASSERT_TRUE(debug.SetRamBreak(kCopy, kWriteOfValue, 0, 2, 2)) << debug.rig.message;
  ASSERT_TRUE(debug.SetRamBreak(kReadByProgram, kReadOfAny, 2, 3, 0)) << debug.rig.message;
  struct TStop {
    uint32_t pc;
    uint8_t round;
  };
  const TStop stops[] = {
      {kWatchRead, 2},   // breakpoint 2: 2 written into the copy
      {kWatchWrite, 3},  // breakpoint 3: the third read (two passed)
      {kWatchWrite, 4},  // breakpoint 3, used up: every read
      {kWatchBack, 4},   // breakpoint 1: the fourth arrival (three passed)
  };
  for (const TStop& expected : stops) {
    const auto [stop, reached] = debug.GoToBreak();
    EXPECT_EQ(stop, expected.pc);
    EXPECT_TRUE(reached);
    EXPECT_EQ(debug.Ram(kRounds), expected.round);
  }
  // Cleared, breakpoint 3 no longer stops the program: round the loop to breakpoint 1.
  ASSERT_TRUE(debug.ClearRamBreak(kReadByProgram, 3)) << debug.rig.message;
  const auto [stop, reached] = debug.GoToBreak();
  EXPECT_EQ(stop, kWatchBack);
  EXPECT_EQ(debug.Ram(kRounds), 5);
  EXPECT_FALSE(debug.rig.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, DebugExportsTest, ::testing::ValuesIn(AllBuilds()));

}  // namespace
}  // namespace tethra::test
