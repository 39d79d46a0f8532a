// Targets from the chip database the build compiles from data/chips: the chip's record decides
// sizes, ID, configuration layout, protection bits and the firmware algorithms it accepts.
#include "sim/core/chipsource.h"

#include <gtest/gtest.h>

#include "sim/core/simunit.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TChipDefinition;
using sim::TFamily;

const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

TChipDefinition FromDatabase(const std::string& name) {
  const std::optional<TChipDefinition> chip = sim::ChipFromDatabase(kDatabase, name);
  EXPECT_TRUE(chip) << name;
  return chip.value_or(TChipDefinition{});
}

TEST(ChipSource, Pic16RecordGivesLayoutProtectionAndAlgorithm) {
  const TChipDefinition chip = FromDatabase("PIC16F877A");
  EXPECT_EQ(chip.family, TFamily::kPic16);
  EXPECT_EQ(chip.deviceId, 0x0E20u);
  EXPECT_EQ(chip.programWords, 8192u);
  EXPECT_EQ(chip.eepromBytes, 256u);
  EXPECT_EQ(chip.configBlank, std::vector<uint32_t>{0x3FFF});
  EXPECT_EQ(chip.programProtection.cell, 0);
  EXPECT_EQ(chip.programProtection.mask, 0x2000u);
  EXPECT_EQ(chip.eepromProtection.mask, 0x0100u);
  // Algorithm 2, with its erase-then-program variant.
  EXPECT_EQ(chip.accessModes, (std::vector<uint8_t>{19, 18}));
  EXPECT_FALSE(chip.keyEntry);
}

// The 16-bit executive comes from the record as instruction words at a program-counter address;
// the DEBUG bits from the DEBUG option where the part has one, else FICD bit 7 (word 8).
TEST(ChipSource, SixteenBitExecutiveAndItsDebugBits) {
  struct TExpected {
    const char* name;
    uint32_t address;
    size_t cell;
    uint32_t mask;
  };
  const TExpected parts[] = {
      {"DSPIC30F4011", 0x7F00, 6, 0x8000},
      {"DSPIC33FJ128GP802", 0x15700, 7, 0x80},
      {"PIC24FJ64GA002", 0xAB00, 1, 0x0800},
  };
  for (const TExpected& part : parts) {
    SCOPED_TRACE(part.name);
    const TChipDefinition chip = FromDatabase(part.name);
    ASSERT_TRUE(chip.executive);
    EXPECT_EQ(chip.executive->address, part.address);
    ASSERT_EQ(chip.executive->code.size(), 11u);
    EXPECT_EQ(chip.executive->code.front(), 0x885FD0u) << "MOV W0, 0x0BFA";
    EXPECT_EQ(chip.executive->code.back(), 0x064000u) << "RETFIE";
    EXPECT_EQ(chip.executive->debugCell, part.cell);
    EXPECT_EQ(chip.executive->debugMask, part.mask);
    EXPECT_EQ(chip.executive->debugOff, part.mask) << "a set bit leaves debugging off";
  }
}

TEST(ChipSource, Pic18AndSixteenBitConfigurationBlanksAgreeWithTheBuiltInParts) {
  for (const auto& [database, builtIn] :
       {std::pair{"PIC18F452", "PIC18F452"}, std::pair{"DSPIC30F4011", "dsPIC30F4011"}}) {
    SCOPED_TRACE(database);
    const TChipDefinition chip = FromDatabase(database);
    const TChipDefinition known = *sim::FindBuiltInChip(builtIn);
    EXPECT_EQ(chip.family, known.family);
    EXPECT_EQ(chip.programWords, known.programWords);
    EXPECT_EQ(chip.eepromBytes, known.eepromBytes);
    ASSERT_EQ(chip.configBlank.size(), known.configBlank.size());
    for (size_t i = 0; i < chip.configBlank.size(); ++i)
      EXPECT_EQ(chip.configBlank[i], known.configBlank[i]) << "cell " << i;
    EXPECT_EQ(chip.programProtection.cell, known.programProtection.cell);
    EXPECT_EQ(chip.programProtection.mask, known.programProtection.mask);
    EXPECT_EQ(chip.eepromProtection.cell, known.eepromProtection.cell);
    EXPECT_EQ(chip.eepromProtection.mask, known.eepromProtection.mask);
  }
}

TEST(ChipSource, JSeriesPartsKeepConfigurationInFlashAndUseKeyEntry) {
  const TChipDefinition chip = FromDatabase("PIC18F45J10");
  EXPECT_TRUE(chip.configInProgram);
  EXPECT_TRUE(chip.keyEntry);
  EXPECT_EQ(chip.configBlank, std::vector<uint32_t>(6, 0xFF));
  EXPECT_EQ(chip.accessModes, std::vector<uint8_t>{52});
}

TEST(ChipSource, DatabaseFirstThenBuiltInTable) {
  EXPECT_EQ(sim::FindChip("PIC16F877A", kDatabase)->deviceId, 0x0E20u);  // masked, from the record
  EXPECT_EQ(sim::FindChip("PIC16F877A", "")->deviceId, 0x0E23u);         // built in, with revision
  EXPECT_EQ(sim::FindChip("PIC16F877A", "/nonexistent/devices4.dat")->deviceId, 0x0E23u);
  EXPECT_FALSE(sim::FindChip("PIC99Z999", kDatabase));
}

TEST(ChipSource, RevisionBitsGoWhereEachFamilyKeepsThem) {
  TChipDefinition pic16 = FromDatabase("PIC16F877A");
  sim::SetChipRevision(pic16, 7);
  EXPECT_EQ(pic16.deviceId, 0x0E27u);
  TChipDefinition dspic = FromDatabase("DSPIC30F4011");
  sim::SetChipRevision(dspic, 0x1003);
  EXPECT_EQ(dspic.deviceId, 0x0101u);
  EXPECT_EQ(dspic.deviceRevision, 0x1003u);
}

TEST(ChipSource, UnitWithADatabaseChipTakesWritesOnlyUnderItsOwnAlgorithm) {
  sim::TSimUnit unit({.model = "Rook40",
                      .kind = sim::TUnitKind::kFirmware,
                      .chipName = "PIC16F877A",
                      .chipDatabase = kDatabase,
                      .chipRevision = 3});
  TSimHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Exchange(0x40, Bytes({0})), (TPacket{0x07, ""}));
  ASSERT_EQ(host.Exchange(0x41, Bytes({17})), (TPacket{0x07, ""}));
  EXPECT_EQ(host.Exchange(0x44, Bytes({0x06, 0x20, 0x00, 2})),
            (TPacket{0xC4, Bytes({0x06, 0x20, 0x00, 0x23, 0x0E})}));
  ASSERT_EQ(host.Exchange(0x42, Bytes({0, 0, 0, 0x00, 0x00})), (TPacket{0x07, ""}));
  EXPECT_EQ(Hex(unit.PeekRom(0, 2)), "FF 3F ") << "algorithm 1 does not program this part";
  ASSERT_EQ(host.Exchange(0x41, Bytes({19})), (TPacket{0x07, ""}));
  ASSERT_EQ(host.Exchange(0x42, Bytes({0, 0, 0, 0x00, 0x00})), (TPacket{0x07, ""}));
  EXPECT_EQ(Hex(unit.PeekRom(0, 2)), "00 00 ");
}

// A part with an external memory bus follows its processor mode (configuration byte 4): the
// microprocessor mode switches the on-chip program memory off, the boot-block mode all but the
// first 512 bytes; the microcontroller modes and parts without the bus keep all of it.
TEST(ChipSource, ProcessorModeSwitchesOnChipProgramMemory) {
  EXPECT_TRUE(FromDatabase("PIC18F8720").processorModes);
  EXPECT_FALSE(FromDatabase("PIC18F452").processorModes);
  const struct {
    const char* chip;
    uint32_t mode;
    bool bootBlockOff, restOff;
  } cases[] = {
      {"PIC18F8720", 0x83, false, false}, {"PIC18F8720", 0x80, false, false},
      {"PIC18F8720", 0x81, false, true},  {"PIC18F8720", 0x82, true, true},
      {"PIC18F452", 0x82, false, false},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<sim::TSimTarget> target = sim::TSimTarget::Create(FromDatabase(c.chip));
    target->SetCell(sim::TMemory::kConfig, 4, c.mode);
    EXPECT_EQ(target->IsProtected(sim::TMemory::kProgram, 0x1FF), c.bootBlockOff)
        << c.chip << " " << c.mode;
    EXPECT_EQ(target->IsProtected(sim::TMemory::kProgram, 0x200), c.restOff)
        << c.chip << " " << c.mode;
  }
}

}  // namespace
}  // namespace tethra::simtest
