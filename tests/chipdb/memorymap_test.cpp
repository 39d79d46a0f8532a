// The memory maps that the simulator and the tools take from the build's chip database.
#include <gtest/gtest.h>

#include <string>

#include "common/chipmemory.h"
#include "common/pc_chipr.h"

namespace tethra {
namespace {

TEST(ChipMemoryMap, PartsOfEachFamilyMapTheirMemories) {
  TChipDatabase database(std::string(TETHRA_BUILD_DIR) + "/share/tethra/devices4.dat");
  const struct {
    std::string name;
    uint32_t programWords, eepromBytes;
    std::optional<uint32_t> idAddress;
    uint16_t id;
    uint32_t configAddress;
    uint8_t configWords;
    bool configInProgram;
    std::optional<uint32_t> userId;
    uint32_t blank;
    std::optional<uint32_t> calibration;
  } cases[] = {
      {"PIC10F200", 256, 0, {}, 0, 0x1FF, 1, false, 0x100, 0xFFF, 0xFF},
      {"PIC12F675", 1024, 128, 0x2006, 0x0FC0, 0x2007, 1, false, 0x2000, 0x3FFF, 0x3FF},
      {"PIC16F877A", 8192, 256, 0x2006, 0x0E20, 0x2007, 1, false, 0x2000, 0x3FFF, {}},
      {"PIC16F88", 4096, 256, 0x2006, 0x0760, 0x2007, 2, false, 0x2000, 0x3FFF, {}},
      {"PIC18F4550", 16384, 256, 0x3FFFFE, 0x1200, 0x300000, 7, false, 0x200000, 0xFFFF, {}},
      {"PIC18F45J10", 16384, 0, 0x3FFFFE, 0x1C20, 0x7FF8, 3, true, {}, 0xFFFF, {}},
      {"DSPIC30F4011", 16384, 1024, 0xFF0000, 0x0101, 0xF80000, 7, false, {}, 0xFFFFFF, {}},
      {"DSPIC33FJ128GP802", 44032, 0, 0xFF0000, 0x062D, 0xF80000, 8, false, {}, 0xFFFFFF, {}},
      {"PIC24FJ64GA002", 22016, 0, 0xFF0000, 0x0447, 0xABFC, 2, true, {}, 0xFFFFFF, {}},
  };
  for (const auto& c : cases) {
    TChipRecord record;
    ASSERT_TRUE(database.FindChipRecord(c.name, record)) << c.name;
    const ChipMemoryMap map = MemoryMapOf(record, database.Strings());
    EXPECT_EQ(map.Name, c.name);
    EXPECT_EQ(map.ProgramWords, c.programWords) << c.name;
    EXPECT_EQ(map.EepromBytes, c.eepromBytes) << c.name;
    EXPECT_EQ(map.DeviceIdAddress, c.idAddress) << c.name;
    EXPECT_EQ(map.DeviceId, c.id) << c.name;
    EXPECT_EQ(map.ConfigAddress, c.configAddress) << c.name;
    EXPECT_EQ(map.ConfigWords, c.configWords) << c.name;
    EXPECT_EQ(map.ConfigInProgramMemory, c.configInProgram) << c.name;
    EXPECT_EQ(map.UserIdAddress, c.userId) << c.name;
    EXPECT_EQ(map.BlankWord, c.blank) << c.name;
    EXPECT_EQ(map.CalibrationWordAddress, c.calibration) << c.name;
  }
}

}  // namespace
}  // namespace tethra
