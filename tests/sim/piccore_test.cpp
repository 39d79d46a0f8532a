// What the data sheets say about the cores where gpsim does not follow the chip (it stops the
// simulation on a stack overflow and does not show RETFIE's GIE): the 14-bit stack is a ring of
// 8 levels, the 12-bit stack shifts and loses its oldest level, RETFIE sets GIE. And what the
// PIC18 core tells the debug logic's data breakpoints: the file registers each instruction read
// and wrote.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/core/pic18core.h"
#include "sim/core/picshapes.h"

namespace tethra::sim {
namespace {

struct TCoreRig {
  TCoreRig(const char* chip, bool twelveBit, uint32_t words, std::vector<uint16_t> program)
      : program(std::move(program)) {
    const TPicCoreShape shape = PicCoreShape(chip, twelveBit, words);
    this->program.resize(shape.programWords, twelveBit ? 0x0FFF : 0x3FFF);
    core = TPicCore::Create(shape, [this](uint32_t a) { return this->program.at(a); });
    core->PowerOn();
    core->SetPc(0);
  }
  std::vector<uint16_t> program;
  std::unique_ptr<TPicCore> core;
};

TEST(PicCoreStack, MidrangeStackIsARingOfEightLevels) {
  std::vector<uint16_t> program;
  for (uint16_t i = 0; i < 9; ++i)
    program.push_back(uint16_t(0x2000 | (i + 1)));  // call the next word
  program.push_back(0x0008);                        // return
  TCoreRig rig("PIC16F877A", false, 8192, program);
  for (int i = 0; i < 9; ++i)
    rig.core->Step();
  std::vector<uint16_t> levels;
  for (size_t i = 0; i < rig.core->StackLevels(); ++i)
    levels.push_back(rig.core->StackLevel(i));
  EXPECT_EQ(levels, (std::vector<uint16_t>{9, 2, 3, 4, 5, 6, 7, 8}))
      << "the ninth overwrote the first";
  EXPECT_EQ(rig.core->StackPointer(), 1u);
  rig.core->Step();  // the return at 9 takes the ninth call's address
  EXPECT_EQ(rig.core->Pc(), 9u);
  rig.core->Step();
  EXPECT_EQ(rig.core->Pc(), 8u);
}

TEST(PicCoreStack, BaselineStackLosesItsOldestLevelOnAThirdCall) {
  TCoreRig rig("PIC12F508", true, 512, {0x901, 0x902, 0x903, 0x800});
  for (int i = 0; i < 3; ++i)
    rig.core->Step();
  EXPECT_EQ(rig.core->StackLevel(0), 3);
  EXPECT_EQ(rig.core->StackLevel(1), 2);
  rig.core->Step();  // retlw: back to 3
  EXPECT_EQ(rig.core->Pc(), 3u);
  EXPECT_EQ(rig.core->StackLevel(0), 2) << "the second level moves up and stays";
  rig.core->Step();
  EXPECT_EQ(rig.core->Pc(), 2u);
  rig.core->Step();  // call 3 again from 2
  rig.core->Step();  // and back
  rig.core->Step();  // the first call's return address 1 is gone
  EXPECT_EQ(rig.core->Pc(), 2u);
}

TEST(PicCoreInterrupts, RetfieReturnsAndSetsGie) {
  TCoreRig rig("PIC16F877A", false, 8192, {0x2002, 0x0000, 0x0009});
  rig.core->Step();
  rig.core->Step();
  EXPECT_EQ(rig.core->Pc(), 1u);
  EXPECT_EQ(rig.core->Registers().Peek(picreg::kIntcon) & 0x80, 0x80);
}

using TNoted = std::tuple<uint16_t, uint8_t, TDataAccessKind>;
constexpr TDataAccessKind kRead = TDataAccessKind::kRead;
constexpr TDataAccessKind kWrite = TDataAccessKind::kWrite;

// One instruction on a PIC18 core with 0x20 = 7, 0x31 = 0x42, WREG = 0x99 and FSR0 = 0x123: the
// accesses it notes, in order. WREG as an instruction's destination and the FSR that an indirect
// access moves are not file-register operands.
TEST(Pic18CoreAccesses, EachInstructionNotesTheFileRegistersItReadsAndWrites) {
  struct TCase {
    const char* what;
    std::vector<uint16_t> words;
    std::vector<TNoted> noted;
  };
  const TCase cases[] = {
      {"MOVFF 0x20, 0x30", {0xC020, 0xF030}, {{0x20, 7, kRead}, {0x30, 7, kWrite}}},
      {"INCF 0x20, F", {0x2A20}, {{0x20, 7, kRead}, {0x20, 8, kWrite}}},
      {"INCF 0x20, W", {0x2820}, {{0x20, 7, kRead}}},
      {"MOVF 0x31, W", {0x5031}, {{0x31, 0x42, kRead}}},
      {"MOVWF 0x32", {0x6E32}, {{0x32, 0x99, kWrite}}},
      {"CLRF 0x40", {0x6A40}, {{0x40, 0, kWrite}}},
      {"BTFSC 0x20, 0", {0xB020}, {{0x20, 7, kRead}}},
      {"BSF 0x20, 3 (banked, BSR 0)", {0x8720}, {{0x20, 7, kRead}, {0x20, 0x0F, kWrite}}},
      {"MOVWF POSTINC0", {0x6EEE}, {{0x123, 0x99, kWrite}}},
      {"MOVF INDF0, W", {0x50EF}, {{0x123, 0, kRead}}},
      {"MOVLW 5", {0x0E05}, {}},
      {"BRA to itself", {0xD7FF}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> program = c.words;
    program.resize(8, 0xFFFF);
    TPic18Core core({.programBytes = 16, .accessSplit = 0x80},
                    [&program](uint32_t address) { return program.at(address / 2); });
    core.PowerOn();
    core.Poke(0x20, 7);
    core.Poke(0x31, 0x42);
    core.Poke(pic18reg::kWreg, 0x99);
    core.Poke(pic18reg::kFsr0l, 0x23);
    core.Poke(pic18reg::kFsr0h, 0x01);
    core.Step();
    std::vector<TNoted> noted;
    for (const TDataAccess& access : core.LastAccesses())
      noted.emplace_back(access.address, access.value, access.kind);
    EXPECT_EQ(noted, c.noted);
  }
}

}  // namespace
}  // namespace tethra::sim
