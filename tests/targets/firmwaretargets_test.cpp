// The targets that stand for the ICD itself in a firmware update: which HEX records each takes and
// where they go, the object detection hands out per kind of ICD, and the update's erase batches
// and refusals against simulated units (serial core).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/interface/firmwareupdate.h"
#include "driver/interface/session.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/fmcicd.h"
#include "driver/targets/ftethra.h"
#include "driver/targets/getpic.h"
#include "driver/targets/hexloader.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"

namespace tethra {
namespace {

using sim::TSimUnit;
using sim::TTranscriptEntry;
using sim::TUnitKind;

struct TRecordSpec {
  int32_t address;
  size_t bytes;
};

// A HEX file with one data record per spec, each byte its address's low byte, and a last line.
std::string WriteHex(const test::TTempDir& dir, const std::string& name,
                     const std::vector<TRecordSpec>& records, const std::string& lastLine = "",
                     const std::string& header = "") {
  THEXWriter writer;
  for (const TRecordSpec& record : records) {
    std::string data;
    for (size_t i = 0; i < record.bytes; ++i)
      data.push_back(static_cast<char>((record.address + i) & 0xFF));
    writer.AddBlock(memdata{record.address, data, 0});
  }
  const std::string path = dir.File(name);
  test::WriteTextFile(path, header + writer.Format(lastLine, true));
  return path;
}

std::vector<int32_t> AddressesOf(const TStoredMemList& blocks) {
  std::vector<int32_t> addresses;
  for (const StoredMem& block : blocks)
    addresses.push_back(block.Address);
  return addresses;
}

// ---- intake ----------------------------------------------------------------------------------

TEST(FirmwareTargetIntake, IcdRomKeepsProgramRecordsBelowTheProcessorsLimit) {
  test::TTempDir dir;
  struct Case {
    bool pic18;
    std::vector<int32_t> kept;  // chip addresses after normalising
  };
  // Program memory, the configuration record, a record just past it, a PIC16 configuration word,
  // the last record below a PIC16 unit's limit and one at it (which continues the one before), the
  // last below a PIC18 unit's limit and its data EEPROM.
  const std::vector<TRecordSpec> records = {{0x0800, 16},   {0x300000, 8}, {0x300010, 2},
                                            {0x400E, 2},    {0x41F0, 16},  {0x4200, 2},
                                            {0xEFFFF0, 16}, {0xF00000, 4}};
  const Case cases[] = {
      {true, {0x0800, 0x300010, 0x400E, 0x41F0, 0xEFFFF0}},
      {false, {0x0400, 0x20F8}},
  };
  for (const Case& c : cases) {
    TFTETHRA target;
    target.Pic18 = c.pic18;
    std::string trailer, error;
    LoadHexDirect(target, WriteHex(dir, "fw.hex", records), trailer, error);
    ASSERT_EQ(error, "");
    target.Reblock(target.BlockSize());
    target.Normalise();
    EXPECT_EQ(AddressesOf(target.Image.ProgramBlocks), c.kept) << "PIC18 " << c.pic18;
  }
}

TEST(FirmwareTargetIntake, MicrochipIcdMemorySkipsTheConfigurationWordAndKeepsEepromApart) {
  test::TTempDir dir;
  const std::string path = WriteHex(
      dir, "booload.hex", {{0x0000, 64}, {0x0040, 64}, {0x400E, 2}, {0x41FE, 2}, {0x4200, 6}}, "",
      "; SWITCH_CODE_START = 0x0020\r\n; SWITCH_CODE_LENGTH = 0x001F\r\n");
  TFMCICD target;
  std::string trailer, error;
  LoadHexDirect(target, path, trailer, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(target.ProtectedStart, 0x20u);
  EXPECT_EQ(target.ProtectedLength, 0x1Fu);
  // Word 0x2007 is gone; word 0x2100 and up are kept apart, at their word addresses.
  target.Reblock(target.BlockSize());
  target.Normalise();
  EXPECT_EQ(AddressesOf(target.Image.ProgramBlocks),
            (std::vector<int32_t>{0x0000, 0x0020, 0x20FF}));
  EXPECT_EQ(target.Image.ProgramBlocks[1].Data[0], 0x40) << "the bytes stay with their words";
  EXPECT_EQ(AddressesOf(target.Unwritten), (std::vector<int32_t>{0x2100}));
  // Loading again starts afresh.
  LoadHexDirect(target, WriteHex(dir, "plain.hex", {{0x0100, 2}}), trailer, error);
  EXPECT_TRUE(target.Unwritten.empty());
  EXPECT_EQ(target.ProtectedLength, 0u);
}

// ---- the object for the ICD -----------------------------------------------------------------

TEST(IcdTargetFor, EachKindGetsItsClassAndKeepsItWhileTheClassFits) {
  TGetPic& getPic = TGetPic::Instance();
  TIcdLink link;
  TFPIC* first = getPic.IcdTargetFor(link, VendorFirmware);
  ASSERT_NE(dynamic_cast<TFTETHRA*>(first), nullptr);
  first->WideAddressing = true;
  first->ImageName = "kept";
  for (uint8_t kind : {FirmwareReloadNeeded, Hawk, BootloaderWaiting, SlotLoader, GangLoader}) {
    TFPIC* again = getPic.IcdTargetFor(link, kind);
    EXPECT_EQ(again, first) << int(kind);
    EXPECT_FALSE(again->WideAddressing);
  }
  EXPECT_EQ(first->ImageName, "kept");
  TFPIC* microchip = getPic.IcdTargetFor(link, NoResponse);
  EXPECT_NE(dynamic_cast<TFMCICD*>(microchip), nullptr);
  EXPECT_EQ(getPic.IcdTargetFor(link, NoResponse), microchip);
  EXPECT_EQ(getPic.IcdTargetFor(link, BadResponse), nullptr);
  EXPECT_EQ(getPic.IcdTargetFor(link, 8), nullptr);
  EXPECT_NE(dynamic_cast<TFTETHRA*>(getPic.IcdTargetFor(link, VendorFirmware)), nullptr);
  getPic.Release();
}

// ---- the update against simulated units --------------------------------------------------------

class UpdateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    session.Link.Port.reset();
    TGetPic::Instance().Release();
  }

  void Start(const sim::TUnitOptions& options) {
    unit = std::make_unique<TSimUnit>(options);
    auto port = std::make_unique<TicdDevicePort>();
    port->SetPortName(unit->Url());
    port->Open();
    ASSERT_TRUE(port->IsOpen());
    session.Link.Port = std::move(port);
    session.Link.IcdBootloaderSeen = false;
    session.Link.HawkBootloaderSeen = false;
    ResetICD(session.Link);
    session.Link.ConnectionState = ConnectionStateForGreeting(WaitForGreeting(session.Link));
    unit->ClearTranscript();
  }

  // Address and block count of every erase the unit received.
  std::vector<std::pair<uint32_t, int>> Erases() const {
    std::vector<std::pair<uint32_t, int>> erases;
    for (const TTranscriptEntry& entry : unit->Transcript()) {
      if (entry.direction != sim::TDirection::kToUnit || entry.kind != TTranscriptEntry::kFrame ||
          entry.code != 0x3A)
        continue;
      const std::string p = entry.bytes.substr(3, 4);
      erases.emplace_back(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 |
                              static_cast<uint8_t>(p[2]) << 16,
                          static_cast<uint8_t>(p[3]));
    }
    return erases;
  }

  DriverSession& session = TheSession();
  std::unique_ptr<TSimUnit> unit;
  test::TTempDir dir;
};

TEST_F(UpdateTest, EraseBatchesFollowEachOtherOverTheWholeImage) {
  struct Case {
    const char* model;
    const char* lastLine;
    int32_t start;  // HEX address
    int blocks;
    std::vector<std::pair<uint32_t, int>> erases;
  };
  const Case cases[] = {
      // More than two batches on a PIC18 unit: each starts where the one before ended.
      {"Rook40",
       ";PIC18F452",
       0x800,
       600,
       {{0x800, 255}, {0x800 + 16320, 255}, {0x800 + 32640, 90}}},
      // A PIC16 unit counts ROM addresses in words: a batch of 255 blocks spans 8160 of them.
      {"Rook", "", 0, 256, {{0, 255}, {8160, 1}}},
  };
  for (const Case& c : cases) {
    Start({.model = c.model, .kind = TUnitKind::kIcdBootloader});
    ASSERT_TRUE(session.Link.IcdBootloaderSeen);
    std::vector<TRecordSpec> records;
    for (int i = 0; i < c.blocks * 4; ++i)
      records.push_back({c.start + 16 * i, 16});
    const std::string file = WriteHex(dir, "fw.hex", records, c.lastLine);
    std::string message;
    ASSERT_TRUE(UpdateFirmware(session, file, nullptr, message)) << c.model << ": " << message;
    EXPECT_EQ(Erases(), c.erases) << c.model;
    const std::vector<uint8_t> rom = unit->IcdRom();
    for (const TRecordSpec& record : records)
      for (size_t i = 0; i < record.bytes; ++i)
        ASSERT_EQ(rom[record.address + i], (record.address + i) & 0xFF) << c.model;
    session.Link.Port.reset();
  }
}

TEST_F(UpdateTest, BadResponseUnitHasNoFirmwareTarget) {
  Start({.model = "Rook40", .kind = TUnitKind::kFirmware});
  session.Link.ConnectionState = BadResponse;
  const std::string file = WriteHex(dir, "fw.hex", {{0x800, 64}}, ";PIC18F452");
  std::string message;
  EXPECT_FALSE(UpdateFirmware(session, file, nullptr, message));
  EXPECT_EQ(message, "The current device does not support this operation");
}

TEST_F(UpdateTest, BootloaderThatDoesNotGreetCannotBeReset) {
  Start({.model = "Rook40", .kind = TUnitKind::kIcdBootloader});
  unit->SetKind(TUnitKind::kFirmware);  // greets as firmware from now on
  const std::string file = WriteHex(dir, "fw.hex", {{0x800, 64}}, ";PIC18F452");
  std::string message;
  EXPECT_FALSE(UpdateFirmware(session, file, nullptr, message));
  EXPECT_EQ(message, "Cannot reset ICD.");
  EXPECT_TRUE(Erases().empty());
}

}  // namespace
}  // namespace tethra
