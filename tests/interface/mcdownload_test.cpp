// Programming a PIC16 target through a serial unit that still runs the Microchip MPLAB firmware
// (the download of ConnectionState 0): what reaches the chip, what never does, cancelling, and the
// firmware's RTS handshake kept throughout.
#include <gtest/gtest.h>

#include <string>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;

// Records of a few words with gaps between them (a record must never be taken for the
// continuation of the one before), ID locations, the configuration word and data EEPROM with a
// gap.
constexpr char kSparseSource[] = R"(  processor 16f877a
  __config 0x3F32
  __idlocs 0x1234
  org 0
  goto start
  org 2
  dw 0x1111
  org 6
  dw 0x2222, 0x3333
  org 0x100
start:
  movlw 0x55
  movwf 0x20
  goto start
  fill 0x0A5A, 0x180
  org 0x2100
  de 1, 2, 3, 4, 0x55, 0xAA
  org 0x2118
  de 0x77
  end
)";

class MicrochipDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSimulatedD2XX();
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    ASSERT_EQ(rig.Options().front(),
              "ICD F/W;SR;;MC 2.05;The version of the firmware in the ICD unit");
  }
  void ExpectHandshakeKept() const {
    const sim::TMcCounters seen = rig.unit.State().microchip;
    EXPECT_GT(seen.commands, 2u);
    EXPECT_EQ(seen.handshakeErrors, 0u);
    EXPECT_EQ(seen.missingAcks, 0u);
    EXPECT_EQ(seen.unknownCommands, 0u);
  }
  TTempDir dir;
  TProgrammingRig rig{
      kSerialBuild, "PIC16F877A", {.model = "Rook", .kind = sim::TUnitKind::kMicrochipFirmware}};
};

TEST_F(MicrochipDownloadTest, ProgramAndEepromAreWrittenButNeverTheConfigurationOrIds) {
  const ByteMap image = ReadHexFile(Build(dir.Path(), "prog", kSparseSource).hex);
  ASSERT_TRUE(rig.Download1(dir.File("prog.hex"), 1)) << rig.message;
  EXPECT_EQ(rig.message, "");
  EXPECT_FALSE(rig.Locked());
  size_t words = 0, bytes = 0;
  for (const auto& [address, value] : image) {
    if (address % 2 != 0)
      continue;
    if (address < 0x4000) {
      EXPECT_EQ(rig.Cell(TMemory::kProgram, address / 2), WordAt(image, address))
          << "program word " << address / 2;
      ++words;
    } else if (address >= 0x4200) {
      EXPECT_EQ(rig.Cell(TMemory::kEeprom, (address - 0x4200) / 2), value) << "EEPROM " << address;
      ++bytes;
    }
  }
  EXPECT_EQ(words, 4u + 3u + 0x180u);
  EXPECT_EQ(bytes, 7u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 1), 0x3FFFu) << "nothing between the records";
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 6), 0xFFu);
  ASSERT_EQ(WordAt(image, 0x400E), 0x3F32);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0x3FFFu);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(rig.Cell(TMemory::kUserId, i), 0x3FFFu) << "ID " << i;
  ExpectHandshakeKept();
}

uint8_t StopAtOnce(int32_t, uint8_t, const uint8_t*) {
  return 0;
}

TEST_F(MicrochipDownloadTest, CancelAtTheFirstReportWritesNothing) {
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", false));
  EXPECT_FALSE(rig.Download1(file.hex, 1, StopAtOnce));
  EXPECT_EQ(rig.message, "Canceled by the user");
  EXPECT_FALSE(rig.Locked());
  for (size_t i = 0; i < rig.unit.CellCount(TMemory::kProgram); ++i)
    ASSERT_EQ(rig.Cell(TMemory::kProgram, i), 0x3FFFu) << i;
  ExpectHandshakeKept();
  // The unit is still in step: the same download goes through now.
  ASSERT_TRUE(rig.Download1(file.hex, 1)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), 0x3055u);
  ExpectHandshakeKept();
}

TEST_F(MicrochipDownloadTest, FileThatCannotBeReadFailsWithTheLoadersText) {
  EXPECT_FALSE(rig.Download1(dir.File("missing.hex"), 1));
  EXPECT_EQ(rig.message, "Could not open file: " + dir.File("missing.hex"));
  EXPECT_FALSE(rig.Locked());
  ExpectHandshakeKept();
}

}  // namespace
}  // namespace tethra::test
