// What the data sheets say about the cores where gpsim does not follow the chip (it stops the
// simulation on a stack overflow and does not show RETFIE's GIE): the 14-bit stack is a ring of
// 8 levels, the 12-bit stack shifts and loses its oldest level, RETFIE sets GIE.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

}  // namespace
}  // namespace tethra::sim
