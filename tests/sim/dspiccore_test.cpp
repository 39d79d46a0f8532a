// The 16-bit core, one instruction at a time from program memory encoded by the test support's
// encoder: a table of cases, each an instruction at 0x0100 with the state before it and the state
// after it (PC, W registers, data words, SR). And the instruction the core does not know, which
// leaves it standing on it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "sim/core/dspiccore.h"
#include "tests/support/dspicencoder.h"

namespace tethra::sim {
namespace {

namespace enc = tethra::test::dspic;
using namespace dspicreg;

constexpr uint32_t kAt = 0x0100;
constexpr size_t kDataBytes = 0x2800;

struct TCoreState {
  std::map<unsigned, uint16_t> w;     // W registers
  std::map<uint16_t, uint16_t> data;  // data words
  std::optional<uint16_t> sr;         // SR (before: set; after: compared when given)
};

struct TCase {
  const char* name;
  std::vector<uint32_t> words;  // at kAt
  TCoreState before;
  uint32_t pc;  // after
  TCoreState after;
};

struct TCoreRig {
  explicit TCoreRig(const std::map<uint32_t, uint32_t>& words)
      : program(words), core(kDataBytes, [this](uint32_t a) {
          const auto it = program.find(a);
          return it == program.end() ? 0xFFFFFFu : it->second;
        }) {
    core.PowerOn();
  }
  std::map<uint32_t, uint32_t> program;
  TDspicCore core;
};

const TCase kCases[] = {
    {"NOP", {enc::Nop()}, {}, kAt + 2, {}},
    {"MOV #lit16,Wnd", {enc::MovLiteral(0xBEEF, 3)}, {}, kAt + 2, {.w = {{3, 0xBEEF}}}},
    {"MOV Wns,f",
     {enc::MovToFile(2, 0x0804)},
     {.w = {{2, 0x1234}}},
     kAt + 2,
     {.data = {{0x0804, 0x1234}}}},
    {"MOV f,Wnd",
     {enc::MovFromFile(0x0806, 5)},
     {.data = {{0x0806, 0xA55A}}},
     kAt + 2,
     {.w = {{5, 0xA55A}}}},
    {"INC f",
     {enc::IncFile(0x0800)},
     {.data = {{0x0800, 41}}, .sr = 0},
     kAt + 2,
     {.data = {{0x0800, 42}}, .sr = 0}},
    {"INC f wraps to zero with carry",
     {enc::IncFile(0x0800)},
     {.data = {{0x0800, 0xFFFF}}},
     kAt + 2,
     {.data = {{0x0800, 0}}, .sr = kC | kZ | kDc}},
    {"INC f,WREG leaves f",
     {enc::IncFile(0x0800, true)},
     {.data = {{0x0800, 7}}},
     kAt + 2,
     {.w = {{0, 8}}, .data = {{0x0800, 7}}}},
    {"INC f overflows into the sign",
     {enc::IncFile(0x0800)},
     {.data = {{0x0800, 0x7FFF}}},
     kAt + 2,
     {.data = {{0x0800, 0x8000}}, .sr = kOv | kN | kDc}},
    {"DEC f",
     {enc::DecFile(0x0802)},
     {.data = {{0x0802, 1}}},
     kAt + 2,
     {.data = {{0x0802, 0}}, .sr = kC | kZ | kDc}},
    {"DEC f borrows",
     {enc::DecFile(0x0802)},
     {.data = {{0x0802, 0}}},
     kAt + 2,
     {.data = {{0x0802, 0xFFFF}}, .sr = kN}},
    {"ADD Wb,Ws,Wd",
     {enc::Add(1, 2, 4)},
     {.w = {{1, 0x1000}, {2, 0x0234}}},
     kAt + 2,
     {.w = {{1, 0x1000}, {2, 0x0234}, {4, 0x1234}}, .sr = 0}},
    {"ADD carries out",
     {enc::Add(1, 2, 1)},
     {.w = {{1, 0x8000}, {2, 0x8001}}},
     kAt + 2,
     {.w = {{1, 0x0001}}, .sr = kC | kOv}},
    {"BRA forward", {enc::Bra(kAt, 0x0200)}, {}, 0x0200, {}},
    {"BRA to itself", {enc::Bra(kAt, kAt)}, {}, kAt, {}},
    {"BRA back", {enc::Bra(kAt, 0x0040)}, {}, 0x0040, {}},
    {"GOTO", enc::Goto(0x012344), {}, 0x012344, {}},
    {"CALL pushes the return address",
     enc::Call(0x0300),
     {.w = {{15, 0x0800}}},
     0x0300,
     {.w = {{15, 0x0804}}, .data = {{0x0800, kAt + 4}, {0x0802, 0}}}},
    {"RETURN pops it",
     {enc::Return()},
     {.w = {{15, 0x0804}}, .data = {{0x0800, 0x0456}, {0x0802, 0x0001}}},
     0x010456,
     {.w = {{15, 0x0800}}}},
    {"BTSS skips when the bit is set",
     {enc::Btss(0x0BFC, 0)},
     {.data = {{0x0BFC, 1}}},
     kAt + 4,
     {}},
    {"BTSS goes on when it is clear", {enc::Btss(0x0BFC, 0)}, {.data = {{0x0BFC, 2}}}, kAt + 2, {}},
    {"BTSS of bit 9", {enc::Btss(0x0810, 9)}, {.data = {{0x0810, 0x0200}}}, kAt + 4, {}},
    {"BTSC skips when the bit is clear",
     {enc::Btsc(0x0810, 2)},
     {.data = {{0x0810, 0xFFFB}}},
     kAt + 4,
     {}},
    {"BTSC goes on when it is set",
     {enc::Btsc(0x0810, 2)},
     {.data = {{0x0810, 0x0004}}},
     kAt + 2,
     {}},
    {"BTSS skips both words of a GOTO",
     {enc::Btss(0x0BFC, 0), 0x040000, 0x000000},
     {.data = {{0x0BFC, 1}}},
     kAt + 6,
     {}},
    {"erased flash runs as a NOP", {0xFFFFFF}, {}, kAt + 2, {}},
};

TEST(DspicCore, ExecutesEachInstructionOfTheTable) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<uint32_t, uint32_t> words;
    for (size_t i = 0; i < c.words.size(); ++i)
      words[kAt + 2 * uint32_t(i)] = c.words[i];
    TCoreRig rig(words);
    rig.core.SetPc(kAt);
    for (const auto& [n, value] : c.before.w)
      rig.core.SetW(n, value);
    for (const auto& [address, value] : c.before.data)
      rig.core.SetWord(address, value);
    if (c.before.sr)
      rig.core.SetWord(kSr, *c.before.sr);
    rig.core.Step();
    EXPECT_FALSE(rig.core.IllegalInstruction());
    EXPECT_EQ(rig.core.ProgramCounter(), c.pc);
    for (const auto& [n, value] : c.after.w)
      EXPECT_EQ(rig.core.W(n), value) << "W" << n;
    for (const auto& [address, value] : c.after.data)
      EXPECT_EQ(rig.core.Word(address), value) << "at " << address;
    if (c.after.sr) {
      EXPECT_EQ(rig.core.Sr(), *c.after.sr);
    }
  }
}

TEST(DspicCore, AnInstructionItDoesNotKnowStopsItWhereItStands) {
  // MUL.UU W1,W2,W4 (0xB80000 group) is not among the instructions the core executes.
  TCoreRig rig({{0x0000, enc::MovLiteral(5, 1)}, {0x0002, 0xB80202}, {0x0004, enc::Nop()}});
  rig.core.Step();
  EXPECT_FALSE(rig.core.Trapped());
  rig.core.Step();
  EXPECT_TRUE(rig.core.IllegalInstruction());
  EXPECT_TRUE(rig.core.Trapped());
  EXPECT_EQ(rig.core.ProgramCounter(), 0x0002u);
  rig.core.Step();
  EXPECT_EQ(rig.core.ProgramCounter(), 0x0002u) << "it stays on it";
  EXPECT_EQ(rig.core.W(1), 5u);
  rig.core.PowerOn();
  EXPECT_FALSE(rig.core.IllegalInstruction()) << "a reset clears it";
  EXPECT_EQ(rig.core.W(15), 0x0800u);
}

// The executive keeps W0 while it holds the chip and marks the halt; leaving puts W0 back, as the
// host may have changed the saved copy.
TEST(DspicCore, TheExecutiveSavesW0AndMarksTheHalt) {
  TCoreRig rig({});
  rig.core.SetW(0, 0x1357);
  rig.core.EnterExecutive(0x7F00);
  EXPECT_EQ(rig.core.Word(dspicexec::kSavedW0), 0x1357u);
  EXPECT_EQ(rig.core.Word(dspicexec::kHaltState), 1u);
  rig.core.SetWord(dspicexec::kSavedW0, 0x2468);
  rig.core.LeaveExecutive();
  EXPECT_EQ(rig.core.W(0), 0x2468u);
  EXPECT_EQ(rig.core.Word(dspicexec::kHaltState), 0u);
}

}  // namespace
}  // namespace tethra::sim
