// Target chips behind the unit, reached with the programming commands at their family's
// addresses: device ID, program memory, configuration, data EEPROM, erase and protection.
#include <gtest/gtest.h>

#include "sim/core/simunit.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TMemory;

std::string Address24(uint32_t a) {
  return Bytes({int(a & 0xFF), int((a >> 8) & 0xFF), int(a >> 16)});
}
std::string Address16(uint32_t a) {
  return Bytes({int(a & 0xFF), int((a >> 8) & 0xFF)});
}

class TargetHost : public TSimHost {
 public:
  using TSimHost::TSimHost;

  uint8_t Command(uint8_t code, std::string_view payload = {}) {
    const std::optional<TPacket> reply = Exchange(code, payload);
    return reply ? reply->code : 0;
  }
  uint8_t Enter(uint8_t accessMode, bool vpp = true) {
    if (vpp && Command(0x40, Bytes({0})) != 0x07)
      return 0;
    return Command(0x41, Bytes({accessMode}));
  }
  // The data of a ROM read, after checking that the reply echoes the address.
  std::string ReadRom(uint32_t address, uint8_t count) {
    const std::optional<TPacket> reply = Exchange(0x44, Address24(address) + char(count));
    if (!reply || reply->code != 0xC4 || reply->payload.substr(0, 3) != Address24(address))
      return "<" + (reply ? std::to_string(reply->code) : std::string("none")) + ">";
    return reply->payload.substr(3);
  }
  uint8_t WriteRom(uint32_t address, std::string_view data) {
    return Command(0x42, Address24(address) + std::string(data));
  }
  std::string ReadEeprom(uint32_t address, uint8_t count) {
    const std::optional<TPacket> reply = Exchange(0x46, Address16(address) + char(count));
    if (!reply || reply->code != 0xE2 || reply->payload.substr(0, 2) != Address16(address))
      return "<bad>";
    return reply->payload.substr(2);
  }
  uint8_t WriteEeprom(uint32_t address, std::string_view data) {
    return Command(0x45, Address16(address) + std::string(data));
  }
  uint8_t Erase(uint8_t type) { return Command(0x43, Bytes({type})); }
};

struct FamilyCase {
  const char* name;
  const char* chip;
  uint8_t accessMode;
  uint32_t idAddress;
  std::string id;     // as read, revision bits included
  std::string blank;  // one blank program cell on the wire
  uint32_t programAddress;
  std::string data, overwrite, anded;
  uint32_t configAddress;
  std::string configBlank;
  uint32_t protectAddress;
  std::string protect;  // a configuration write that switches program protection on
  uint32_t eepromAddress;
};
void PrintTo(const FamilyCase& c, std::ostream* out) {
  *out << c.name << " " << c.chip;
}

std::string Repeat(const std::string& cell, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += cell;
  return out;
}

const FamilyCase kFamilies[] = {
    {"PIC16", "PIC16F877A", 17, 0x2006, Bytes({0x23, 0x0E}), Bytes({0xFF, 0x3F}), 0x0010,
     Bytes({0x8A, 0x01, 0x34, 0x12}), Bytes({0x0F, 0x31, 0xFF, 0x00}),
     Bytes({0x0A, 0x01, 0x34, 0x00}), 0x2007, Bytes({0xFF, 0x3F}), 0x2007, Bytes({0xFF, 0x1F}),
     0x0010},
    {"PIC18", "PIC18F452", 40, 0x3FFFFE, Bytes({0x27, 0x04}), Bytes({0xFF}), 0x0100,
     Bytes({0x12, 0x34, 0x56, 0x78}), Bytes({0xF0, 0x0F, 0xFF, 0x00}),
     Bytes({0x10, 0x04, 0x56, 0x00}), 0x300000,
     Bytes({0x00, 0x27, 0x0F, 0x0F, 0x00, 0x01, 0x85, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40}),
     0x300008, Bytes({0x00}), 0x0010},
    {"dsPIC", "dsPIC30F4011", 64, 0xFF0000, Bytes({0x01, 0x01, 0x00}), Bytes({0xFF, 0xFF, 0xFF}),
     0x000100, Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
     Bytes({0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F}), Bytes({0x10, 0x20, 0x30, 0x04, 0x05, 0x06}),
     0xF80000, Bytes({0x0F, 0xC3, 0, 0x3F, 0x80, 0, 0xB3, 0x87, 0,    0, 0,
                      0,    0,    0, 0,    0x03, 0, 0,    0x03, 0x80, 0}),
     0xF8000A, Bytes({0x01, 0x00, 0x00}), 0xFC00},
};

class FamilyTest : public ::testing::TestWithParam<FamilyCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Ok());
    ASSERT_EQ(host.Enter(GetParam().accessMode), 0x07);
  }
  sim::TSimUnit unit{
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = GetParam().chip}};
  TargetHost host{unit.Url()};
};

TEST_P(FamilyTest, DeviceIdReadsAtTheFamilyAddress) {
  const FamilyCase& c = GetParam();
  EXPECT_EQ(Hex(host.ReadRom(c.idAddress, uint8_t(c.id.size()))), Hex(c.id));
}

TEST_P(FamilyTest, ProgramMemoryIsReadWrittenErasedAndReadBack) {
  const FamilyCase& c = GetParam();
  const uint8_t n = uint8_t(c.data.size());
  const size_t cells = c.data.size() / c.blank.size();
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(Repeat(c.blank, cells)));
  ASSERT_EQ(host.WriteRom(c.programAddress, c.data), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(c.data));
  EXPECT_EQ(Hex(unit.PeekRom(c.programAddress, n)), Hex(c.data));

  // Unerased flash only loses bits.
  ASSERT_EQ(host.WriteRom(c.programAddress, c.overwrite), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(c.anded));

  ASSERT_EQ(host.Erase(2), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(Repeat(c.blank, cells)));
  ASSERT_EQ(host.WriteRom(c.programAddress, c.overwrite), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(c.overwrite));
}

TEST_P(FamilyTest, ConfigurationReadsBlankAtTheFamilyAddress) {
  const FamilyCase& c = GetParam();
  EXPECT_EQ(Hex(host.ReadRom(c.configAddress, uint8_t(c.configBlank.size()))), Hex(c.configBlank));
}

TEST_P(FamilyTest, CodeProtectionReadsZerosUntilErased) {
  const FamilyCase& c = GetParam();
  const uint8_t n = uint8_t(c.data.size());
  ASSERT_EQ(host.WriteRom(c.programAddress, c.data), 0x07);
  ASSERT_EQ(host.WriteRom(c.protectAddress, c.protect), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(std::string(n, '\0')));
  EXPECT_EQ(Hex(unit.PeekRom(c.programAddress, n)), Hex(c.data)) << "hidden, not lost";
  EXPECT_EQ(Hex(host.ReadRom(c.idAddress, uint8_t(c.id.size()))), Hex(c.id));
  // Protected memory cannot be written either.
  ASSERT_EQ(host.WriteRom(c.programAddress, std::string(n, '\0')), 0x07);
  EXPECT_EQ(Hex(unit.PeekRom(c.programAddress, n)), Hex(c.data));

  ASSERT_EQ(host.Erase(2), 0x07);
  const size_t cells = c.data.size() / c.blank.size();
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, n)), Hex(Repeat(c.blank, cells)));
  EXPECT_EQ(Hex(host.ReadRom(c.configAddress, uint8_t(c.configBlank.size()))), Hex(c.configBlank));
}

TEST_P(FamilyTest, DataEepromIsWrittenInPlaceAndErasedByType1) {
  const FamilyCase& c = GetParam();
  EXPECT_EQ(Hex(host.ReadEeprom(c.eepromAddress, 2)), "FF FF ");
  ASSERT_EQ(host.WriteEeprom(c.eepromAddress, Bytes({0xA5, 0x5A})), 0x07);
  ASSERT_EQ(host.WriteEeprom(c.eepromAddress, Bytes({0x0F, 0x5A})), 0x07);  // not AND-only
  EXPECT_EQ(Hex(host.ReadEeprom(c.eepromAddress, 2)), "0F 5A ");
  ASSERT_EQ(host.WriteRom(c.programAddress, c.data), 0x07);
  ASSERT_EQ(host.Erase(1), 0x07);
  EXPECT_EQ(Hex(host.ReadEeprom(c.eepromAddress, 2)), "FF FF ");
  EXPECT_EQ(Hex(host.ReadRom(c.programAddress, uint8_t(c.data.size()))), Hex(c.data))
      << "an EEPROM erase leaves program memory alone";
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- entering programming mode ----

TEST(TargetAccess, DeviceIdNeedsProgrammingVoltageAndTheRightFamily) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC16F877A"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(17, false), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x2006, 2)), "FF 3F ") << "no VPP: the chip does not listen";
  ASSERT_EQ(host.Enter(40), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x3FFFFE, 2)), "FF FF ") << "PIC18 algorithm on a PIC16";
  ASSERT_EQ(host.Enter(17), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x2006, 2)), "23 0E ");
  // Switching the voltage off ends the session: reads need an access mode again.
  ASSERT_EQ(host.Command(0x47), 0x07);
  EXPECT_EQ(host.ReadRom(0x2006, 2), "<255>");
  unit.DetachTarget();
  ASSERT_EQ(host.Enter(17), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x2006, 2)), "FF 3F ") << "no target: all ones";
  ASSERT_EQ(host.Enter(64), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0xFF0000, 3)), "FF FF FF ");
}

TEST(TargetAccess, JSeriesPartEntersByKeySequenceWithoutVpp) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC18F45J10"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(52, false), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x3FFFFE, 2)), "23 1C ");
  // Its configuration is the last 8 bytes of program memory, and flash like the rest.
  EXPECT_EQ(Hex(host.ReadRom(0x7FF8, 8)), Hex(std::string(8, '\xFF')));
  ASSERT_EQ(host.WriteRom(0x7FF8, Bytes({0xE1, 0xF4})), 0x07);
  ASSERT_EQ(host.WriteRom(0x7FF8, Bytes({0x1F, 0xFF})), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x7FF8, 2)), "01 F4 ");
  ASSERT_EQ(host.Enter(40), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x3FFFFE, 2)), "FF FF ") << "high voltage entry is not its way";
}

TEST(TargetAccess, FamilyTheUnitDoesNotSupportIsRefused) {
  sim::TSimUnit unit(
      {.model = "Rook20", .kind = sim::TUnitKind::kFirmware, .chipName = "dsPIC30F4011"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(host.Exchange(0x1A), (TPacket{0xE5, "\x03"}));
  EXPECT_EQ(host.Enter(64), 0xFF);
}

TEST(TargetAccess, RequestsThatDoNotFitTheFamilysCellsAreRefused) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "dsPIC30F4011"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(64), 0x07);
  EXPECT_EQ(host.ReadRom(0x000101, 3), "<255>") << "instruction words start at even addresses";
  EXPECT_EQ(host.ReadRom(0x000100, 4), "<255>") << "three bytes per word";
  EXPECT_EQ(host.WriteRom(0x000100, Bytes({1, 2, 3, 4})), 0xFF);
  EXPECT_EQ(host.ReadRom(0x000100, 252), "<255>") << "the reply would not fit a packet";
}

// ---- chip rules ----

TEST(TargetRules, EraseThenProgramAlgorithmReplacesWhatIsThere) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC16F877A"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(16), 0x07);  // the erase-then-program variant of mode 17
  ASSERT_EQ(host.WriteRom(0x0020, Bytes({0x00, 0x00})), 0x07);
  ASSERT_EQ(host.WriteRom(0x0020, Bytes({0x55, 0x15})), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x0020, 2)), "55 15 ");
}

TEST(TargetRules, ChipIgnoresWritesUnderAnotherAlgorithm) {
  sim::TChipDefinition chip = *sim::FindBuiltInChip("PIC16F628A");
  chip.accessModes = {17, 16};
  sim::TSimUnit unit({.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chip = chip});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(19), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x2006, 2)), "66 10 ") << "any PIC16 algorithm reads the ID";
  ASSERT_EQ(host.WriteRom(0x0000, Bytes({0x00, 0x00})), 0x07);
  ASSERT_EQ(host.Erase(2), 0x07);
  EXPECT_EQ(Hex(unit.PeekRom(0x0000, 2)), "FF 3F ");
  ASSERT_EQ(host.Enter(17), 0x07);
  ASSERT_EQ(host.WriteRom(0x0000, Bytes({0x00, 0x00})), 0x07);
  EXPECT_EQ(Hex(unit.PeekRom(0x0000, 2)), "00 00 ");
}

TEST(TargetRules, Pic18ProtectionIsPerBlockAndOnlyEraseLiftsIt) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC18F452"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(40), 0x07);
  ASSERT_EQ(host.WriteRom(0x0100, Bytes({0x11})), 0x07);
  ASSERT_EQ(host.WriteRom(0x6000, Bytes({0x22})), 0x07);
  ASSERT_EQ(host.WriteRom(0x300008, Bytes({0x0E})), 0x07);  // CP0: the first quarter
  EXPECT_EQ(Hex(host.ReadRom(0x0100, 1)), "00 ");
  EXPECT_EQ(Hex(host.ReadRom(0x6000, 1)), "22 ");
  ASSERT_EQ(host.WriteRom(0x300008, Bytes({0x0F})), 0x07);  // a write cannot lift it
  EXPECT_EQ(Hex(host.ReadRom(0x300008, 1)), "0E ");
  // Other configuration bits are rewritten freely; write protection of the configuration
  // (bit 5 of byte 11) freezes them.
  ASSERT_EQ(host.WriteRom(0x300001, Bytes({0x22})), 0x07);
  ASSERT_EQ(host.WriteRom(0x300001, Bytes({0x25})), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x300001, 1)), "25 ");
  ASSERT_EQ(host.WriteRom(0x30000B, Bytes({0xC0})), 0x07);
  ASSERT_EQ(host.WriteRom(0x300001, Bytes({0x27})), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x300001, 1)), "25 ");
  ASSERT_EQ(host.Erase(0), 0x07);  // program erase: program protection off, config kept
  EXPECT_EQ(Hex(host.ReadRom(0x300008, 1)), "0F ");
  EXPECT_EQ(Hex(host.ReadRom(0x30000B, 1)), "C0 ");
  EXPECT_EQ(Hex(host.ReadRom(0x0100, 1)), "FF ");
}

TEST(TargetRules, FactoryCalibrationIsThereUntilAnErase) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC12F675"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(17), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x03FF, 2)), "80 34 ");
  EXPECT_EQ(Hex(host.ReadRom(0x2007, 2)), "FF 2F ");
  ASSERT_EQ(host.Erase(2), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x03FF, 2)), "FF 3F ");
  EXPECT_EQ(Hex(host.ReadRom(0x2007, 2)), "FF 3F ");
}

TEST(TargetRules, UnimplementedAddressesReadZero) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC16F877A"});
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(17), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x2004, 4)), "00 00 00 00 ");
  EXPECT_EQ(Hex(host.ReadRom(0x2000, 2)), "FF 3F ") << "user ID locations";
  EXPECT_EQ(Hex(host.ReadEeprom(0x0100, 1)), "00 ");
  EXPECT_EQ(host.WriteEeprom(0x0100, "\x12"), 0x07);
  EXPECT_EQ(unit.CellCount(TMemory::kEeprom), 256u);
}

TEST(TargetInspection, TestsCanSetAndReadMemoriesDirectly) {
  sim::TSimUnit unit(
      {.model = "Rook40", .kind = sim::TUnitKind::kFirmware, .chipName = "PIC18F4550"});
  unit.WriteCells(TMemory::kProgram, 0x10, {0xAB, 0xCD});
  unit.WriteCells(TMemory::kEeprom, 3, {0x42});
  EXPECT_EQ(unit.ReadCells(TMemory::kDeviceId, 0, 2), (std::vector<uint32_t>{0x03, 0x12}));
  TargetHost host(unit.Url());
  ASSERT_TRUE(host.Ok());
  ASSERT_EQ(host.Enter(44), 0x07);
  EXPECT_EQ(Hex(host.ReadRom(0x10, 2)), "AB CD ");
  EXPECT_EQ(Hex(host.ReadEeprom(3, 1)), "42 ");
  EXPECT_TRUE(unit.PokeRom(0x300001, "\x0F"));
  EXPECT_EQ(unit.ReadCells(TMemory::kConfig, 1, 1), (std::vector<uint32_t>{0x0F}));
}

}  // namespace
}  // namespace tethra::simtest
