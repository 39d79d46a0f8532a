// Replacing the ICD's own firmware through the built libraries against simulated units, as a host
// does: firmware images that gpasm builds at test time, updated through a bootloader, through a
// firmware's own loader, and into a unit that still runs the Microchip firmware (first the vendor
// bootloader image, then the firmware), with the erase batches, cancelling, verification and the
// bootloader start.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

extern char** environ;

namespace tethra::test {
namespace {

using sim::TTranscriptEntry;
using sim::TUnitKind;
using sim::TUnitMode;

constexpr char kUnsupported[] = "Current ICD type does not support this operation";
constexpr uint32_t kFirmwareOrigin = 0x800;
// 300 blocks of 64 bytes: more than one erase command can take.
constexpr int kFirmwareWords = 9600;

// Assembles source in absolute mode; returns the HEX file, with extra appended to it.
std::string Assemble(const std::string& folder, const std::string& name, const std::string& source,
                     const std::string& prefix = "", const std::string& suffix = "") {
  WriteTextFile(folder + "/" + name + ".asm", source);
  EXPECT_TRUE(RunIn(folder, {"gpasm", "-q", name + ".asm", "-o", name + ".hex"}));
  const std::string path = folder + "/" + name + ".hex";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  WriteTextFile(path, prefix + text.str() + suffix);
  return path;
}

// Words that differ from block to block, so that a block in the wrong place shows.
std::string VariedWords(int count, const char* mask, int salt = 0) {
  // gpasm reads plain numbers as hexadecimal: decimal ones carry a leading dot.
  std::ostringstream s;
  s << "  variable i, j\ni = 0\n  while i < ." << (count + 199) / 200 << "\nj = 0\n"
    << "  while j < .200 && i * .200 + j < ." << count << "\n"
    << "  dw (((i * .200 + j) * .40503 + .17) ^ ." << salt << ") & " << mask
    << "\nj = j + 1\n  endw\n"
    << "i = i + 1\n  endw\n";
  return s.str();
}

// Firmware for a unit whose processor is a PIC18: program memory from 0x800, a configuration
// record at 0x300000 and data EEPROM (neither goes into the ICD ROM), and the processor named on
// the last line.
std::string Pic18Firmware(const std::string& folder, const std::string& name, int salt = 0) {
  std::ostringstream s;
  s << "  processor 18f452\n  org 0x" << std::hex << kFirmwareOrigin << std::dec << "\n"
    << VariedWords(kFirmwareWords, "0xFFFF", salt)
    << "  org 0x300000\n  db 0x00, 0x22, 0x0F, 0x0E, 0x00, 0x01, 0x81, 0x00\n"
    << "  org 0xF00000\n  de 1, 2, 3, 4\n  end\n";
  return Assemble(folder, name, s.str(), "", ";PIC18F452\n");
}

// Firmware for a unit whose processor is a PIC16 (word addressed), with its configuration word.
std::string Pic16Firmware(const std::string& folder, const std::string& name) {
  std::ostringstream s;
  s << "  processor 16f877\n  __config 0x3F32\n  org 0x100\n"
    << VariedWords(0x300, "0x3FFF") << "  end\n";
  return Assemble(folder, name, s.str());
}

// The vendor bootloader image for a unit running the Microchip firmware: words 0-0x17F, a
// protected range 0x40-0x7F named by the switch-code directives, the configuration word and data
// EEPROM.
std::string BootloaderImage(const std::string& folder, const std::string& name) {
  std::ostringstream s;
  s << "  processor 16f877\n  __config 0x3F3A\n  org 0\n"
    << VariedWords(0x180, "0x3FFF") << "  org 0x2100\n  de 9, 8, 7\n  end\n";
  return Assemble(folder, name, s.str(),
                  "; SWITCH_CODE_START = 0x0040\n; SWITCH_CODE_LENGTH = 0x003F\n");
}

// The payloads of the frames the unit received with this command code.
std::vector<std::string> RequestsTo(const sim::TSimUnit& unit, uint8_t code) {
  std::vector<std::string> payloads;
  for (const TTranscriptEntry& entry : unit.Transcript())
    if (entry.direction == sim::TDirection::kToUnit && entry.kind == TTranscriptEntry::kFrame &&
        entry.code == code)
      payloads.push_back(entry.bytes.substr(3, entry.bytes.size() - 4));
  return payloads;
}

uint32_t Address24(const std::string& payload) {
  return static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8 |
         static_cast<uint8_t>(payload[2]) << 16;
}

// One library connected to one simulated unit.
class TFirmwareRig {
 public:
  // connect: this library takes the unit (a unit serves one host at a time).
  TFirmwareRig(const TBuild& build, const std::string& model, TUnitKind kind, bool connect = true)
      : unit(bench.AddUnit({.model = model, .kind = kind})), library(build) {
    settings = bench.SettingsFor(build, unit);
    connected = library.Loaded() && connect && library.Establish(settings);
    progressReports.clear();
  }

  template <typename Fn, typename... Args>
  bool Call(const char* name, Args... args) {
    TethraShortText msg{};
    const bool result = library.Bind<Fn>(name)(args..., msg, 255) != 0;
    message = Text(msg);
    return result;
  }
  bool Update(const std::string& file, TethraProgressCallback progress = RecordProgress) {
    const std::vector<uint8_t> name = ShortText(file);
    return Call<TethraFn_DBG_UPDATE_FIRMWARE>("DBG_UPDATE_FIRMWARE", name.data(), progress);
  }
  bool StartBootloader() { return Call<TethraFn_DBG_START_BOOTLOADER>("DBG_START_BOOTLOADER"); }
  std::string Results() {
    const auto get =
        library.Bind<TethraFn_DBG_GET_VERIFICATION_RESULTS>("DBG_GET_VERIFICATION_RESULTS");
    int32_t needed = -1;
    TethraShortText text{};
    EXPECT_TRUE(get(nullptr, 0, &needed, text)) << Text(text);
    if (needed <= 0)
      return {};
    std::vector<char> buffer(static_cast<size_t>(needed));
    EXPECT_TRUE(get(buffer.data(), needed, &needed, text));
    return std::string(buffer.data());
  }
  std::vector<std::string> Requests(uint8_t code) const { return RequestsTo(unit, code); }
  std::map<uint32_t, uint16_t> McMemory() {
    std::map<uint32_t, uint16_t> memory;
    unit.With([&](sim::TUnitCore& core) { memory = core.Microchip().IcdMemory(); });
    return memory;
  }
  std::vector<uint32_t> McWriteStarts() {
    std::vector<uint32_t> starts;
    unit.With([&](sim::TUnitCore& core) { starts = core.Microchip().IcdWriteStarts(); });
    return starts;
  }

  TUnitBench bench;
  sim::TSimUnit& unit;
  THostLibrary library;
  std::string settings;
  bool connected = false;
  std::string message;
};

// Every program byte of the file is in the unit's ROM at its ROM byte offset.
void ExpectRomHolds(const std::vector<uint8_t>& rom, const ByteMap& file, uint32_t limit) {
  size_t compared = 0;
  for (const auto& [address, value] : file) {
    if (address >= limit)
      continue;
    ASSERT_LT(address, rom.size());
    ASSERT_EQ(rom[address], value) << "ROM byte " << address;
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

class FirmwareUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

// ---- through a bootloader, in both builds ------------------------------------------------------

struct BootloaderCase {
  const char* name;
  TBuild build;
  const char* model;
  TUnitKind kind;
};

void PrintTo(const BootloaderCase& c, std::ostream* out) {
  *out << c.name;
}

class BootloaderUpdateTest : public ::testing::TestWithParam<BootloaderCase> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_P(BootloaderUpdateTest, ImageIsErasedWrittenVerifiedAndTheFirmwareStarted) {
  const BootloaderCase& c = GetParam();
  TFirmwareRig rig(c.build, c.model, c.kind);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  // An older firmware is in the ROM: without the erase the new one could only clear bits.
  const std::string old = Pic18Firmware(dir.Path(), "old", 0x5A5A);
  ASSERT_TRUE(rig.Update(old)) << rig.message;
  const std::string file = Pic18Firmware(dir.Path(), "fw");
  rig.unit.ClearTranscript();
  progressReports.clear();

  ASSERT_TRUE(rig.Update(file)) << rig.message;
  EXPECT_FALSE(rig.library.Locked());
  EXPECT_EQ(rig.Results(), "");
  const std::vector<uint8_t> rom = rig.unit.IcdRom();
  ExpectRomHolds(rom, ReadHexFile(file), 0x10000);
  EXPECT_EQ(rom[kFirmwareOrigin - 1], 0xFF);

  // 300 blocks: 255 erased from the start, the other 45 from start + 255 blocks.
  const std::vector<std::string> erases = rig.Requests(0x3A);
  ASSERT_EQ(erases.size(), 2u);
  EXPECT_EQ(Address24(erases[0]), kFirmwareOrigin);
  EXPECT_EQ(static_cast<uint8_t>(erases[0][3]), 255);
  EXPECT_EQ(Address24(erases[1]), kFirmwareOrigin + 16320);
  EXPECT_EQ(static_cast<uint8_t>(erases[1][3]), 45);
  const std::vector<std::string> writes = rig.Requests(0x32);
  ASSERT_EQ(writes.size(), 300u);
  for (const std::string& write : writes) {
    EXPECT_LT(Address24(write), 0x10000u) << "configuration and EEPROM stay out";
    EXPECT_EQ(write.size(), 3u + 64u);
  }
  EXPECT_EQ(rig.Requests(0x34).size(), 300u) << "every block is read back";
  EXPECT_TRUE(rig.Requests(0x31).empty()) << "a bootloader needs no reload start";

  // The firmware runs again and the link works.
  EXPECT_EQ(rig.unit.State().mode, TUnitMode::kFirmware);
  EXPECT_TRUE(rig.library.TestIcd()) << rig.library.Msg();

  ASSERT_FALSE(progressReports.empty());
  EXPECT_EQ(progressReports.front().position, 0);
  EXPECT_EQ(progressReports.front().text, "Update Firmware");
  EXPECT_TRUE(progressReports.front().cancelable);
  int32_t last = -1;
  size_t verifyReports = 0;
  for (const TProgressReport& report : progressReports) {
    if (report.text == "Verify Firmware: fw.hex") {
      ++verifyReports;
    } else {
      EXPECT_EQ(report.text, "Update Firmware");
      EXPECT_GE(report.position, last);
      last = report.position;
    }
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(verifyReports, 300u);
  EXPECT_EQ(progressReports.back().position, 100);
}

const BootloaderCase kBootloaderCases[] = {
    {"SerialIcd", kSerialBuild, "Rook40", TUnitKind::kIcdBootloader},
    {"UsbIcd", kUsbBuild, "Wren-40", TUnitKind::kIcdBootloader},
    {"UsbHawk", kUsbBuild, "Hawk", TUnitKind::kHawkBootloader},
};

INSTANTIATE_TEST_SUITE_P(Units, BootloaderUpdateTest, ::testing::ValuesIn(kBootloaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareUpdateTest, CancelAtTheFirstReportWritesNothing) {
  TFirmwareRig rig(kSerialBuild, "Rook40", TUnitKind::kIcdBootloader);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = Pic18Firmware(dir.Path(), "fw");
  rig.unit.ClearTranscript();
  EXPECT_FALSE(rig.Update(file, CancelProgressAtOnce));
  EXPECT_EQ(rig.message, "Canceled by the user");
  EXPECT_FALSE(rig.library.Locked());
  ASSERT_EQ(progressReports.size(), 1u);
  EXPECT_EQ(progressReports[0].text, "Update Firmware");
  EXPECT_TRUE(rig.Requests(0x3A).empty());
  EXPECT_TRUE(rig.Requests(0x32).empty());
  for (uint8_t byte : rig.unit.IcdRom())
    ASSERT_EQ(byte, 0xFF);
  // The unit waits in its bootloader; the next operation's link check brings the firmware back.
  EXPECT_TRUE(rig.library.TestIcd()) << rig.library.Msg();
}

TEST_F(FirmwareUpdateTest, VerifyMismatchIsReportedAsVerificationResults) {
  TFirmwareRig rig(kSerialBuild, "Rook40", TUnitKind::kIcdBootloader);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = Pic18Firmware(dir.Path(), "fw");
  const ByteMap image = ReadHexFile(file);
  // A worn ROM byte keeps bit 0 cleared whatever is erased or written.
  uint32_t worn = kFirmwareOrigin + 0x100;
  while (!(image.at(worn) & 1))
    ++worn;
  rig.unit.WearIcdRom(worn, 0x01);

  ASSERT_TRUE(rig.Update(file)) << rig.message;
  char expected[32];
  // Address, what the unit holds, what the image holds.
  std::snprintf(expected, sizeof expected, "%08X\t%02X\t%02X", worn, image.at(worn) & 0xFE,
                image.at(worn));
  const std::string report = rig.Results();
  EXPECT_NE(report.find(expected), std::string::npos) << report;
  std::istringstream lines(report);
  std::string line;
  int problems = 0;
  while (std::getline(lines, line))
    problems += line.find('\t') != std::string::npos ? 1 : 0;
  EXPECT_EQ(problems, 1) << "the worn byte is the only problem: " << report;
}

TEST_F(FirmwareUpdateTest, UnitWithoutBootloaderReloadsThroughItsFirmware) {
  TFirmwareRig rig(kSerialBuild, "Rook", TUnitKind::kFirmware);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = Pic16Firmware(dir.Path(), "fw16");
  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.Update(file)) << rig.message;
  // Word addresses, two bytes each: the ROM byte offset is the HEX address.
  ExpectRomHolds(rig.unit.IcdRom(), ReadHexFile(file), 0x4000);
  EXPECT_EQ(rig.Requests(0x31).size(), 1u);
  const std::vector<std::string> writes = rig.Requests(0x32);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(static_cast<uint8_t>(writes[0][0]) | static_cast<uint8_t>(writes[0][1]) << 8, 0x100)
      << "two address bytes: the halved HEX address";
  EXPECT_EQ(rig.Requests(0x33).size(), 1u);
  EXPECT_TRUE(rig.Requests(0x3A).empty()) << "the firmware's loader erases as it writes";
  EXPECT_TRUE(rig.Requests(0x34).empty()) << "and cannot read back";
  EXPECT_EQ(rig.unit.State().mode, TUnitMode::kFirmware);
  EXPECT_FALSE(rig.library.Locked());
}

// ---- the bootloader start -----------------------------------------------------------------------

TEST_F(FirmwareUpdateTest, StartBootloaderOnlyForAnIcdRunningTheVendorFirmware) {
  {
    TFirmwareRig rig(kUsbBuild, "Hawk", TUnitKind::kHawkBootloader);
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    EXPECT_FALSE(rig.StartBootloader());
    EXPECT_EQ(rig.message, kUnsupported);
    EXPECT_EQ(rig.unit.State().mode, TUnitMode::kFirmware);
    EXPECT_FALSE(rig.library.Locked());
  }
  TFirmwareRig rig(kSerialBuild, "Rook40", TUnitKind::kIcdBootloader);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_TRUE(rig.StartBootloader()) << rig.message;
  EXPECT_EQ(rig.unit.State().mode, TUnitMode::kBootloader);
  EXPECT_EQ(rig.unit.State().unitBaud, 19200u);
  EXPECT_FALSE(rig.library.Locked());
}

// ---- an ICD that still runs the Microchip firmware ---------------------------------------------

// The bootloader image's words as the Microchip firmware must have written them: halved
// addresses, without the configuration word and the data EEPROM.
void ExpectBootloaderWritten(const std::map<uint32_t, uint16_t>& memory, const ByteMap& image) {
  std::map<uint32_t, uint16_t> expected;
  for (const auto& [address, value] : image)
    if (address % 2 == 0 && address / 2 < 0x2000)
      expected[address / 2] = static_cast<uint16_t>(value | image.at(address + 1) << 8);
  EXPECT_EQ(memory, expected);
  EXPECT_EQ(memory.count(0x2007), 0u);
}

TEST_F(FirmwareUpdateTest, UpperCaseBootloaderImageGoesStraightThroughTheMicrochipFirmware) {
  TFirmwareRig rig(kSerialBuild, "Rook", TUnitKind::kMicrochipFirmware);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = BootloaderImage(dir.Path(), "BOOLOAD");
  ASSERT_EQ(std::filesystem::path(file).filename(), "BOOLOAD.hex");
  const std::string upper = dir.File("BOOLOAD.HEX");
  std::filesystem::rename(file, upper);

  // Cancelling is not offered for the bootloader image.
  ASSERT_TRUE(rig.Update(upper, CancelProgressAtOnce)) << rig.message;
  EXPECT_FALSE(rig.library.Locked());
  ExpectBootloaderWritten(rig.McMemory(), ReadHexFile(upper));
  // Blocks of the protected range (0x40-0x7F) are written after all others.
  EXPECT_EQ(rig.McWriteStarts(), (std::vector<uint32_t>{0x00, 0x80, 0x40}));
  ASSERT_FALSE(progressReports.empty());
  for (const TProgressReport& report : progressReports) {
    EXPECT_FALSE(report.cancelable);
    EXPECT_EQ(report.text, "Update Firmware");
  }
  EXPECT_EQ(progressReports.back().position, 100);
  // Only the image itself: no second stage, no vendor protocol.
  for (uint8_t byte : rig.unit.IcdRom())
    ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(rig.unit.State().microchip.handshakeErrors, 0u);
  EXPECT_EQ(rig.unit.State().kind, TUnitKind::kStuckInBootloader)
      << "the unit boots into the new bootloader";
}

// What the host program printed (tests/interface/fwhost.cpp).
struct THostRun {
  std::string establish;  // the establish call's message, when it failed
  std::vector<TProgressReport> reports;
  std::string result, message, lock;
};

// Runs the host program from a folder of its own, with the bootloader image beside it, on the
// build's library: it updates the ICD's firmware from the file, or with a slot mask the slaves'.
THostRun RunHostBesideBootloader(const TTempDir& dir, const TBuild& build,
                                 const std::string& settings, const std::string& bootloader,
                                 const std::string& firmware, const std::string& slotMask = "") {
  const std::string hostFolder = dir.File("host");
  std::filesystem::create_directory(hostFolder);
  const std::string host = hostFolder + "/fwhost";
  std::filesystem::copy_file(TETHRA_BIN_DIR "/fwhost", host);
  std::filesystem::permissions(host, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::copy_file(bootloader, hostFolder + "/booload.hex");

  std::vector<std::string> argv = {host, std::string(TETHRA_LIB_DIR) + "/" + build.file, settings,
                                   firmware};
  if (!slotMask.empty())
    argv.push_back(slotMask);
  TChildProcess child(argv);
  EXPECT_TRUE(child.Started());
  THostRun run;
  std::string line;
  while (child.ReadLine(line, 60000)) {
    if (line.rfind("P ", 0) == 0) {
      std::istringstream fields(line.substr(2));
      TProgressReport report{};
      int cancelable = 0;
      fields >> report.position >> cancelable;
      std::getline(fields >> std::ws, report.text);
      report.cancelable = cancelable != 0;
      run.reports.push_back(report);
    } else if (line.rfind("E ", 0) == 0) {
      run.establish = line.substr(2);
    } else if (line.rfind("R ", 0) == 0) {
      run.result = line.substr(2);
    } else if (line.rfind("M ", 0) == 0) {
      run.message = line.substr(2);
    } else if (line.rfind("L ", 0) == 0) {
      run.lock = line.substr(2);
    } else {
      ADD_FAILURE() << line;
    }
  }
  return run;
}

// The bootloader image cannot be cancelled, the firmware can; the second stage verifies.
void ExpectTwoStageReports(const std::vector<TProgressReport>& reports,
                           const std::string& verifyText) {
  ASSERT_FALSE(reports.empty());
  EXPECT_FALSE(reports.front().cancelable);
  size_t firstCancelable = 0;
  while (firstCancelable < reports.size() && !reports[firstCancelable].cancelable)
    ++firstCancelable;
  ASSERT_LT(firstCancelable, reports.size());
  for (size_t i = firstCancelable; i < reports.size(); ++i)
    EXPECT_TRUE(reports[i].cancelable) << i;
  EXPECT_EQ(reports.back().text, verifyText);
}

TEST_F(FirmwareUpdateTest, MicrochipFirmwareGetsTheBootloaderFromTheHostFolderThenTheFirmware) {
  TFirmwareRig rig(kSerialBuild, "Rook", TUnitKind::kMicrochipFirmware, false);
  const std::string bootloader = BootloaderImage(dir.Path(), "booload");
  const std::string firmware = Pic16Firmware(dir.Path(), "fw16");

  const THostRun run =
      RunHostBesideBootloader(dir, kSerialBuild, rig.settings, bootloader, firmware);
  EXPECT_EQ(run.establish, "");
  ASSERT_EQ(run.result, "1") << run.message;
  EXPECT_EQ(run.lock, "0");

  ExpectBootloaderWritten(rig.McMemory(), ReadHexFile(bootloader));
  ExpectRomHolds(rig.unit.IcdRom(), ReadHexFile(firmware), 0x4000);
  // The new bootloader took the firmware and started it (the unit only changes its kind then):
  // from now on it starts it after every reset.
  EXPECT_EQ(rig.unit.State().kind, TUnitKind::kIcdBootloader);
  ExpectTwoStageReports(run.reports, "Verify Firmware: fw16.hex");
}

// A slot-loader host asks for the slaves' firmware of a USB unit that answers nothing in the
// vendor protocol: the unit is an ICD running the Microchip firmware, and it gets the ICD
// firmware update in its two stages, with the file given, instead of a slave download.
TEST_F(FirmwareUpdateTest, SlaveUpdateOfAMicrochipFirmwareIcdUpdatesTheIcdInTwoStages) {
  TFirmwareRig rig(kUsbBuild, "Wren-40", TUnitKind::kMicrochipFirmware, false);
  const std::string bootloader = BootloaderImage(dir.Path(), "booload");
  const std::string firmware = Pic18Firmware(dir.Path(), "fw");

  const THostRun run =
      RunHostBesideBootloader(dir, kUsbBuild, rig.settings, bootloader, firmware, "3");
  EXPECT_EQ(run.establish.rfind("No response from unit.", 0), 0u) << run.establish;
  ASSERT_EQ(run.result, "1") << run.message;
  EXPECT_EQ(run.lock, "0");

  ExpectBootloaderWritten(rig.McMemory(), ReadHexFile(bootloader));
  ExpectRomHolds(rig.unit.IcdRom(), ReadHexFile(firmware), 0x10000);
  EXPECT_EQ(rig.unit.State().kind, TUnitKind::kIcdBootloader);
  EXPECT_TRUE(rig.Requests(0xAB).empty()) << "no loader sub-command reached the unit";
  ExpectTwoStageReports(run.reports, "Verify Firmware: fw.hex");
}

TEST_F(FirmwareUpdateTest, FileThatCannotBeReadIsNamed) {
  TFirmwareRig rig(kUsbBuild, "Wren-40", TUnitKind::kIcdBootloader);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string missing = dir.File("missing.hex");
  rig.unit.ClearTranscript();
  EXPECT_FALSE(rig.Update(missing));
  EXPECT_EQ(rig.message, "Could not open file: " + missing);
  EXPECT_TRUE(rig.Requests(0x32).empty());
  EXPECT_FALSE(rig.library.Locked());
}

}  // namespace
}  // namespace tethra::test
