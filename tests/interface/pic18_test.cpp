// Programming PIC18 targets through the built libraries against simulated units, as a host does:
// programs that gpasm builds at test time for a part with data EEPROM, a J-series part and a part
// with external-memory processor modes; download, verify, read-back, checksum, blank check, the
// erase kinds and burn modes, the configuration, code protection and the processor-mode warnings.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;

constexpr uint32_t kIdAddress = 0x200000;
constexpr uint32_t kConfigAddress = 0x300000;
constexpr uint32_t kEepromFileAddress = 0xF00000;

// A program for a PIC18 part (gpasm's processor name): code at 0 and 0x100, a filled range,
// bytes at 0x10, the ID locations, the configuration settings given and data EEPROM.
std::string Pic18Source(const std::string& processor, const std::string& config, bool eeprom,
                        bool ids = true, int fillBytes = 0x80) {
  std::ostringstream s;
  s << "  processor " << processor << "\n"
    << "  config " << config << "\n"
    << "  org 0\n  goto start\n  org 0x10\n  db 0x23, 0x01, 0x56, 0x04\n"
    << "  org 0x100\nstart:\n  movlw 0x55\n  bra start\n  fill 0x0A5A, " << fillBytes << "\n";
  if (ids)
    s << "  org 0x200000\n  db 1, 2, 3, 4, 5, 6, 7, 8\n";
  if (eeprom)
    s << "  org 0xF00000\n  de 1, 2, 3, 4, 0x55, 0xAA\n";
  s << "  end\n";
  return s.str();
}

const std::string k452Config = "OSC = HS, WDT = OFF, LVP = OFF";

// Every byte the file gives is in the chip: program memory, IDs, configuration and EEPROM.
void ExpectPic18Holds(const TProgrammingRig& rig, const ByteMap& file, bool jSeries = false) {
  for (const auto& [address, value] : file) {
    if (address >= kEepromFileAddress) {
      EXPECT_EQ(rig.Cell(TMemory::kEeprom, address - kEepromFileAddress), value) << address;
    } else if (address >= kConfigAddress) {
      EXPECT_EQ(rig.Cell(TMemory::kConfig, address - kConfigAddress), value) << address;
    } else if (address >= kIdAddress) {
      EXPECT_EQ(rig.Cell(TMemory::kUserId, address - kIdAddress), value) << address;
    } else if (!jSeries || address < 0x7FF8) {
      EXPECT_EQ(rig.Cell(TMemory::kProgram, address), value) << address;
    } else {
      EXPECT_EQ(rig.Cell(TMemory::kConfig, address - 0x7FF8), value) << address;
    }
  }
}

class Pic18Test : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_P(Pic18Test, DownloadVerifyReadBackChecksumEraseAndBlankCheck) {
  TProgrammingRig rig(GetParam(), "PIC18F452");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string hex = AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, true));
  const ByteMap image = ReadHexFile(hex);

  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.TargetName(), "PIC18F452");
  EXPECT_EQ(rig.Results(), "");
  ExpectPic18Holds(rig, image);
  EXPECT_FALSE(rig.unit.State().vppOn) << "the download ends the programming session";

  ASSERT_TRUE(rig.Verify(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");

  // A corrupted byte is reported at its byte address as a program byte.
  rig.unit.WriteCells(TMemory::kProgram, 0x111, {0x00});
  ASSERT_TRUE(rig.Verify(hex)) << rig.message;
  const std::string report = rig.Results();
  EXPECT_NE(report.find("0111"), std::string::npos) << report;
  EXPECT_NE(report.find("0A"), std::string::npos) << report;
  rig.unit.WriteCells(TMemory::kProgram, 0x111, {0x0A});

  // Read back: the file's bytes, the rest of program memory blank, the EEPROM at 0xF00000.
  const std::string uploaded = dir.File("upload.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);
  for (const auto& [address, value] : image) {
    ASSERT_TRUE(back.count(address)) << address;
    EXPECT_EQ(back.at(address), value) << "file address " << address;
  }
  EXPECT_EQ(back.at(0x7FFF), 0xFF);
  EXPECT_EQ(back.at(kEepromFileAddress + 0xFF), 0xFF);
  EXPECT_EQ(back.size(), 32768u + 8 + 14 + 256);

  uint16_t checksum = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_CALC_CHECKSUM>("DBG_CALC_CHECKSUM", &checksum,
                                                   TethraProgressCallback(nullptr)))
      << rig.message;
  uint16_t expected = 0;
  // Program memory, ID locations and configuration, as little-endian words.
  for (uint32_t a = 0; a < 0x8000; a += 2)
    expected = static_cast<uint16_t>(expected + WordAt(back, a));
  for (uint32_t a = kIdAddress; a < kIdAddress + 8; a += 2)
    expected = static_cast<uint16_t>(expected + WordAt(back, a));
  for (uint32_t a = kConfigAddress; a < kConfigAddress + 14; a += 2)
    expected = static_cast<uint16_t>(expected + WordAt(back, a));
  EXPECT_EQ(checksum, expected);

  EXPECT_TRUE(rig.BlankCheck(1));
  EXPECT_NE(rig.Results(), "") << "a programmed chip is not blank";
  ASSERT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), 0xFFu);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0), 0xFFu);
  EXPECT_TRUE(rig.BlankCheck(1)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_FALSE(rig.Locked());
}

TEST_P(Pic18Test, JSeriesPartKeepsItsConfigurationInProgramMemory) {
  TProgrammingRig rig(GetParam(), "PIC18F45J10");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string hex = AssembleHex(
      dir.Path(), "j", Pic18Source("p18f45j10", "WDTEN = OFF, XINST = OFF, FOSC = HS", false));
  EXPECT_FALSE(rig.Download(hex)) << "outside J-series mode the part does not answer";
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET18FJCHIP>("DBG_SET18FJCHIP", uint8_t(1)));
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  ExpectPic18Holds(rig, ReadHexFile(hex), true);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0xA0u);
  ASSERT_TRUE(rig.Verify(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
}

// Firmware before version 2 (the Hawk's) gets the halt-peripherals bit of 0xFD4 written after a
// PIC18 download, through the data-memory read and write; the chip is programmed either way, so
// a failure of that step only leaves its text. A newer firmware (the Wren's) is left alone.
TEST(Pic18HaltPeripherals, OlderFirmwareTriesTheRegisterAfterTheDownloadAndStillSucceeds) {
  UseSimulatedD2XX();
  TTempDir dir;
  const std::string hex =
      AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, false, true, 0x280));
  struct TCase {
    const char* model;
    std::optional<sim::TUnitKind> kind;
    bool tried;
  };
  const TCase cases[] = {{"Hawk", sim::TUnitKind::kFirmware, true},
                         {"Wren-40", std::nullopt, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.model);
    TProgrammingRig rig(kUsbBuild, "PIC18F452", {.model = c.model, .kind = c.kind});
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    ASSERT_TRUE(rig.Download(hex)) << rig.message;
    ExpectPic18Holds(rig, ReadHexFile(hex));
    // The simulated chip is not halted under the executive after a plain download, so the read
    // is refused: only the text tells that the step was made.
    EXPECT_EQ(rig.message.rfind("Could not read from target's RAM: ", 0) == 0, c.tried)
        << rig.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Pic18Test, ::testing::ValuesIn(AllBuilds()));

// ---- modes, protection and warnings (serial build) ---------------------------------------------

class Pic18ModesTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_F(Pic18ModesTest, EraseKindsEraseOnlyTheirMemory) {
  TProgrammingRig rig(kSerialBuild, "PIC18F452");
  ASSERT_TRUE(rig.connected);
  const std::string hex = AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, true));
  struct Case {
    uint8_t kind;
    bool programBlank;
    bool eepromBlank;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
    ASSERT_TRUE(rig.Download(hex)) << rig.message;
    ASSERT_TRUE(rig.Erase(c.kind)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100) == 0xFF, c.programBlank) << int(c.kind);
    EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0) == 0xFF, c.eepromBlank) << int(c.kind);
  }
}

TEST_F(Pic18ModesTest, BurnModeSelectsTheMemoriesWritten) {
  const std::string hex = AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, true));
  struct Case {
    uint8_t mode;
    bool program, eeprom, config;
  };
  for (const Case c : {Case{1, true, false, false}, Case{2, false, true, false},
                       Case{4, false, false, true}, Case{7, true, true, true}}) {
    TProgrammingRig rig(kSerialBuild, "PIC18F452");
    ASSERT_TRUE(rig.connected);
    ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_BURN_MODE>("DBG_SET_BURN_MODE", c.mode));
    ASSERT_TRUE(rig.Download(hex)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100) == 0x55, c.program) << int(c.mode);
    EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0) == 1, c.eeprom) << int(c.mode);
    EXPECT_EQ(rig.Cell(TMemory::kConfig, 1) == 0x22, c.config) << int(c.mode);
  }
}

// A queued patch (a serial number) goes out in write blocks that fit the unit's packets wherever
// it lies and however long it is. The file's code runs on from byte 0x100, which the simulated
// units' 250-byte packets cut into blocks of 246 bytes.
TEST_F(Pic18ModesTest, QueuedPatchesOfAnySizeAndPlaceAreWrittenAndVerified) {
  const std::string hex =
      AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, false, true, 0x280));
  const ByteMap image = ReadHexFile(hex);
  uint32_t end = 0x100;  // where the code from 0x100 on ends
  while (image.count(end))
    ++end;
  ASSERT_GT(end, 0x100u + 2 * 246) << "the code must fill more than two blocks";
  struct Case {
    const char* what;
    uint32_t address;
    uint32_t bytes;
  };
  const Case cases[] = {
      {"across the first block boundary", 0x100 + 244, 4},
      {"first bytes of a block, right after a full one", 0x100 + 246, 2},
      {"248 bytes from an odd address in empty memory", 0x15, 248},
      {"252 bytes in empty memory", 0x4000, 252},
      {"254 bytes across a block boundary", 0x100 + 246 - 10, 254},
      {"256 bytes continuing the image's end", end, 256},
      {"250 bytes into the image's last bytes and past them", end - 6, 250},
  };
  TProgrammingRig rig(kSerialBuild, "PIC18F452");
  ASSERT_TRUE(rig.connected);
  ASSERT_EQ(rig.TargetName(), "PIC18F452");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> patch;
    ByteMap expected = image;
    for (uint32_t i = 0; i < c.bytes; ++i) {
      patch.push_back(uint8_t(0x31 + 5 * i + c.address));
      expected[c.address + i] = patch.back();
    }
    ASSERT_TRUE(rig.Call<TethraFn_DBG_MODIFY_ROM>("DBG_MODIFY_ROM", c.address,
                                                  uint32_t(patch.size()), patch.data()))
        << rig.message;
    ASSERT_TRUE(rig.Download(hex)) << rig.message;
    EXPECT_EQ(rig.Results(), "");
    ExpectPic18Holds(rig, expected);
    EXPECT_EQ(rig.Cell(TMemory::kProgram, c.address - 1),
              image.count(c.address - 1) ? image.at(c.address - 1) : 0xFFu)
        << "the byte before the patch";
  }
}

TEST_F(Pic18ModesTest, ConfigurationReadsBackAsRawBytes) {
  TProgrammingRig rig(kSerialBuild, "PIC18F452");
  ASSERT_TRUE(rig.connected);
  const std::string hex = AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, true));
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  TethraShortText raw{}, fuses{};
  ASSERT_TRUE(rig.Call<TethraFn_DBG_READ_CONFIGURATION>("DBG_READ_CONFIGURATION", raw, int32_t(255),
                                                        fuses, int32_t(255)))
      << rig.message;
  EXPECT_EQ(Text(raw).substr(0, 11), "00\t22\t0F\t0E") << Text(raw);
  EXPECT_FALSE(Text(fuses).empty());
}

// A protected chip reads as zeros; whether a download erases it first depends on the erase mode
// and on the code-protection word (every program block and the EEPROM protected).
TEST_F(Pic18ModesTest, CodeProtectedChipIsErasedWhenFullyProtected) {
  const std::string hex = AssembleHex(dir.Path(), "prog", Pic18Source("p18f452", k452Config, true));
  struct Case {
    const char* name;
    uint8_t eraseMode;
    uint32_t protectionLow, protectionHigh;  // configuration bytes 8 and 9
    bool verifies;
  };
  const Case cases[] = {
      {"always erase", 0, 0x0F, 0xC0, true},
      {"limited erase, unprotected", 1, 0x0F, 0xC0, true},
      {"limited erase, all protected", 1, 0x00, 0x00, true},
      {"no erase, all protected", 2, 0x00, 0x00, true},
      {"no erase, one block protected", 2, 0x0E, 0xC0, false},
  };
  TProgrammingRig rig(kSerialBuild, "PIC18F452");
  ASSERT_TRUE(rig.connected);
  ASSERT_EQ(rig.TargetName(), "PIC18F452") << "the modes go to the detected target";
  for (const Case& c : cases) {
    ASSERT_TRUE(
        rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", c.eraseMode, uint8_t(1)))
        << c.name << ": " << rig.message;
    // The chip holds an older program under the protection.
    rig.unit.WriteCells(TMemory::kProgram, 0x100, {0x00});
    rig.unit.WriteCells(TMemory::kConfig, 8, {c.protectionLow, c.protectionHigh});
    ASSERT_TRUE(rig.Download(hex)) << c.name << ": " << rig.message;
    EXPECT_EQ(rig.Results().empty(), c.verifies) << c.name;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), c.verifies ? 0x55u : 0x00u) << c.name;
  }
}

// With the configuration write protection on in the file, the bytes after it are only written
// because the first pass leaves the protection off.
TEST_F(Pic18ModesTest, ConfigurationWriteProtectionIsSetInTheSecondPass) {
  const std::string hex = AssembleHex(
      dir.Path(), "wrtc", Pic18Source("p18f452", k452Config + ", WRTC = ON, EBTRB = ON", true));
  TProgrammingRig rig(kSerialBuild, "PIC18F452");
  ASSERT_TRUE(rig.connected);
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 11), 0xC0u);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 13), 0x00u);
}

// The host's answers to the warnings of the processor-mode check.
std::vector<std::string> gWarnings;
uint8_t gAnswer = 0;

uint8_t RecordWarning(const uint8_t* message, const uint8_t* caption) {
  gWarnings.push_back(Text(caption) + ": " + Text(message));
  return gAnswer;
}

TEST_F(Pic18ModesTest, ProcessorModeWarningsAndTheSwitchToMicrocontrollerMode) {
  const std::string bootBlock =
      "ICD Warning: The file being downloaded is for Microprocessor Boot Block mode. If you "
      "continue it will be switched to Microcontroller mode.";
  const std::string microprocessor =
      "ICD Warning: The file being downloaded is for Microprocessor mode. If you continue it will "
      "be switched to Microcontroller mode.";
  struct Case {
    const char* mode;
    bool callback;
    uint8_t answer;
    std::vector<std::string> warnings;
    bool succeeds;
    uint32_t program;    // the byte at 0x100 afterwards: written, untouched or erased
    uint32_t finalMode;  // configuration byte 4 afterwards
  };
  // A microprocessor-mode file's program is dropped after the warning; the chip is still erased.
  const Case cases[] = {
      {"MC", true, 0, {}, true, 0x55, 0x83},
      {"MPB", true, 0, {bootBlock}, true, 0x55, 0x81},
      {"MPB", true, 1, {bootBlock}, false, 0x00, 0x80},
      {"MP", true, 2, {microprocessor}, true, 0xFF, 0x82},
      {"MP", false, 0, {}, true, 0xFF, 0x82},
  };
  TProgrammingRig rig(kSerialBuild, "PIC18F8720");
  ASSERT_TRUE(rig.connected);
  for (const Case& c : cases) {
    const std::string hex =
        AssembleHex(dir.Path(), std::string("m") + c.mode,
                    Pic18Source("p18f8720", k452Config + ", MODE = " + c.mode, true));
    // The chip starts in extended microcontroller mode with its program memory programmed.
    rig.unit.WriteCells(TMemory::kConfig, 4, {0x80});
    rig.unit.WriteCells(TMemory::kProgram, 0x100, {0x00});
    gWarnings.clear();
    gAnswer = c.answer;
    ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_WARNING_CALLBACK>(
        "DBG_SET_WARNING_CALLBACK", c.callback ? &RecordWarning : TethraWarningCallback(nullptr)));
    EXPECT_EQ(rig.Download(hex), c.succeeds) << c.mode << ": " << rig.message;
    if (!c.succeeds) {
      EXPECT_EQ(rig.message, "Canceled by the user");
    }
    EXPECT_EQ(gWarnings, c.warnings) << c.mode;
    EXPECT_EQ(rig.Cell(TMemory::kConfig, 4), c.finalMode) << c.mode;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), c.program) << c.mode;
  }
}

// A chip left in microprocessor mode has its program memory switched off: the download switches
// it to microcontroller mode before it writes, also when it erases nothing but program memory.
TEST_F(Pic18ModesTest, ChipInMicroprocessorModeIsSwitchedBeforeProgramming) {
  const std::string hex =
      AssembleHex(dir.Path(), "mc", Pic18Source("p18f8720", k452Config + ", MODE = MC", true));
  TProgrammingRig rig(kSerialBuild, "PIC18F8720");
  ASSERT_TRUE(rig.connected);
  rig.unit.WriteCells(TMemory::kConfig, 4, {0x82});
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_BURN_MODE>("DBG_SET_BURN_MODE", uint8_t(1)));
  ASSERT_TRUE(rig.Download(hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 4), 0x83u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), 0x55u);
}

}  // namespace
}  // namespace tethra::test
