// Simulated PIC16 targets that run their program under the debug executive, driven through the
// unit's debugger commands over a real socket: reset into the debugger (only with the executive,
// the debug vector and the DEBUG bit in place), single steps through a call and its return,
// hardware and software breakpoints, halts, RAM reads and writes that change what the program
// does, the user stream and byte stack through the executive's mailbox, and a clock that
// follows OSCCAL. The programs are gpasm sources in tests/programs, the ones the driver's debugging
// tests run.
#include <gtest/gtest.h>

#include "sim/core/pic14executive.h"
#include "sim/core/simunit.h"
#include "simhost.h"
#include "tests/support/testsupport.h"

namespace tethra::simtest {
namespace {

using sim::TChipDefinition;
using sim::TMemory;

constexpr uint8_t kStatusReply = 0xD0;
constexpr uint8_t kHalted = 0;
constexpr uint8_t kRunning = 1;
constexpr uint32_t kStillRunning = 0xFFFFFF;
constexpr uint32_t kExecutiveAddress = 0x1F00;
// Stand-in executive words: the chip checks that program memory holds the record's code.
const std::vector<uint32_t> kExecutiveCode = {0x00F0, 0x0E03, 0x1703, 0x1683};
constexpr uint32_t kDebugBit = 0x0800;     // DEBUG: on when 0
constexpr uint32_t kDebugVector = 0x2F00;  // GOTO 0x1F00 as the debugger writes it

std::string Address24(uint32_t a) {
  return Bytes({int(a & 0xFF), int((a >> 8) & 0xFF), int(a >> 16)});
}
std::string Address16(uint32_t a) {
  return Bytes({int(a & 0xFF), int((a >> 8) & 0xFF)});
}

TChipDefinition Debuggable(const std::string& name, uint32_t executiveAddress) {
  TChipDefinition chip = *sim::FindBuiltInChip(name);
  chip.executive = sim::TDebugExecutive{.address = executiveAddress,
                                        .code = kExecutiveCode,
                                        .debugMask = kDebugBit,
                                        .debugOff = kDebugBit};
  return chip;
}

// What the executive reports: run state and PC.
struct TStatus {
  uint8_t state = 0xFF;
  uint32_t pc = 0;
  bool operator==(const TStatus&) const = default;
};
void PrintTo(const TStatus& s, std::ostream* out) {
  *out << "state " << int(s.state) << " pc 0x" << std::hex << s.pc;
}

struct TPlanted {
  bool executive = true;
  bool vector = true;
  bool debugBit = true;
};

class DebugRig {
 public:
  explicit DebugRig(const TChipDefinition& chip)
      : unit_({.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chip = chip}),
        host_(unit_.Url()) {}

  sim::TSimUnit& Unit() { return unit_; }
  TSimHost& Host() { return host_; }

  // Assembles tests/programs/NAME.asm and puts it into program memory.
  void Load(const std::string& name) {
    const std::string source = std::string(TETHRA_SOURCE_DIR) + "/tests/programs/" + name;
    ASSERT_TRUE(test::RunIn(folder_.Path(), {"gpasm", "-q", "-o", name + ".hex", source + ".asm"}));
    std::map<uint32_t, uint32_t> words;
    for (const auto& [address, byte] : test::ReadHexFile(folder_.File(name + ".hex")))
      words[address / 2] |= uint32_t(byte) << (8 * (address % 2));
    for (const auto& [word, value] : words)
      if (word < unit_.CellCount(TMemory::kProgram))
        unit_.WriteCells(TMemory::kProgram, word, {value});
  }

  // What a debug download leaves in the chip.
  void Plant(const TPlanted& planted, uint32_t executiveAddress = kExecutiveAddress) {
    std::vector<uint32_t> code = kExecutiveCode;
    if (!planted.executive)
      code.back() ^= 1;  // one word off
    unit_.WriteCells(TMemory::kProgram, executiveAddress, code);
    if (planted.vector)
      unit_.WriteCells(TMemory::kDebugVector, 0, {0x2800 | (executiveAddress & 0xFFF)});
    const uint32_t config = unit_.ReadCells(TMemory::kConfig, 0, 1)[0];
    unit_.WriteCells(TMemory::kConfig, 0, {planted.debugBit ? config & ~kDebugBit : config});
  }

  TStatus Command(uint8_t code, std::string_view payload = {}) {
    const std::optional<TPacket> reply = host_.Exchange(code, payload);
    if (!reply || reply->code != kStatusReply || reply->payload.size() != 4)
      return {};
    return StatusOf(reply->payload);
  }
  static TStatus StatusOf(const std::string& p) {
    return {uint8_t(p[0]),
            uint32_t(uint8_t(p[1])) | uint32_t(uint8_t(p[2])) << 8 | uint32_t(uint8_t(p[3])) << 16};
  }
  TStatus Reset() { return Command(0x52, Bytes({0})); }
  TStatus Halt() { return Command(0x53); }
  TStatus Step() { return Command(0x55); }
  TStatus Check() { return Command(0x56); }
  TStatus Continue(uint32_t breakAddress) {
    return Command(0x54, Address24(breakAddress) + char(0));
  }
  // With the user stream on the unit only acknowledges: the program has the link.
  void ContinueStreaming(uint32_t breakAddress) {
    host_.Send(Frame(0x54, Address24(breakAddress) + char(1)));
    EXPECT_EQ(host_.Read(1), Bytes({0x06}));
  }
  bool WaitHalted() {
    return unit_.WaitUntil(
        [](const sim::TUnitCore& core) { return core.Target()->Debug().Halted(); }, kTimeoutMs);
  }
  // Runs to the breakpoint and reports where the target stopped.
  TStatus RunTo(uint32_t breakAddress) {
    Continue(breakAddress);
    EXPECT_TRUE(WaitHalted());
    return Check();
  }
  std::string ReadRam(uint32_t address, uint8_t count) {
    const std::optional<TPacket> reply = host_.Exchange(0x60, Address16(address) + char(count));
    if (!reply || reply->code != 0xE0)
      return "<refused>";
    return reply->payload.substr(2);
  }
  uint8_t WriteRam(uint32_t address, std::string_view data) {
    const std::optional<TPacket> reply =
        host_.Exchange(0x61, Address16(address) + std::string(data));
    return reply ? reply->code : 0;
  }
  uint8_t WriteRom(uint32_t address, std::string_view data) {
    const std::optional<TPacket> reply =
        host_.Exchange(0x64, Address24(address) + std::string(data));
    return reply ? reply->code : 0;
  }
  // The executive's count of target clocks against the unit's own (lower: a faster target).
  int SpeedCount() {
    const std::optional<TPacket> reply = host_.Exchange(0x66);
    if (!reply || reply->code != 0x97 || reply->payload.size() != 2)
      return -1;
    return uint8_t(reply->payload[0]) | uint8_t(reply->payload[1]) << 8;
  }
  uint8_t TargetRegister(uint16_t address) {
    uint8_t value = 0;
    unit_.With([&](sim::TUnitCore& core) { value = core.Target()->Debug().Cpu()->Peek(address); });
    return value;
  }

 private:
  test::TTempDir folder_;
  sim::TSimUnit unit_;
  TSimHost host_;
};

// ---- reset into the debugger ----

struct TEntryCase {
  const char* name;
  TPlanted planted;
  bool halts;
};

class DebugEntry : public ::testing::TestWithParam<TEntryCase> {};

TEST_P(DebugEntry, HaltsOnlyWithExecutiveVectorAndDebugBitElseTheProgramRuns) {
  const TEntryCase& c = GetParam();
  DebugRig rig(Debuggable("PIC16F877A", kExecutiveAddress));
  rig.Load("debugged_counter");
  rig.Plant(c.planted);
  if (c.halts) {
    EXPECT_EQ(rig.Reset(), (TStatus{kHalted, 0}));
    EXPECT_EQ(rig.ReadRam(sim::pic14exec::kHaltState, 1), Bytes({1}));
    return;
  }
  EXPECT_EQ(rig.Reset(), (TStatus{kRunning, kStillRunning})) << "the host sees no halt";
  // The chip runs the program as after any reset, and the unit cannot stop it.
  EXPECT_TRUE(rig.Unit().WaitUntil(
      [](const sim::TUnitCore& core) { return core.Target()->Debug().Cpu()->Peek(0x20) > 3; },
      kTimeoutMs));
  EXPECT_EQ(rig.Halt(), TStatus{}) << "refused";
  EXPECT_EQ(rig.ReadRam(0x20, 1), "<refused>");
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugEntry,
                         ::testing::Values(TEntryCase{"everything_in_place", {}, true},
                                           TEntryCase{
                                               "executive_missing", {.executive = false}, false},
                                           TEntryCase{"no_debug_vector", {.vector = false}, false},
                                           TEntryCase{"debug_bit_off", {.debugBit = false}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebugEntryRefused, PartWithoutDebugSupportRunsItsProgram) {
  DebugRig rig(*sim::FindBuiltInChip("PIC16F877A"));
  rig.Load("debugged_counter");
  EXPECT_EQ(rig.Reset(), (TStatus{kRunning, kStillRunning}));
}

// ---- running, stepping, halting ----

class DebugSession : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Load("debugged_counter");
    rig.Plant({});
    ASSERT_EQ(rig.Reset(), (TStatus{kHalted, 0}));
  }
  DebugRig rig{Debuggable("PIC16F877A", kExecutiveAddress)};
};

TEST_F(DebugSession, StepsThroughACallAndItsReturn) {
  const std::vector<uint32_t> path = {1, 2, 8, 9, 3, 4, 5, 1, 2};
  for (uint32_t pc : path)
    EXPECT_EQ(rig.Step(), (TStatus{kHalted, pc}));
  EXPECT_EQ(rig.ReadRam(0x20, 1), Bytes({2})) << "counted twice";
  EXPECT_EQ(rig.ReadRam(0x23, 1), Bytes({1}));
  // The call's return address is on the stack while the subroutine runs.
  rig.Step();
  const std::optional<TPacket> stack = rig.Host().Exchange(0x67, Address16(0) + char(2));
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->payload.substr(3), Bytes({0x03, 0x00}));
}

TEST_F(DebugSession, HardwareBreakpointStopsBeforeItsAddress) {
  EXPECT_EQ(rig.RunTo(0x0008), (TStatus{kHalted, 0x0008}));
  EXPECT_EQ(rig.ReadRam(0x20, 1), Bytes({1}));
  EXPECT_EQ(rig.ReadRam(0x23, 1), Bytes({0})) << "the instruction at the breakpoint not run";
  // Resumed at the breakpoint, the program runs it and stops there on the next pass.
  EXPECT_EQ(rig.RunTo(0x0008), (TStatus{kHalted, 0x0008}));
  EXPECT_EQ(rig.ReadRam(0x20, 2), Bytes({2, 0}));
  EXPECT_EQ(rig.ReadRam(0x23, 1), Bytes({1}));
}

TEST_F(DebugSession, WrittenRamMakesTheProgramTakeTheOtherBranch) {
  EXPECT_EQ(rig.RunTo(0x0003), (TStatus{kHalted, 0x0003}));
  ASSERT_EQ(rig.WriteRam(0x21, Bytes({1})), 0x07);
  EXPECT_EQ(rig.RunTo(0x0006), (TStatus{kHalted, 0x0006}));
  EXPECT_EQ(rig.Step(), (TStatus{kHalted, 0x0007}));
  EXPECT_EQ(rig.ReadRam(0x22, 1), Bytes({1}));
}

TEST_F(DebugSession, HaltStopsTheRunningProgramWhereItIs) {
  EXPECT_EQ(rig.Continue(kExecutiveAddress), (TStatus{kRunning, kStillRunning}));
  EXPECT_EQ(rig.Check(), (TStatus{kRunning, kStillRunning}));
  EXPECT_EQ(rig.ReadRam(0x20, 1), "<refused>") << "while running";
  ASSERT_TRUE(rig.Unit().WaitUntil(
      [](const sim::TUnitCore& core) { return core.Target()->Debug().Cpu()->Peek(0x20) > 10; },
      kTimeoutMs));
  const TStatus halted = rig.Halt();
  EXPECT_EQ(halted.state, kHalted);
  EXPECT_GE(halted.pc, 1u);
  EXPECT_LE(halted.pc, 9u);
  EXPECT_EQ(rig.Check(), halted);
  // The executive saved the program's registers where the debugger reads them, and gives back
  // what the debugger writes there.
  EXPECT_EQ(rig.ReadRam(sim::pic14exec::kHaltState, 1), Bytes({1}));
  ASSERT_EQ(rig.WriteRam(sim::pic14exec::kSavedStatus, Bytes({0x19})), 0x07);
  rig.Step();
  EXPECT_EQ(rig.TargetRegister(sim::pic14exec::kSavedStatus) & 0x01, 0x01) << "C stays set";
}

TEST_F(DebugSession, SoftwareBreakpointIsTheBreakOpcodePlantedInProgramMemory) {
  const std::string original = rig.Unit().PeekRom(0x0006, 2);
  ASSERT_EQ(rig.WriteRom(0x0006, Bytes({0x61, 0x00})), 0x07);
  ASSERT_EQ(rig.WriteRam(0x21, Bytes({1})), 0x07);
  EXPECT_EQ(rig.RunTo(kExecutiveAddress), (TStatus{kHalted, 0x0006}));
  EXPECT_EQ(rig.ReadRam(0x22, 1), Bytes({0}));
  EXPECT_EQ(rig.Step(), (TStatus{kHalted, 0x0006})) << "the replaced instruction is not there";
  ASSERT_EQ(rig.WriteRom(0x0006, original), 0x07);
  EXPECT_EQ(rig.Step(), (TStatus{kHalted, 0x0007}));
  EXPECT_EQ(rig.ReadRam(0x22, 1), Bytes({1}));
}

// ---- the user stream and the byte stack ----

TEST(DebugStream, ProgramPrintsPushesPopsAndReadsThroughTheExecutive) {
  DebugRig rig(Debuggable("PIC16F877A", kExecutiveAddress));
  rig.Load("debugged_stream");
  rig.Plant({});
  ASSERT_EQ(rig.Reset(), (TStatus{kHalted, 0}));
  rig.ContinueStreaming(0x0030);
  EXPECT_EQ(rig.Host().Read(8), Bytes({0x08, 'H', 0x08, 'i', 0x08, 0x02, 0x08, 0x42}));
  EXPECT_EQ(rig.Host().Read(4), Bytes({0x08, 0x02, 0x08, 0x43}));
  EXPECT_EQ(rig.Host().Read(4), Bytes({0x08, 0x03, 0x08, 0x01})) << "pop, then input wanted";
  rig.Host().Send(Bytes({0x08, '7'}));
  const std::optional<TPacket> stop = rig.Host().ReadPacket();
  ASSERT_TRUE(stop) << "the executive reports the stop at once";
  EXPECT_EQ(stop->code, kStatusReply);
  EXPECT_EQ(DebugRig::StatusOf(stop->payload), (TStatus{kHalted, 0x0030}));
  rig.Host().Send(Bytes({0x06}));
  EXPECT_EQ(rig.ReadRam(0x1A0, 1), "7");
}

// ---- the clock ----

TEST(DebugClock, OsccalSetsTheInternalOscillatorsSpeed) {
  DebugRig rig(Debuggable("PIC12F675", 0x0300));
  rig.Plant({}, 0x0300);
  ASSERT_EQ(rig.Reset(), (TStatus{kHalted, 0}));
  constexpr uint16_t kOsccal = 0x90;
  const int factory = rig.SpeedCount();  // OSCCAL resets to the factory centre, 0x80
  ASSERT_GT(factory, 0);
  ASSERT_EQ(rig.WriteRam(kOsccal, Bytes({0xFC})), 0x07);
  const int fastest = rig.SpeedCount();
  ASSERT_EQ(rig.WriteRam(kOsccal, Bytes({0x00})), 0x07);
  const int slowest = rig.SpeedCount();
  EXPECT_LT(fastest, factory);
  EXPECT_GT(slowest, factory);
  // An oscillator 20 % fast is beyond what OSCCAL corrects: no setting reaches the factory speed.
  rig.Unit().With([](sim::TUnitCore& core) { core.Target()->Debug().SetOscillatorDrift(0.2); });
  int closest = 0xFFFF;
  for (int osccal = 0; osccal < 0x100; osccal += 4) {
    ASSERT_EQ(rig.WriteRam(kOsccal, Bytes({osccal})), 0x07);
    closest = std::min(closest, std::abs(rig.SpeedCount() - factory));
  }
  EXPECT_GT(closest, factory / 50);
}

}  // namespace
}  // namespace tethra::simtest
