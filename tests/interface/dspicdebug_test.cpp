// Debugging 16-bit targets through both libraries against simulated units whose 16-bit core runs
// the program: a dsPIC30F4011 and a PIC24FJ64GA002 (the PIC24FJ in the library's J-series mode,
// its configuration in the last program words). The program is built with the test support's
// instruction encoder and written as a HEX file of four bytes per instruction word; the library
// downloads it with the debug executive, resets into the debugger, steps through a call, stops at
// a breakpoint where the counters the program increments are read, writes a counter, reads W0
// (through the executive's saved copy) and W1, and is stopped by the host while it runs free;
// software breakpoints, a program's character stream both ways, an instruction the simulated core
// does not execute, and the data breakpoints the family does not have.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "tests/interface/programmingrig.h"
#include "tests/support/dspicencoder.h"

namespace tethra::test {
namespace {

namespace enc = dspic;

// Above the stack, which starts at the beginning of RAM (0x0800).
constexpr uint16_t kCounter = 0x0900;
constexpr uint16_t kCalls = 0x0902;
constexpr uint16_t kStart = 0x00AB;

// The counter program: from the reset vector to 0x100, W0 := 0xAB, counter := W0, W1 := 0x1234;
// then for ever: count, call the subroutine (which counts its calls), and branch back.
struct TCounterProgram {
  TCounterProgram() {
    enc::TProgram program(0);
    program.Put(enc::Goto(0x0100));
    program.Org(0x0100);
    program.Put(enc::MovLiteral(kStart, 0));
    program.Put(enc::MovToFile(0, kCounter));
    program.Put(enc::MovLiteral(0x1234, 1));
    loop = program.Put(enc::IncFile(kCounter));
    call = program.Put(enc::Call(kSubroutine));
    afterCall = program.Put(enc::Bra(program.Here(), loop));
    program.Org(kSubroutine);
    program.Put(enc::IncFile(kCalls));
    program.Put(enc::Return());
    words = program.Words();
  }
  static constexpr uint32_t kSubroutine = 0x0120;
  uint32_t loop = 0;
  uint32_t call = 0;
  uint32_t afterCall = 0;
  WordMap words;
};

struct TPart {
  const char* name;
  WordMap config;  // with the debugger on
  bool jSeries;
  friend void PrintTo(const TPart& part, std::ostream* out) { *out << part.name; }
};

// dsPIC30F4011: FOSC, FWDT, FBORPOR, two unused words, FGS without code protection, FICD with
// DEBUG (bit 15) on. PIC24FJ64GA002: CONFIG2 and CONFIG1 (DEBUG, bit 11, on) in the last two
// program words.
const TPart kParts[] = {
    {"DSPIC30F4011",
     {{0xF80000, 0xC100},
      {0xF80002, 0x003F},
      {0xF80004, 0x87B3},
      {0xF80006, 0x0000},
      {0xF80008, 0x0000},
      {0xF8000A, 0x0003},
      {0xF8000C, 0x0003}},
     false},
    {"PIC24FJ64GA002", {{2 * 22016 - 4, 0x00F9FE}, {2 * 22016 - 2, 0x00377F}}, true},
};

using TParam = std::tuple<TBuild, TPart>;

class DspicDebugTest : public ::testing::TestWithParam<TParam> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

struct TDspicSession {
  // patch: program words that replace the counter program's.
  explicit TDspicSession(const TParam& param, const WordMap& patch = {})
      : part(std::get<1>(param)), rig(std::get<0>(param), part.name) {
    if (!rig.connected)
      return;
    if (part.jSeries && !rig.Call<TethraFn_DBG_SET18FJCHIP>("DBG_SET18FJCHIP", uint8_t(1)))
      return;
    WordMap words = program.words;
    for (const auto& [address, word] : patch)
      words[address] = word;
    words.insert(part.config.begin(), part.config.end());
    const std::string hex = dir.File("counter.hex");
    WriteTextFile(hex, WideHexText(words));
    ready = rig.Download(hex, nullptr, 1) && rig.Call<TethraFn_DBG_RESET>("DBG_RESET");
  }
  uint32_t Step() {
    int32_t stop = 0;
    uint16_t status = 0;
    EXPECT_TRUE(rig.Call<TethraFn_DBG_STEP2>("DBG_STEP2", &stop, &status, uint8_t(0)))
        << rig.message;
    EXPECT_EQ(status, 1) << "the executive's halt state";
    return uint32_t(stop);
  }
  // DBG_GO2 with the user stream on: the stop and whether a break ended the run.
  std::pair<uint32_t, bool> Go() {
    int32_t stop = 0;
    uint16_t status = 0;
    uint8_t reached = 0;
    TethraShortText msg{};
    const auto go = rig.library.Bind<TethraFn_DBG_GO2>("DBG_GO2");
    EXPECT_NE(go(&stop, &status, &reached, msg, 255, uint8_t(1)), 0) << Text(msg);
    rig.message = Text(msg);
    if (reached != 0) {
      EXPECT_EQ(status, 1) << "the executive's halt state";
    }
    return {uint32_t(stop), reached != 0};
  }
  bool SetBreak(uint32_t address) {
    return rig.Call<TethraFn_DBG_SET_BREAK>("DBG_SET_BREAK", address);
  }
  bool ClearBreak(uint32_t address) {
    return rig.Call<TethraFn_DBG_CLEAR_BREAK>("DBG_CLEAR_BREAK", address);
  }
  // The 16-bit word at a data address.
  uint16_t ReadWord(uint16_t address) {
    std::vector<uint8_t> bytes(2, 0xA5);
    EXPECT_TRUE(rig.Call<TethraFn_DBG_READ_RAM>("DBG_READ_RAM", address, uint16_t(2), bytes.data()))
        << rig.message;
    return uint16_t(bytes[0] | bytes[1] << 8);
  }
  void WriteWord(uint16_t address, uint16_t value) {
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    EXPECT_TRUE(rig.Call<TethraFn_DBG_WRITE_RAM>("DBG_WRITE_RAM", address, uint16_t(2), bytes))
        << rig.message;
  }

  TPart part;
  TTempDir dir;
  TCounterProgram program;
  TProgrammingRig rig;
  bool ready = false;
};

TEST_P(DspicDebugTest, StepsThroughTheCallAndBreaksWhereTheCountersAreRead) {
  TDspicSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const TCounterProgram& program = debug.program;
  // From the reset vector: the GOTO, the three moves, the count, into the call and back.
  const uint32_t steps[] = {0x0100,
                            0x0102,
                            0x0104,
                            program.loop,
                            program.call,
                            program.kSubroutine,
                            program.kSubroutine + 2,
                            program.afterCall,
                            program.loop};
  for (const uint32_t expected : steps)
    EXPECT_EQ(debug.Step(), expected);
  EXPECT_EQ(debug.ReadWord(kCounter), kStart + 1);
  EXPECT_EQ(debug.ReadWord(kCalls), 1);
  EXPECT_EQ(debug.ReadWord(0x0000), kStart) << "W0, from the executive's copy";
  EXPECT_EQ(debug.ReadWord(0x0002), 0x1234) << "W1";

  ASSERT_TRUE(debug.SetBreak(program.kSubroutine)) << debug.rig.message;
  for (uint16_t pass = 1; pass <= 3; ++pass) {
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, program.kSubroutine);
    EXPECT_TRUE(reached);
    // The loop has counted once more than the subroutine, which has not yet run this pass.
    EXPECT_EQ(debug.ReadWord(kCounter), kStart + 1 + pass);
    EXPECT_EQ(debug.ReadWord(kCalls), pass);
  }
  EXPECT_TRUE(debug.ClearBreak(program.kSubroutine)) << debug.rig.message;
  EXPECT_FALSE(debug.rig.Locked());
}

TEST_P(DspicDebugTest, ARamWriteIsWhatTheProgramCountsOn) {
  TDspicSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(debug.program.call)) << debug.rig.message;
  auto [stop, reached] = debug.Go();
  EXPECT_EQ(stop, debug.program.call);
  EXPECT_EQ(debug.ReadWord(kCounter), kStart + 1);
  debug.WriteWord(kCounter, 0x7102);
  EXPECT_EQ(debug.ReadWord(kCounter), 0x7102);
  // The registers are read in whole words: a byte at an odd address comes from its word.
  std::array<uint8_t, 3> bytes{};
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_READ_RAM>("DBG_READ_RAM", uint16_t(kCounter + 1),
                                                    uint16_t(3), bytes.data()))
      << debug.rig.message;
  EXPECT_EQ(bytes, (std::array<uint8_t, 3>{0x71, 0, 0})) << "counter high byte, calls";
  std::tie(stop, reached) = debug.Go();
  EXPECT_EQ(stop, debug.program.call);
  EXPECT_TRUE(reached);
  EXPECT_EQ(debug.ReadWord(kCounter), 0x7103) << "counted on from the written value";
  EXPECT_EQ(debug.ReadWord(kCalls), 1);
}

// In software mode the BREAK instruction word goes over the instruction; a run from it executes
// the instruction it replaced, and clearing the breakpoint puts the instruction back.
TEST_P(DspicDebugTest, SoftwareBreakpointIsPlantedSteppedOverAndLifted) {
  TDspicSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const size_t cell = debug.program.kSubroutine / 2;
  const uint32_t instruction = debug.rig.Cell(sim::TMemory::kProgram, cell);
  EXPECT_EQ(instruction, enc::IncFile(kCalls));
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_SET_BREAK_MODE>("DBG_SET_BREAK_MODE", uint8_t(1)))
      << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(debug.program.kSubroutine)) << debug.rig.message;
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, cell), 0xDA4000u);
  for (uint16_t pass = 1; pass <= 2; ++pass) {
    const auto [stop, reached] = debug.Go();
    EXPECT_EQ(stop, debug.program.kSubroutine);
    EXPECT_TRUE(reached);
    EXPECT_EQ(debug.ReadWord(kCalls), pass - 1) << "stopped before the planted instruction";
  }
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, cell), 0xDA4000u) << "planted again";
  ASSERT_TRUE(debug.ClearBreak(debug.program.kSubroutine)) << debug.rig.message;
  EXPECT_EQ(debug.rig.Cell(sim::TMemory::kProgram, cell), instruction);
  EXPECT_FALSE(debug.rig.Locked());
}

std::string streamed;
void CollectOutput(uint8_t byte) {
  streamed += char(byte);
}

// The program at 0x0200 (the reset vector jumps there) talks to the host through the executive's
// mailbox: it sends "Hi", asks for a byte, keeps it in the counter and stays at its end.
struct TStreamProgram {
  static constexpr uint16_t kData = 0x0BF6;
  static constexpr uint16_t kOperation = 0x0BF8;
  TStreamProgram() {
    enc::TProgram program(0);
    program.Put(enc::Goto(0x0200));
    program.Org(0x0200);
    const auto request = [&](uint16_t operation, unsigned bit) {
      program.Put(enc::MovLiteral(operation, 2));
      program.Put(enc::MovToFile(2, kOperation));
      const uint32_t wait = program.Put(enc::Btsc(kOperation, bit));
      program.Put(enc::Bra(program.Here(), wait));
    };
    for (const char c : {'H', 'i'}) {
      program.Put(enc::MovLiteral(uint16_t(c), 2));
      program.Put(enc::MovToFile(2, kData));
      request(4, 2);
    }
    request(1, 0);
    program.Put(enc::MovFromFile(kData, 3));
    program.Put(enc::MovToFile(3, kCounter));
    done = program.Put(enc::Bra(program.Here(), program.Here()));
    words = program.Words();
  }
  uint32_t done = 0;
  WordMap words;
};

TEST_P(DspicDebugTest, TheUserStreamRunsBothWays) {
  const TStreamProgram program;
  TDspicSession debug(GetParam(), program.words);
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  streamed.clear();
  ASSERT_TRUE(debug.rig.library.Bind<TethraFn_DBG_SET_TARGET_OUTPUT>("DBG_SET_TARGET_OUTPUT")(
      CollectOutput));
  ASSERT_TRUE(debug.rig.Call<TethraFn_DBG_SEND_TARGET_INPUT>("DBG_SEND_TARGET_INPUT", uint8_t('z')))
      << debug.rig.message;
  ASSERT_TRUE(debug.SetBreak(program.done)) << debug.rig.message;
  const auto [stop, reached] = debug.Go();
  EXPECT_EQ(stop, program.done);
  EXPECT_TRUE(reached);
  EXPECT_EQ(streamed, "Hi");
  EXPECT_EQ(debug.ReadWord(kCounter), 'z');
}

TEST_P(DspicDebugTest, TheHostStopsARunningProgram) {
  TDspicSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  // The stop comes once the simulated program has gone round its loop more than once.
  const auto looped = [&debug] {
    int loops = 0;
    debug.rig.unit.With([&loops](sim::TUnitCore& core) {
      std::string word;
      if (core.Target() != nullptr && core.Target()->Debug().ReadRam(kCounter, 2, word))
        loops = (uint8_t(word[0]) | uint8_t(word[1]) << 8) - kStart;
    });
    return loops > 1;
  };
  idleStop = {.library = &debug.rig.library, .due = looped};
  const auto setIdle =
      debug.rig.library.Bind<TethraFn_DBG_SET_IDLE_CALLBACK>("DBG_SET_IDLE_CALLBACK");
  setIdle(StopFromIdle);
  const auto [stop, reached] = debug.Go();
  setIdle(nullptr);
  EXPECT_TRUE(idleStop.stopped) << idleStop.message;
  EXPECT_FALSE(reached) << "the stop request ended the run";
  EXPECT_GE(stop, debug.program.loop) << "halted inside the loop";
  EXPECT_LE(stop, debug.program.kSubroutine + 2);
  EXPECT_FALSE(debug.rig.Locked());
  // The program ran meanwhile; halted again, it steps on inside the loop.
  const int loops = debug.ReadWord(kCounter) - kStart;
  const int calls = debug.ReadWord(kCalls);
  EXPECT_GT(loops, 1);
  EXPECT_TRUE(loops == calls || loops == calls + 1) << loops << " loops, " << calls << " calls";
  const uint32_t next = debug.Step();
  EXPECT_GE(next, debug.program.loop);
  EXPECT_LE(next, debug.program.kSubroutine + 2);
}

// An instruction the simulated core does not execute (MUL.UU here, in place of the subroutine's
// count) halts it where it stands, which the executive reports as the stop.
TEST_P(DspicDebugTest, AnInstructionTheCoreCannotExecuteStopsTheRun) {
  constexpr uint32_t kMulUu = 0xB80202;
  TDspicSession debug(GetParam(), {{TCounterProgram::kSubroutine, kMulUu}});
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  const auto [stop, reached] = debug.Go();
  EXPECT_EQ(stop, TCounterProgram::kSubroutine);
  EXPECT_TRUE(reached);
  EXPECT_EQ(debug.ReadWord(kCounter), kStart + 1);
  EXPECT_EQ(debug.ReadWord(kCalls), 0);
  EXPECT_EQ(debug.Step(), TCounterProgram::kSubroutine) << "it stays on it";
}

TEST_P(DspicDebugTest, DataBreakpointsAreRefused) {
  TDspicSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  TethraShortText msg{};
  const auto setRamBreak = debug.rig.library.Bind<TethraFn_DBG_SET_RAM_BREAK>("DBG_SET_RAM_BREAK");
  EXPECT_EQ(setRamBreak(kCounter, 1, 0, msg, 255, 1, 0), 0);
  EXPECT_EQ(Text(msg), "The target chip does not support data breakpoints");
  EXPECT_FALSE(debug.SetBreak(0x0101)) << "instruction words start at even addresses";
  EXPECT_FALSE(debug.rig.Locked());
}

// Data memory past what the chip's map names is refused with its range, for reads and writes.
TEST_P(DspicDebugTest, DataMemoryOutsideTheChipIsRefusedWithItsRange) {
  TDspicSession debug(GetParam());
  ASSERT_TRUE(debug.ready) << debug.rig.message;
  constexpr uint16_t kFarAbove = 0xF000;
  std::vector<uint8_t> bytes(2, 0xA5);
  EXPECT_FALSE(
      debug.rig.Call<TethraFn_DBG_READ_RAM>("DBG_READ_RAM", kFarAbove, uint16_t(2), bytes.data()));
  EXPECT_TRUE(debug.rig.message.starts_with(
      "Could not read from target's RAM: Data memory addresses 0xF000-0xF001 lie outside the "
      "chip's data memory 0x0000-0x"))
      << debug.rig.message;
  EXPECT_FALSE(debug.rig.Call<TethraFn_DBG_WRITE_RAM>("DBG_WRITE_RAM", kFarAbove, uint16_t(2),
                                                      bytes.data()));
  EXPECT_TRUE(
      debug.rig.message.starts_with("Could not write to target's RAM: Data memory "
                                    "addresses 0xF000-0xF001 lie outside"))
      << debug.rig.message;
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA5, 0xA5}));
  EXPECT_EQ(debug.ReadWord(kCounter), debug.ReadWord(kCounter)) << "memory inside still reads";
  EXPECT_FALSE(debug.rig.Locked());
}

std::string ParamName(const ::testing::TestParamInfo<TParam>& info) {
  return std::string(std::get<0>(info.param).Name()) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Parts, DspicDebugTest,
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(kParts)),
                         ParamName);

}  // namespace
}  // namespace tethra::test
