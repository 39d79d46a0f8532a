// Programming PIC10/12/16 targets through the built libraries against simulated units, as a host
// does: HEX and COFF files that gputils builds at test time, download, verify, erase, blank check,
// read-back, checksum, the modes, queued patches, cancelling and a unit that stops answering.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

extern char** environ;

namespace tethra::test {
namespace {

using sim::TMemory;
using ByteMap = std::map<uint32_t, uint8_t>;

const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

// Runs a gputils program in the folder; true when it exits with 0.
bool RunIn(const std::string& folder, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ByteMap ReadHexFile(const std::string& path) {
  ByteMap bytes;
  std::ifstream in(path);
  std::string line;
  uint32_t upper = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != ':')
      continue;
    auto byteAt = [&](size_t i) {
      return static_cast<uint8_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    const uint8_t count = byteAt(0);
    const uint32_t address = byteAt(1) << 8 | byteAt(2);
    const uint8_t type = byteAt(3);
    if (type == 4)
      upper = static_cast<uint32_t>(byteAt(4) << 8 | byteAt(5)) << 16;
    if (type != 0)
      continue;
    for (uint8_t i = 0; i < count; ++i)
      bytes[upper + address + i] = byteAt(4 + i);
  }
  return bytes;
}

uint16_t WordAt(const ByteMap& bytes, uint32_t fileAddress) {
  return static_cast<uint16_t>(bytes.at(fileAddress) | bytes.at(fileAddress + 1) << 8);
}

// A program for the chip: code at 0 and 0x100, a filled range, ID locations, configuration and
// data EEPROM.
std::string Source(const std::string& processor, const std::string& config, bool eeprom,
                   int fillWords = 0x180) {
  std::ostringstream s;
  s << "  processor " << processor << "\n"
    << "  __config " << config << "\n"
    << "  __idlocs 0x1234\n"
    << "  org 0\n  goto start\n  org 0x10\n  dw 0x0123, 0x0456\n"
    << "  org 0x100\nstart:\n  movlw 0x55\n  movwf 0x20\n  goto start\n"
    << "  fill 0x0A5A, " << fillWords << "\n";
  if (eeprom)
    s << "  org 0x2100\n  de 1, 2, 3, 4, 0x55, 0xAA\n";
  s << "  end\n";
  return s.str();
}

struct TBuiltFile {
  std::string hex;
  std::string coff;
};

TBuiltFile Build(const std::string& folder, const std::string& name, const std::string& source) {
  WriteTextFile(folder + "/" + name + ".asm", source);
  EXPECT_TRUE(RunIn(folder, {"gpasm", "-c", "-C", "-q", name + ".asm", "-o", name + ".o"}));
  EXPECT_TRUE(RunIn(folder, {"gplink", "-q", "-c", "-o", name + ".hex", name + ".o"}));
  return {folder + "/" + name + ".hex", folder + "/" + name + ".cof"};
}

// One library connected to one simulated unit with a target chip.
class TProgrammingRig {
 public:
  TProgrammingRig(const TBuild& build, const std::string& chip, const std::string& model = "")
      : unit(bench.AddUnit({.model = !model.empty() ? model
                                     : build.usb    ? "Wren-40"
                                                    : "Rook40",
                            .chipName = chip,
                            .chipDatabase = kDatabase})),
        library(build) {
    if (build.usb) {
      bench.SetUsbDevices({{.description = "VYX Wren-40", .serial = "W0001", .unit = &unit}});
      settings = bench.WriteSettings(build, "VYX Wren-40", 250000);
    } else {
      bench.MapComPort(1, unit);
      settings = bench.WriteSettings(build, "Com1", 115200);
    }
    connected = library.Loaded() && library.Establish(settings);
  }

  template <typename Fn, typename... Args>
  bool Call(const char* name, Args... args) {
    TethraShortText msg{};
    const bool result = library.Bind<Fn>(name)(args..., msg, 255) != 0;
    message = Text(msg);
    return result;
  }

  bool Download(const std::string& file, TethraProgressCallback progress = nullptr,
                uint8_t debug = 0) {
    const std::vector<uint8_t> name = ShortText(file);
    return Call<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET", name.data(), &debug,
                                                 progress);
  }
  bool DownloadWithoutErase(const std::string& file) {
    const std::vector<uint8_t> name = ShortText(file);
    uint8_t debug = 0;
    TethraShortText msg{};
    const bool result = library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET1>("DBG_DOWNLOAD_TO_TARGET1")(
                            name.data(), &debug, nullptr, msg, 255, 0) != 0;
    message = Text(msg);
    return result;
  }
  bool Verify(const std::string& file) {
    const std::vector<uint8_t> name = ShortText(file);
    return Call<TethraFn_DBG_VERIFY_HEX_FILE>("DBG_VERIFY_HEX_FILE", name.data(),
                                              TethraProgressCallback(nullptr));
  }
  bool Upload(const std::string& file) {
    const std::vector<uint8_t> name = ShortText(file);
    return Call<TethraFn_DBG_UPLOAD_FROM_TARGET>("DBG_UPLOAD_FROM_TARGET", name.data(),
                                                 TethraProgressCallback(nullptr));
  }
  bool Erase(uint8_t kind) { return Call<TethraFn_DBG_ERASE_CHIP>("DBG_ERASE_CHIP", kind); }
  bool BlankCheck(int32_t region) {
    return Call<TethraFn_DBG_VERIFY_BLANK>("DBG_VERIFY_BLANK", region, uint8_t(1),
                                           TethraProgressCallback(nullptr));
  }
  // The verification report; empty when the last verify found nothing.
  std::string Results() {
    const auto get =
        library.Bind<TethraFn_DBG_GET_VERIFICATION_RESULTS>("DBG_GET_VERIFICATION_RESULTS");
    int32_t needed = -1;
    TethraShortText text{};
    EXPECT_TRUE(get(nullptr, 0, &needed, text));
    if (needed <= 0)
      return {};
    std::vector<char> buffer(static_cast<size_t>(needed));
    EXPECT_TRUE(get(buffer.data(), needed, &needed, text));
    return std::string(buffer.data());
  }
  std::string TargetName() {
    TethraShortText name{};
    Call<TethraFn_DBG_GET_TARGET_NAME>("DBG_GET_TARGET_NAME", name, int32_t(255), uint8_t(0));
    return Text(name);
  }
  bool Locked() const { return library.Locked(); }

  uint32_t Cell(TMemory memory, size_t index) const {
    return unit.ReadCells(memory, index, 1).at(0);
  }

  TUnitBench bench;
  sim::TSimUnit& unit;
  THostLibrary library;
  std::string settings;
  bool connected = false;
  std::string message;
};

// Every byte the file gives for program memory, IDs, configuration and EEPROM is in the chip.
void ExpectChipHolds(const TProgrammingRig& rig, const ByteMap& file) {
  for (const auto& [address, value] : file) {
    if (address % 2 != 0)
      continue;
    const uint16_t word = WordAt(file, address);
    if (address < 0x4000) {
      EXPECT_EQ(rig.Cell(TMemory::kProgram, address / 2), word) << "program word " << address / 2;
    } else if (address < 0x4008) {
      EXPECT_EQ(rig.Cell(TMemory::kUserId, (address - 0x4000) / 2), word) << "ID " << address;
    } else if (address == 0x400E) {
      EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), word);
    } else if (address >= 0x4200) {
      EXPECT_EQ(rig.Cell(TMemory::kEeprom, (address - 0x4200) / 2), value) << "EEPROM " << address;
    }
  }
}

class Pic16F877ATest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_P(Pic16F877ATest, DownloadVerifyEraseBlankCheckAndReadBack) {
  TProgrammingRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F32", true));
  const ByteMap image = ReadHexFile(file.hex);

  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_FALSE(rig.Locked());
  EXPECT_EQ(rig.Results(), "");
  ExpectChipHolds(rig, image);
  EXPECT_FALSE(rig.unit.State().vppOn) << "the download ends the programming session";

  ASSERT_TRUE(rig.Verify(file.hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");

  rig.unit.WriteCells(TMemory::kProgram, 0x101, {0x0000});
  ASSERT_TRUE(rig.Verify(file.hex)) << rig.message;
  const std::string report = rig.Results();
  EXPECT_NE(report.find("0101\t0000\t" + std::string("00A0") + "\t"), std::string::npos) << report;
  EXPECT_EQ(rig.Results(), "") << "handing the report out clears it";

  // Read back: every byte of the file is in the uploaded image, the rest reads blank.
  const std::string uploaded = dir.File("upload.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);
  for (const auto& [address, value] : image) {
    if (address == 0x202 || address == 0x203)
      continue;  // the corrupted word
    ASSERT_TRUE(back.count(address)) << address;
    EXPECT_EQ(back.at(address), value) << "file address " << address;
  }
  EXPECT_EQ(WordAt(back, 2 * 0x1FFF), 0x3FFF);
  EXPECT_EQ(back.size(), 2u * 8192 + 8 + 2 + 2 * 256);

  uint16_t checksum = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_CALC_CHECKSUM>("DBG_CALC_CHECKSUM", &checksum,
                                                   TethraProgressCallback(nullptr)))
      << rig.message;
  uint16_t expected = 0;
  for (uint32_t a = 0; a < 0x4010; a += 2)
    if (back.count(a))
      expected = static_cast<uint16_t>(expected + WordAt(back, a));
  EXPECT_EQ(checksum, expected);
  rig.unit.WriteCells(TMemory::kProgram, 0x101, {0x00A0});

  EXPECT_TRUE(rig.BlankCheck(1));
  EXPECT_NE(rig.Results(), "") << "a programmed chip is not blank";
  ASSERT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), 0x3FFFu);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0), 0xFFu);
  EXPECT_TRUE(rig.BlankCheck(1)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_FALSE(rig.Locked());
}

TEST_P(Pic16F877ATest, CoffFileDownloadsLikeItsHexFile) {
  TProgrammingRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F3A", true));
  ASSERT_TRUE(rig.Download(file.coff)) << rig.message;
  ExpectChipHolds(rig, ReadHexFile(file.hex));
  ASSERT_TRUE(rig.Verify(file.coff)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, Pic16F877ATest, ::testing::Values(kSerialBuild, kUsbBuild));

// ---- modes, patches and failures (serial build) -------------------------------------------------

class ProgrammingTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_F(ProgrammingTest, EraseKindsEraseOnlyTheirMemory) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F32", true));
  struct Case {
    uint8_t kind;
    bool programBlank;
    bool eepromBlank;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
    ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
    ASSERT_TRUE(rig.Erase(c.kind)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100) == 0x3FFF, c.programBlank) << int(c.kind);
    EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0) == 0xFF, c.eepromBlank) << int(c.kind);
  }
}

TEST_F(ProgrammingTest, BurnModeSelectsTheMemoriesWritten) {
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F32", true));
  struct Case {
    uint8_t mode;
    bool program, eeprom, config;
  };
  for (const Case c : {Case{1, true, false, false}, Case{2, false, true, false},
                       Case{4, false, false, true}, Case{7, true, true, true}}) {
    TProgrammingRig rig(kSerialBuild, "PIC16F877A");
    ASSERT_TRUE(rig.connected);
    ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_BURN_MODE>("DBG_SET_BURN_MODE", c.mode));
    ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100) != 0x3FFF, c.program) << int(c.mode);
    EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0) == 1, c.eeprom) << int(c.mode);
    EXPECT_EQ(rig.Cell(TMemory::kConfig, 0) == 0x3F32, c.config) << int(c.mode);
  }
}

TEST_F(ProgrammingTest, ProgramOnlyWithoutEraseShowsTheFlashCanOnlyLoseBits) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile first = Build(dir.Path(), "a", Source("16f877a", "0x3F32", false));
  std::string other = Source("16f877a", "0x3F32", false);
  other.replace(other.find("0x0123"), 6, "0x3210");
  const TBuiltFile second = Build(dir.Path(), "b", other);
  ASSERT_TRUE(rig.Download(first.hex)) << rig.message;

  EXPECT_FALSE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(2), uint8_t(0)));
  EXPECT_EQ(rig.message, "This erase mode cannot be used with the programming mode selected");
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(0), uint8_t(0)))
      << rig.message;
  // No erase asked for: the new word is ANDed into the old one, and the verify names it.
  ASSERT_TRUE(rig.DownloadWithoutErase(second.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x10), 0x0123u & 0x3210u);
  EXPECT_NE(rig.Results().find("0010\t0000\t3210\t"), std::string::npos);

  // The limited erase erases program memory before writing it.
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(1), uint8_t(0)));
  ASSERT_TRUE(rig.Download(second.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x10), 0x3210u);
  EXPECT_EQ(rig.Results(), "");

  // Erase-then-program writes without a separate erase.
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(2), uint8_t(1)));
  ASSERT_TRUE(rig.Download(first.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x10), 0x0123u);
  EXPECT_EQ(rig.Results(), "");
}

TEST_F(ProgrammingTest, ModifyPatchesAreMergedIntoTheNextDownload) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F32", true));
  const uint8_t word[] = {0x34, 0x12};
  EXPECT_FALSE(
      rig.Call<TethraFn_DBG_MODIFY_ROM>("DBG_MODIFY_ROM", uint32_t(0x10), uint32_t(2), word));
  EXPECT_EQ(rig.message, "Could not detect target chip");
  ASSERT_EQ(rig.TargetName(), "PIC16F877A");
  ASSERT_TRUE(
      rig.Call<TethraFn_DBG_MODIFY_ROM>("DBG_MODIFY_ROM", uint32_t(0x11), uint32_t(2), word));
  const uint8_t serial[] = {0xAB};
  ASSERT_TRUE(
      rig.Call<TethraFn_DBG_MODIFY_EEPROM>("DBG_MODIFY_EEPROM", uint16_t(4), uint16_t(1), serial));
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x10), 0x0123u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x11), 0x1234u);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 4), 0xABu);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 5), 0xAAu);
}

uint8_t StopAtOnce(int32_t, uint8_t, const uint8_t*) {
  return 0;
}

TEST_F(ProgrammingTest, CancelAtTheFirstReportWritesNothing) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F32", false));
  EXPECT_FALSE(rig.Download(file.hex, StopAtOnce));
  EXPECT_EQ(rig.message, "Canceled by the user");
  EXPECT_FALSE(rig.Locked());
  EXPECT_FALSE(rig.unit.State().vppOn);
  for (size_t i = 0; i < rig.unit.CellCount(TMemory::kProgram); ++i)
    ASSERT_EQ(rig.Cell(TMemory::kProgram, i), 0x3FFFu) << i;
}

TEST_F(ProgrammingTest, UnitThatGoesSilentEndsTheDownloadWithoutKeepingTheLock) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f877a", "0x3F32", true));
  rig.unit.StopAnsweringAfter(40);
  EXPECT_FALSE(rig.Download(file.hex));
  EXPECT_FALSE(rig.message.empty());
  EXPECT_NE(rig.message.find("ack"), std::string::npos) << rig.message;
  EXPECT_FALSE(rig.Locked());
}

TEST_F(ProgrammingTest, FileForAFamilyTheFirmwareLacksAsksForAFirmwareUpdate) {
  TProgrammingRig rig(kSerialBuild, "", "Rook20");
  ASSERT_TRUE(rig.connected);
  const std::string file = dir.File("dspic.hex");
  WriteTextFile(file, ":020000040000FA\r\n:00000001FF\r\n;DSPIC30F4011\r\n");
  EXPECT_FALSE(rig.Download(file));
  EXPECT_EQ(rig.message,
            "The ICD cannot detect the target.\n\rIt may be that the firmware of the connected ICD "
            "does not support the \n\rtarget you are trying to program. Make sure you update to "
            "firmware that supports \n\rDSPIC target chips.");
  const std::string pic16 = dir.File("pic16.hex");
  WriteTextFile(pic16, ":00000001FF\r\n;PIC16F877A\r\n");
  EXPECT_FALSE(rig.Download(pic16));
  EXPECT_EQ(rig.message, "Could not detect the target chip");
  EXPECT_FALSE(rig.Locked());
}

TEST_F(ProgrammingTest, DetectionNamesTheChipAndItsFamilies) {
  TProgrammingRig rig(kSerialBuild, "PIC16F628A");
  ASSERT_TRUE(rig.connected);
  EXPECT_EQ(rig.TargetName(), "PIC16F628A");
  uint8_t targets = 0, families = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_GET_SUPPORTED_TARGETS>("DBG_GET_SUPPORTED_TARGETS", &targets,
                                                           &families));
  EXPECT_EQ(families, 7);
  EXPECT_EQ(targets, 22);
  TethraShortText ids{};
  ASSERT_TRUE(
      rig.Call<TethraFn_DBG_GET_DEVICE_ID>("DBG_GET_DEVICE_ID", uint8_t(2), ids, int32_t(255)));
  EXPECT_EQ(Text(ids).substr(0, 9), "PIC16=106");
  const TBuiltFile file = Build(dir.Path(), "prog", Source("16f628a", "0x3F10", true));
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  ExpectChipHolds(rig, ReadHexFile(file.hex));
  TethraShortText raw{}, fuses{};
  ASSERT_TRUE(rig.Call<TethraFn_DBG_READ_CONFIGURATION>("DBG_READ_CONFIGURATION", raw, int32_t(255),
                                                        fuses, int32_t(255)));
  EXPECT_EQ(Text(raw), "10\t3F");
  EXPECT_FALSE(Text(fuses).empty());
}

TEST_F(ProgrammingTest, NoTargetGivesTheDetectionHint) {
  TProgrammingRig rig(kSerialBuild, "");
  ASSERT_TRUE(rig.connected);
  EXPECT_EQ(rig.TargetName(), "");
  EXPECT_EQ(rig.message, "Could not detect target chip");
  EXPECT_FALSE(rig.Erase(2));
  EXPECT_EQ(rig.message,
            "Could not detect target chip\r\nMake sure you select the correct target type(Normal "
            "or Jseries)\n\r");
}

TEST_F(ProgrammingTest, CalibrationWordAndBandgapBitsSurviveEraseAndDownload) {
  TProgrammingRig rig(kSerialBuild, "PIC12F675");
  ASSERT_TRUE(rig.connected);
  const uint32_t calibration = rig.Cell(TMemory::kProgram, 0x3FF);
  const uint32_t bandgap = rig.Cell(TMemory::kConfig, 0) & 0x3000;
  ASSERT_NE(calibration, 0x3FFFu);
  ASSERT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x3FF), calibration);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0) & 0x3000, bandgap);
  const TBuiltFile file = Build(dir.Path(), "prog", Source("12f675", "0x31C4", true, 0x40));
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x3FF), calibration);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), (0x31C4u & 0x0FFF) | bandgap);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), 0x3055u);
}

TEST_F(ProgrammingTest, BaselinePartWithoutDeviceIdIsProgrammedByName) {
  TProgrammingRig rig(kSerialBuild, "PIC10F200");
  ASSERT_TRUE(rig.connected);
  EXPECT_EQ(rig.TargetName(), "");
  const std::vector<uint8_t> name = ShortText("PIC10F200");
  ASSERT_TRUE(rig.Call<TethraFn_DBG_FORCE_CHIP>("DBG_FORCE_CHIP", name.data())) << rig.message;
  EXPECT_EQ(rig.TargetName(), "PIC10F200");
  const uint32_t calibration = rig.Cell(TMemory::kProgram, 0xFF);
  std::ostringstream s;
  s << "  processor 10f200\n  __config 0x0FEB\n  org 0\n  movlw 0x12\n  goto 0\n"
    << "  org 0x80\n  fill 0x0A5A, 0x20\n  end\n";
  const TBuiltFile file = Build(dir.Path(), "base", s.str());
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0), 0x0C12u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x80), 0x0A5Au);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0x0FEBu);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0xFF), calibration);
  ASSERT_TRUE(rig.Verify(file.hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  const std::vector<uint8_t> none = ShortText("");
  EXPECT_TRUE(rig.Call<TethraFn_DBG_FORCE_CHIP>("DBG_FORCE_CHIP", none.data()));
}

}  // namespace
}  // namespace tethra::test
