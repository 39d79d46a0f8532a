// A slot loader through the USB library: the library takes the loader's greeting, starts its
// firmware, selects slots and programs, verifies and erases each slot's target through it; a
// slot that fails or a download that reaches a second slot is that slot's failure. Without a
// selected slot no target's configuration is read; a forced chip is taken without asking the
// loader; a slot's clock is measured against the loader's; the ICD test names the loader's
// firmware, and a reset leaves its greeting to the next connection. The master's own firmware and
// the slaves' are replaced through it. The serial library has no loader and treats the same
// greeting as firmware that must be reloaded.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/chipsource.h"
#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;
using sim::TSlotOptions;
using sim::TTranscriptEntry;

// Offset in TethraIcdInfo.bytes where the loader's record starts. The tests read the record's
// header at offsets 0 to 7. They read the per-slot entries from offset 8 in 5-byte steps: the
// second slot's entry is at +8+5 and the third slot's major version is at +8+10.
constexpr size_t kLoaderRecord = 300;  // the loader's record inside DBG_GET_ICD_INFO's
constexpr uint8_t kStatusRequest = 0x10;
constexpr uint8_t kReadIcdEeprom = 0x18;
constexpr uint8_t kSupportedFamilies = 0x1A;
constexpr uint8_t kWriteRom = 0x42;
constexpr uint8_t kEraseTarget = 0x43;
constexpr uint8_t kReadRom = 0x44;
// This is compared with the 24-bit address that leads a read-ROM or write-ROM payload.
constexpr uint32_t kConfigWord = 0x2007;  // the PIC16F877A's configuration word

// A frame the host sent, as the unit took it.
struct TSentFrame {
  // The frame code as the transcript recorded it. kStatusRequest, kWriteRom and the other
  // constants above are matched against it.
  uint8_t code;
  // This is the frame's bytes minus three leading bytes and one trailing byte, as SentFrames
  // slices them.
  std::string payload;
  // Reads the payload's first three bytes as a little-endian 24-bit address, so 07 20 00 gives
  // 0x2007. at() throws std::out_of_range when the payload is shorter than three bytes.
  uint32_t Address() const {
    return uint8_t(payload.at(0)) | uint32_t(uint8_t(payload.at(1))) << 8 |
           uint32_t(uint8_t(payload.at(2))) << 16;
  }
};

// Only host-to-unit frames are kept, in transcript order. Acks and unit replies are dropped. A
// 10-byte entry yields a 6-byte payload.
std::vector<TSentFrame> SentFrames(const sim::TSimUnit& unit) {
  std::vector<TSentFrame> frames;
  for (const TTranscriptEntry& entry : unit.Transcript())
    if (entry.kind == TTranscriptEntry::kFrame && entry.direction == sim::TDirection::kToUnit)
      frames.push_back({entry.code, entry.bytes.substr(3, entry.bytes.size() - 4)});
  return frames;
}

// Rebuilds the whole frame list on each call, so the count covers the transcript since it was last
// cleared.
size_t Requests(const sim::TSimUnit& unit, uint8_t code) {
  size_t count = 0;
  for (const TSentFrame& frame : SentFrames(unit))
    count += frame.code == code ? 1 : 0;
  return count;
}

// How often a download read the configuration word before it erased or wrote anything, and
// what it wrote there.
struct TConfigTraffic {
  // Reads of kConfigWord seen before the first erase or write frame.
  size_t readsBeforeWriting = 0;
  // The data after the 3-byte address in the last write to kConfigWord. It stays empty when
  // nothing wrote there.
  std::string written;
};

// The writing flag latches at the first erase or write frame and never clears. For the frame order
// read 2007, erase, read 2007, write 2007, readsBeforeWriting is 1 and written holds the write's
// data.
TConfigTraffic ConfigTraffic(const sim::TSimUnit& unit) {
  TConfigTraffic traffic;
  bool writing = false;
  for (const TSentFrame& frame : SentFrames(unit)) {
    writing = writing || frame.code == kEraseTarget || frame.code == kWriteRom;
    if (!writing && frame.code == kReadRom && frame.Address() == kConfigWord)
      ++traffic.readsBeforeWriting;
    if (frame.code == kWriteRom && frame.Address() == kConfigWord)
      traffic.written = frame.payload.substr(3);
  }
  return traffic;
}

// Slave firmware as a HEX file: 128 bytes from address 0 with the version (major, minor) at
// 0x10, and the slaves' processor named on the last line.
std::string SlaveFirmware(const std::string& folder, uint8_t major, uint8_t minor) {
  // Each pass emits one Intel HEX data record of 16 bytes, so eight lines cover addresses 0 to
  // 0x7F.
  std::string text;
  for (uint32_t line = 0; line < 8; ++line) {
    // The record starts with byte count 16, address high byte 0, address low byte line*16 and
    // record type 0.
    std::vector<uint8_t> record = {16, 0, uint8_t(line * 16), 0};
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t address = line * 16 + i;
      // Addresses 0x10 and 0x11 carry the version. Every other byte is address*7+1 truncated to 8
      // bits, so 0x7F gives 890 mod 256 = 0x7A.
      record.push_back(address == 0x10   ? major
                       : address == 0x11 ? minor
                                         : uint8_t(address * 7 + 1));
    }
    uint8_t sum = 0;
    for (uint8_t b : record)
      sum = uint8_t(sum + b);
    // The checksum is the two's complement of the byte sum, so all bytes of the record, checksum
    // included, add to zero modulo 256.
    record.push_back(uint8_t(-sum));
    text += ":";
    for (uint8_t b : record) {
      static const char kDigits[] = "0123456789ABCDEF";
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
    text += "\n";
  }
  // The end-of-file record follows, then the line naming the slaves' processor.
  text += ":00000001FF\n;PIC18F2520\n";
  const std::string path = folder + "/slave.hex";
  WriteTextFile(path, text);
  return path;
}

// A slot holding a PIC16F877A taken from kDatabase. The tests clear .chip to leave a slot empty.
TSlotOptions Slot877A() {
  return TSlotOptions{.chip = sim::FindChip("PIC16F877A", kDatabase)};
}

// Builds count identical slots. A test changes single entries afterwards to make one slot fail,
// carry over or lack firmware.
std::vector<TSlotOptions> Row(size_t count) {
  return std::vector<TSlotOptions>(count, Slot877A());
}

// Master firmware for the loader's PIC18: 200 words from 0x800 that differ from word to word, a
// configuration record (which stays out of the master's ROM), and the processor on the last line.
constexpr uint32_t kMasterOrigin = 0x800;
// 200 words of two bytes each. ExpectMasterRomHolds counts exactly this many program bytes.
constexpr size_t kMasterBytes = 400;

// The dw expression makes neighbouring words differ: i=0 gives 0x0011 and i=1 gives 40520, which
// is 0x9E48. A byte written to the wrong address therefore shows in the ROM comparison. The record
// at 0x300000 lies in the range ExpectMasterRomHolds skips.
std::string MasterFirmware(const std::string& folder, const std::string& name) {
  const std::string path = AssembleHex(folder, name,
                                       "  processor 18f452\n  org 0x800\n  variable i\ni = 0\n"
                                       "  while i < .200\n  dw (i * .40503 + .17) & 0xFFFF\n"
                                       "i = i + 1\n  endw\n"
                                       "  org 0x300000\n  db 0x00, 0x22\n  end\n");
  // Append mode puts the processor line after everything AssembleHex wrote, including its end
  // record.
  std::ofstream(path, std::ios::app) << ";PIC18F452\n";
  return path;
}

// The same firmware with a broken checksum on its fifth line: the lines before it load.
std::string BrokenMasterFirmware(const std::string& folder) {
  std::ifstream in(MasterFirmware(folder, "broken"));
  std::string text, line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 5)
      line.back() = line.back() == '0' ? '1' : '0';
    text += line + "\n";
  }
  // The altered text goes to broken.hex, the path the test passes to the update.
  const std::string path = folder + "/broken.hex";
  WriteTextFile(path, text);
  return path;
}

// The codes of the frames the unit received, in order, and the payloads of those with one code.
std::vector<uint8_t> FramesTo(const sim::TSimUnit& unit) {
  // Keeps every host-to-unit frame code, including the status requests, which callers filter out
  // themselves.
  std::vector<uint8_t> codes;
  for (const sim::TTranscriptEntry& entry : unit.Transcript())
    if (entry.direction == sim::TDirection::kToUnit && entry.kind == sim::TTranscriptEntry::kFrame)
      codes.push_back(entry.code);
  return codes;
}

// Slices payloads exactly like SentFrames, but keeps only frames with the given code.
std::vector<std::string> RequestsTo(const sim::TSimUnit& unit, uint8_t code) {
  std::vector<std::string> payloads;
  for (const sim::TTranscriptEntry& entry : unit.Transcript())
    if (entry.direction == sim::TDirection::kToUnit &&
        entry.kind == sim::TTranscriptEntry::kFrame && entry.code == code)
      payloads.push_back(entry.bytes.substr(3, entry.bytes.size() - 4));
  return payloads;
}

// Same little-endian 24-bit read as TSentFrame::Address, but with unchecked indexing, so the
// payload must hold at least three bytes.
uint32_t Address24(const std::string& payload) {
  return static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8 |
         static_cast<uint8_t>(payload[2]) << 16;
}

// Every program byte of the file is in the master's ROM.
void ExpectMasterRomHolds(const std::vector<uint8_t>& rom, const std::string& file) {
  // Each file byte at or above 0x300000 is skipped as configuration. Every other byte must sit at
  // its own address in the ROM.
  size_t compared = 0;
  for (const auto& [address, value] : ReadHexFile(file)) {
    if (address >= 0x300000)
      continue;
    // An ASSERT here returns only from this helper, and the test goes on with its next statements.
    ASSERT_LT(address, rom.size());
    ASSERT_EQ(rom[address], value) << "ROM byte " << address;
    ++compared;
  }
  // Exactly 400 compared bytes shows the file held the 200 words and nothing else below 0x300000.
  EXPECT_EQ(compared, kMasterBytes);
  // The byte just below the origin must still read 0xFF, so nothing was written in front of the
  // image.
  EXPECT_EQ(rom[kMasterOrigin - 1], 0xFF);
}

// The loader's Started flag is read inside the callback that With hands the unit's core to.
bool LoaderFirmwareRuns(sim::TSimUnit& unit) {
  bool started = false;
  unit.With([&](sim::TUnitCore& core) { started = core.Loader()->Started(); });
  return started;
}

class GangTest : public ::testing::Test {
 protected:
  // Runs before each test body, so every rig a test builds afterwards talks to the simulated D2XX
  // layer.
  void SetUp() override { UseSimulatedD2XX(); }

  // The tests read the outcome text from rig.message after this call: empty on success, the reason
  // on failure.
  static bool SetSlot(TProgrammingRig& rig, int32_t slot) {
    return rig.Call<TethraFn_DBG_SET_SLOT>("DBG_SET_SLOT", slot);
  }

  // Calls the bound entry point directly rather than through rig.Call. A failed EXPECT is
  // recorded, but the info is still returned, zero-filled where the call wrote nothing.
  static TethraIcdInfo IcdInfo(TProgrammingRig& rig) {
    TethraIcdInfo info{};
    EXPECT_TRUE(rig.library.Bind<TethraFn_DBG_GET_ICD_INFO>("DBG_GET_ICD_INFO")(&info));
    return info;
  }

  // Clears progressReports first, so a test sees only this update's reports.
  static bool UpdateFirmware(TProgrammingRig& rig, const std::string& file,
                             TethraProgressCallback progress) {
    // name stays alive until the call returns, because the library reads the short text in place.
    const std::vector<uint8_t> name = ShortText(file);
    progressReports.clear();
    return rig.Call<TethraFn_DBG_UPDATE_FIRMWARE>("DBG_UPDATE_FIRMWARE", name.data(), progress);
  }

  // The failure text arrives in reply.text rather than through the library's message. It is copied
  // into rig.message so callers check the same field as for other calls.
  static bool UpdateSlaves(TProgrammingRig& rig, const std::string& file, uint32_t mask) {
    TethraSlaveFirmwareRequest request{};
    std::memcpy(request.fileName, ShortText(file).data(), TETHRA_SHORTTEXT_SIZE);
    request.slotMask = mask;
    TethraSlaveFirmwareReply reply{};
    const bool ok =
        rig.library.Bind<TethraFn_DBG_UPDATE_SLAVE_FW>("DBG_UPDATE_SLAVE_FW")(&request, &reply);
    rig.message = Text(reply.text);
    return ok;
  }

  // memcpy reads four bytes at any alignment in host byte order. Bytes 0C 05 00 00 give 1292 on a
  // little-endian host.
  static uint32_t Word32(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // A fresh temporary folder for each test's HEX files.
  TTempDir dir;
};

// Slot index 1 has no chip, and the connection and info must still come up clean.
TEST_F(GangTest, LoaderConnectsTellsItsSlotsAndSelectsThem) {
  std::vector<TSlotOptions> slots = Row(3);
  slots[1].chip.reset();
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = slots});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_EQ(rig.library.Msg(), "");

  const TethraIcdInfo info = IcdInfo(rig);
  // A 32-bit word at info offset 4 reads 1 when a slot device is present.
  EXPECT_EQ(Word32(info.bytes + 4), 1u) << "a slot device is attached";
  EXPECT_EQ(Text(info.bytes + 8), "VYX FERRY 2.3");
  const uint8_t* record = info.bytes + kLoaderRecord;
  EXPECT_EQ(Word32(record), 1292u);
  EXPECT_EQ(record[4], 2);
  EXPECT_EQ(record[5], 3);
  EXPECT_EQ(record[6], 0x81);
  EXPECT_EQ(record[7], 3) << "slot count";
  EXPECT_EQ(record[8], 1) << "first slot's slave firmware major version";
  EXPECT_EQ(record[8 + 256 * 5], 1) << "valid";
  EXPECT_TRUE(rig.unit.State().unitBaud == 250000) << "the line runs at the loader's limit";

  // Slots 1 to 3 select, 0 deselects, and numbers outside 0 to 3 fail with the message naming the
  // slot.
  const struct {
    int32_t slot;
    bool ok;
    std::string message;
  } cases[] = {
      {2, true, ""},
      {3, true, ""},
      {0, true, ""},
      {4, false, "Slot 4 cannot be selected: the loader has no such slot"},
      {-1, false, "Slot -1 cannot be selected: the loader has no such slot"},
  };
  // The cases share one rig, so each selection runs against the state the previous case left.
  for (const auto& c : cases) {
    EXPECT_EQ(SetSlot(rig, c.slot), c.ok) << c.slot;
    EXPECT_EQ(rig.message, c.message) << c.slot;
  }
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Two images differing only at address 0x10 show which one each slot holds.
TEST_F(GangTest, SameImageInEverySlotThenAnotherInOneVerifiedPerSlot) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile first = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  std::string other = ProgramSource("16f877a", "0x3F32", false);
  // The replacement is as long as the literal it replaces, so only that word of the source
  // changes.
  other.replace(other.find("0x0123"), 6, "0x3210");
  const TBuiltFile second = Build(dir.Path(), "b", other);

  for (int32_t slot = 1; slot <= 2; ++slot) {
    ASSERT_TRUE(SetSlot(rig, slot)) << rig.message;
    ASSERT_TRUE(rig.Download(first.hex)) << "slot " << slot << ": " << rig.message;
    EXPECT_EQ(rig.Results(), "") << slot;
  }
  // The loop ended with slot 2 selected, so only slot 2 takes the second image.
  ASSERT_TRUE(rig.Download(second.hex)) << rig.message;  // slot 2 is still selected
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
  EXPECT_EQ(rig.unit.ReadSlotCells(1, TMemory::kProgram, 0x10, 1).at(0), 0x3210u);

  ASSERT_TRUE(SetSlot(rig, 1));
  ASSERT_TRUE(rig.Verify(second.hex)) << rig.message;
  const std::string report = rig.Results();
  // A verify difference at address 0x10 shows as a report line starting with "0010" and a tab.
  EXPECT_NE(report.find("0010\t"), std::string::npos) << "slot 1 holds the first image: " << report;
  // With slot 1 selected, only its cell returns to the erased 0x3FFF and slot 2 keeps 0x3210.
  EXPECT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x3FFFu);
  EXPECT_EQ(rig.unit.ReadSlotCells(1, TMemory::kProgram, 0x10, 1).at(0), 0x3210u);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Slot 1 programs wrongly, and the download into slot 2 spills into slot 3. Only the spill is
// reported as a failure. Slot 3 downloads cleanly afterwards.
TEST_F(GangTest, FailingSlotsAreTheirOwnFailuresWhileTheOthersSucceed) {
  std::vector<TSlotOptions> slots = Row(3);
  slots[0].failsToProgram = true;
  slots[1].carriesIntoNext = true;
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = slots});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));

  const struct {
    int32_t slot;
    bool ok;
    std::string message;
    bool differences;
  } cases[] = {
      {1, true, "", true},
      {2, false, "The Download carried into more than one slot", false},
      {3, true, "", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetSlot(rig, c.slot)) << rig.message;
    EXPECT_EQ(rig.Download(file.hex), c.ok) << "slot " << c.slot << ": " << rig.message;
    EXPECT_EQ(rig.message, c.message) << "slot " << c.slot;
    // Only slot 1's download leaves differences in the results.
    EXPECT_EQ(!rig.Results().empty(), c.differences) << "slot " << c.slot;
  }
  // Index 0 is slot 1, whose programming failed, so its cell stays erased while slot 3 holds the
  // image.
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x3FFFu);
  EXPECT_EQ(rig.unit.ReadSlotCells(2, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// One slave without valid firmware turns the whole connection into a reload request. The loader's
// name reads "Unknown" and that slot's entry starts with 0xFF.
TEST_F(GangTest, SlaveNeedingItsFirmwareLeavesTheLoaderToBeReloaded) {
  std::vector<TSlotOptions> slots = Row(2);
  slots[1].firmwareInvalid = true;
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = slots});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_EQ(
      rig.library.Msg(),
      "The VYX firmware needs to be reloaded. Use the update F/W button the utility to update "
      "to the lateste firmware");
  const TethraIcdInfo info = IcdInfo(rig);
  EXPECT_EQ(Text(info.bytes + 8), "Unknown");
  EXPECT_EQ(info.bytes[kLoaderRecord + 8 + 5], 0xFF) << "the second slot's entry";
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Bit n of the mask selects slot index n: 0x04 reaches only the third slave and 0xFF reaches all
// three present.
TEST_F(GangTest, SlaveFirmwareGoesIntoTheMaskedSlavesOnly) {
  std::vector<TSlotOptions> slots = Row(3);
  slots[2].firmwareInvalid = true;
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = slots});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = SlaveFirmware(dir.Path(), 3, 7);
  auto update = [&](uint32_t mask) {
    TethraSlaveFirmwareRequest request{};
    std::memcpy(request.fileName, ShortText(file).data(), TETHRA_SHORTTEXT_SIZE);
    request.slotMask = mask;
    TethraSlaveFirmwareReply reply{};
    const bool ok =
        rig.library.Bind<TethraFn_DBG_UPDATE_SLAVE_FW>("DBG_UPDATE_SLAVE_FW")(&request, &reply);
    rig.message = Text(reply.text);
    return ok;
  };
  // The slave's version pair sits at flash offsets 0x10 and 0x11, where SlaveFirmware placed it.
  auto version = [&](size_t slot) {
    const std::vector<uint8_t> flash = rig.unit.SlaveFlash(slot);
    return std::pair<int, int>(flash.at(0x10), flash.at(0x11));
  };

  // The slave that needs its firmware gets it; the others keep theirs.
  ASSERT_TRUE(update(0x04)) << rig.message;
  // The untouched slaves keep version 1.2.
  EXPECT_EQ(version(0), std::pair(1, 2));
  EXPECT_EQ(version(1), std::pair(1, 2));
  EXPECT_EQ(version(2), std::pair(3, 7));
  // The last byte of the image arrived too, so the whole 128 bytes were written.
  EXPECT_EQ(rig.unit.SlaveFlash(2).at(0x7F), uint8_t(0x7F * 7 + 1));
  EXPECT_EQ(IcdInfo(rig).bytes[kLoaderRecord + 8 + 10], 3) << "the loader told the new version";

  // A mask beyond the slots present reaches every slave there is.
  ASSERT_TRUE(update(0xFF)) << rig.message;
  for (size_t slot = 0; slot < 3; ++slot)
    EXPECT_EQ(version(slot), std::pair(3, 7)) << slot;
  // The slave update leaves the command lock released.
  EXPECT_FALSE(rig.Locked());

  // This file is never created, so the update fails before any slave traffic.
  const std::string missing = dir.File("none.hex");
  auto request = [&] {
    TethraSlaveFirmwareRequest r{};
    std::memcpy(r.fileName, ShortText(missing).data(), TETHRA_SHORTTEXT_SIZE);
    r.slotMask = 1;
    return r;
  }();
  TethraSlaveFirmwareReply reply{};
  EXPECT_FALSE(
      rig.library.Bind<TethraFn_DBG_UPDATE_SLAVE_FW>("DBG_UPDATE_SLAVE_FW")(&request, &reply));
  EXPECT_EQ(Text(reply.text), "Could not open file: " + missing);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// After the power cycle the loader has no slot selected. Verify then finds no target, but the link
// check still restores the 250000 line rate.
TEST_F(GangTest, LinkCheckReconnectsALoaderThatWasPowerCycled) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  ASSERT_TRUE(SetSlot(rig, 2));
  rig.unit.PowerCycle();
  // The check starts the loader's firmware again; the loader forgot its selection with it, so
  // no target is on the cable until a slot is selected again.
  EXPECT_FALSE(rig.Verify(file.hex));
  // rfind with position 0 checks only whether the message starts with this text.
  EXPECT_EQ(rig.message.rfind("Could not detect target chip", 0), 0u) << rig.message;
  EXPECT_EQ(rig.unit.State().unitBaud, 250000u) << "the check restores the line rate";
  ASSERT_TRUE(SetSlot(rig, 2));
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.unit.ReadSlotCells(1, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Both downloads write the file's own configuration word, 0x3F32, as the bytes 32 3F. The selected
// case reads the word once more before writing, and the download asks the loader neither for its
// families nor for its EEPROM.
TEST_F(GangTest, ConfigurationIsReadFromTheSelectedSlotAndFromNoTargetWithoutOne) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));

  // With a slot selected its chip is on the cable: the configuration bits the file leaves out
  // come from that chip. The loader tells the families and its revision itself.
  ASSERT_TRUE(SetSlot(rig, 1)) << rig.message;
  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  const TConfigTraffic selected = ConfigTraffic(rig.unit);
  EXPECT_EQ(selected.written, std::string("\x32\x3F"));
  EXPECT_EQ(Requests(rig.unit, kSupportedFamilies), 0u);
  EXPECT_EQ(Requests(rig.unit, kReadIcdEeprom), 0u);

  // Without a selection there is no one chip to read: the file's configuration stands alone.
  ASSERT_TRUE(SetSlot(rig, 0)) << rig.message;
  // Without a slot no chip is detected, so the chip is forced to let the download run.
  ASSERT_TRUE(rig.ForceChip("PIC16F877A")) << rig.message;
  rig.unit.ClearTranscript();
  EXPECT_TRUE(rig.Download(file.hex)) << rig.message;
  const TConfigTraffic none = ConfigTraffic(rig.unit);
  EXPECT_EQ(none.written, std::string("\x32\x3F"));
  // The erase step reads the word either way (for code protection); only with a slot selected
  // is it read for the file's configuration as well.
  EXPECT_EQ(selected.readsBeforeWriting, none.readsBeforeWriting + 1);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// The 5 V measurement comes through the selected slot, and 0.2 V of tolerance is allowed.
TEST_F(GangTest, TargetSupplyIsMeasuredOnTheSelectedSlot) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  ASSERT_TRUE(SetSlot(rig, 2)) << rig.message;
  double volts = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_READ_VDD>("DBG_READ_VDD", uint8_t{0}, &volts)) << rig.message;
  EXPECT_NEAR(volts, 5.0, 0.2);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Slot 1 is programmed first, so a later erase attempt can be seen to have left it intact.
TEST_F(GangTest, EraseWithoutATargetIsAFailure) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  ASSERT_TRUE(SetSlot(rig, 1)) << rig.message;
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;

  // No slot selected: no chip is on the cable, and nothing is erased.
  ASSERT_TRUE(SetSlot(rig, 0)) << rig.message;
  // With no slot selected the erase fails on detection, the lock stays released and slot 1 keeps
  // 0x0123.
  EXPECT_FALSE(rig.Erase(2));
  EXPECT_EQ(rig.message.rfind("Could not detect target chip", 0), 0u) << rig.message;
  EXPECT_FALSE(rig.Locked());
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);

  ASSERT_TRUE(SetSlot(rig, 1)) << rig.message;
  EXPECT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.message, "");
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x3FFFu);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Forcing the chip by name sends no frames. An unknown name fails with the support message. The
// download that follows asks for status only once.
TEST_F(GangTest, ForcedChipIsTakenWithoutTheLoadersStatusAndProgramsTheSelectedSlot) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  ASSERT_TRUE(SetSlot(rig, 2)) << rig.message;

  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.ForceChip("PIC16F877A")) << rig.message;
  EXPECT_EQ(SentFrames(rig.unit).size(), 0u) << "a chip chosen by name needs no traffic";
  EXPECT_FALSE(rig.ForceChip("PIC99X999"));
  EXPECT_EQ(rig.message,
            "The currently selected chip does not support ICD programming/debugging. Contact VYX "
            "to add this support.");

  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(Requests(rig.unit, kStatusRequest), 1u) << "the download's own link check only";
  EXPECT_EQ(rig.Results(), "");
  // Only the selected slot 2, index 1, is written. Index 0 stays erased.
  EXPECT_EQ(rig.unit.ReadSlotCells(1, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x3FFFu);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// The program is a loop that keeps incrementing a register, and the clock reading through the slot
// must come out near 20 MHz.
TEST_F(GangTest, ClockOfASlotsTargetIsMeasuredAgainstTheLoadersClock) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(1)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string hex = AssembleHex(dir.Path(), "counter", R"(
        processor 16f877a
        include <p16f877a.inc>
        __config _HS_OSC & _WDT_OFF & _LVP_OFF & _DEBUG_ON
        org 0
loop    incf    0x20, f
        goto    loop
        end
)");
  ASSERT_TRUE(SetSlot(rig, 1)) << rig.message;
  ASSERT_TRUE(rig.Download(hex, nullptr, 1)) << rig.message;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_RESET>("DBG_RESET")) << rig.message;
  double mhz = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_GET_CLOCK_SPEED>("DBG_GET_CLOCK_SPEED", uint8_t(0), &mhz))
      << rig.message;
  // The loader's revision byte (0x81) would count against 3.68 MHz.
  EXPECT_NEAR(mhz, 20.0, 0.5) << "the simulated chip runs on a 20 MHz crystal";
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// The ICD test reports the firmware as "2.03", while the info record reads "2.3". The test pins
// both forms.
TEST_F(GangTest, IcdTestNamesTheLoaderAndAResetLeavesItsGreetingForTheNextConnection) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(1)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  std::string firmware;
  EXPECT_TRUE(rig.library.TestIcd1(firmware)) << rig.library.Msg();
  EXPECT_EQ(firmware, "VYX FERRY 2.03");

  rig.unit.ClearTranscript();
  ASSERT_TRUE(rig.library.IcdReset()) << rig.library.Msg();
  // Connecting again starts the loader's firmware again and the slot takes a download.
  ASSERT_TRUE(rig.library.Establish(rig.settings, true)) << rig.library.Msg();
  EXPECT_EQ(rig.library.Msg(), "");
  // Between the reset's greeting and the next request nothing answered the greeting.
  bool greeted = false;
  size_t acks = 0;
  // Treats a unit-to-host entry with code 0xE8 as the greeting, then counts host acks until the
  // host's first frame after it.
  for (const TTranscriptEntry& entry : rig.unit.Transcript()) {
    if (entry.direction == sim::TDirection::kToHost && entry.code == 0xE8)
      greeted = true;
    if (!greeted || entry.direction != sim::TDirection::kToUnit)
      continue;
    if (entry.kind == TTranscriptEntry::kFrame)
      break;
    acks += entry.kind == TTranscriptEntry::kAck ? 1 : 0;
  }
  EXPECT_TRUE(greeted);
  EXPECT_EQ(acks, 0u) << "the reset does not acknowledge the loader's greeting";
  EXPECT_EQ(Text(IcdInfo(rig).bytes + 8), "VYX FERRY 2.3");
  const TBuiltFile file = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  ASSERT_TRUE(SetSlot(rig, 1)) << rig.message;
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// The communication test ends the session. A new connection then identifies the loader as before.
TEST_F(GangTest, CommunicationTestAsksTheLoaderThroughItsOwnCommands) {
  TProgrammingRig rig(kUsbBuild, "", {.model = "Ferry", .loaderSlots = Row(1)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  rig.unit.ClearTranscript();
  EXPECT_TRUE(rig.library.TestComm(0)) << rig.library.Msg();
  const std::string report = rig.library.Msg();
  EXPECT_NE(report.find("Reset result: ok\r\nPacket result: ok\r\n"), std::string::npos) << report;
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
  // The test ends the session; connecting again finds the loader as it was.
  ASSERT_TRUE(rig.library.Establish(rig.settings, true)) << rig.library.Msg();
  std::string firmware;
  EXPECT_TRUE(rig.library.TestIcd1(firmware)) << rig.library.Msg();
  EXPECT_EQ(firmware, "VYX FERRY 2.03");
}

// ---- the master's own firmware ------------------------------------------------------------------

TEST_F(GangTest, MasterFirmwareGoesInThroughTheMastersLoaderAndTheNewFirmwareRuns) {
  // declaresSupport lets the master's firmware be updated outside compatibility mode.
  TProgrammingRig rig(kUsbBuild, "",
                      {.model = "Ferry", .loaderSlots = Row(2), .declaresSupport = true});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = MasterFirmware(dir.Path(), "master");
  rig.unit.ClearTranscript();

  ASSERT_TRUE(UpdateFirmware(rig, file, RecordProgress)) << rig.message;
  EXPECT_EQ(rig.message, "");
  EXPECT_FALSE(rig.Locked());
  ExpectMasterRomHolds(rig.unit.IcdRom(), file);

  // The link check, then the master, reset into its loader, takes the image in 64-byte blocks
  // with 3-byte addresses, hears that it is complete and starts it.
  std::vector<uint8_t> codes = FramesTo(rig.unit);
  // Status requests (0x10) are removed so the expected sequence covers only the update's own
  // frames.
  std::erase(codes, uint8_t{0x10});
  // 400 bytes in 64-byte blocks need seven block writes, then the completion frame and the start
  // frame.
  std::vector<uint8_t> expected(7, 0x32);
  expected.push_back(0x33);
  expected.push_back(0xB0);
  EXPECT_EQ(codes, expected);
  const std::vector<std::string> writes = RequestsTo(rig.unit, 0x32);
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(Address24(writes[i]), kMasterOrigin + 64 * i) << i;
    // Blocks 0 to 5 carry 64 bytes and block 6 carries 400-384=16, each behind a 3-byte address.
    // Block 6 starts at 0x800+384=0x980.
    EXPECT_EQ(writes[i].size(), 3 + (i < 6 ? 64u : kMasterBytes - 6 * 64)) << i;
  }
  EXPECT_TRUE(LoaderFirmwareRuns(rig.unit));

  // The first report is at position 0 and cancelable. Positions never go down and end at 100.
  ASSERT_FALSE(progressReports.empty());
  EXPECT_EQ(progressReports.front().position, 0);
  EXPECT_TRUE(progressReports.front().cancelable);
  int32_t last = -1;
  for (const TProgressReport& report : progressReports) {
    EXPECT_EQ(report.text, "Update Firmware");
    EXPECT_GE(report.position, last);
    last = report.position;
  }
  EXPECT_EQ(last, 100);

  // The new firmware serves the slots.
  const TBuiltFile program = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  ASSERT_TRUE(SetSlot(rig, 2)) << rig.message;
  ASSERT_TRUE(rig.Download(program.hex)) << rig.message;
  EXPECT_EQ(rig.unit.ReadSlotCells(1, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// Each case builds its own rig. The update must fail with its message, write no block and leave
// the ROM erased. Afterwards the loader still programs slot 1.
TEST_F(GangTest, MasterUpdateThatDoesNotGoAheadWritesNothingAndLeavesTheLoaderRunning) {
  const std::string good = MasterFirmware(dir.Path(), "master");
  const std::string broken = BrokenMasterFirmware(dir.Path());
  const TBuiltFile program = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  const struct {
    const char* name;
    bool declaresSupport;
    // A reference to good or broken, which outlive the loop.
    const std::string& file;
    TethraProgressCallback progress;
    std::string message;
    // Counted as 0xB0 frames.
    size_t starts;  // of the loader's firmware: a cancelled update starts the old one again
  } cases[] = {
      {"cancelled at the first report", true, good, CancelProgressAtOnce, "Canceled by the user",
       1},
      {"partly loadable file", true, broken, RecordProgress, "Bad file format or checksum", 0},
      {"compatibility mode", false, good, RecordProgress,
       "The slot loader's firmware cannot be updated in compatibility mode", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TProgrammingRig rig(
        kUsbBuild, "",
        {.model = "Ferry", .loaderSlots = Row(2), .declaresSupport = c.declaresSupport});
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    rig.unit.ClearTranscript();
    EXPECT_FALSE(UpdateFirmware(rig, c.file, c.progress));
    EXPECT_EQ(rig.message, c.message);
    EXPECT_FALSE(rig.Locked());
    EXPECT_TRUE(RequestsTo(rig.unit, 0x32).empty());
    // Only the cancelled update sends a start frame.
    EXPECT_EQ(RequestsTo(rig.unit, 0xB0).size(), c.starts);
    for (uint8_t byte : rig.unit.IcdRom())
      ASSERT_EQ(byte, 0xFF);
    // Compares function pointers to find the cancelling case, which stops after its single report.
    if (c.progress == CancelProgressAtOnce) {
      ASSERT_EQ(progressReports.size(), 1u);
      EXPECT_EQ(progressReports[0].text, "Update Firmware");
    }
    EXPECT_TRUE(LoaderFirmwareRuns(rig.unit));
    ASSERT_TRUE(SetSlot(rig, 1)) << rig.message;
    ASSERT_TRUE(rig.Download(program.hex)) << rig.message;
    EXPECT_EQ(rig.unit.ReadSlotCells(0, TMemory::kProgram, 0x10, 1).at(0), 0x0123u);
    EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
  }
}

// The master update succeeds even though a slave lacks firmware. The same session then loads that
// slave.
TEST_F(GangTest, MasterUpdateThatLeavesASlaveWithoutFirmwareSucceedsAndTheSlaveIsNext) {
  std::vector<TSlotOptions> slots = Row(2);
  slots[1].firmwareInvalid = true;
  TProgrammingRig rig(kUsbBuild, "",
                      {.model = "Ferry", .loaderSlots = slots, .declaresSupport = true});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const std::string file = MasterFirmware(dir.Path(), "master");
  rig.unit.ClearTranscript();

  // The loader waited for new firmware: its loader erases, writes and reads the image back.
  ASSERT_TRUE(UpdateFirmware(rig, file, RecordProgress)) << rig.message;
  EXPECT_EQ(rig.message, "");
  EXPECT_FALSE(rig.Locked());
  ExpectMasterRomHolds(rig.unit.IcdRom(), file);
  // One erase request covers the image: it carries address 0x800 and a count byte of 7, matching
  // the seven blocks.
  const std::vector<std::string> erases = RequestsTo(rig.unit, 0x3A);
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(Address24(erases[0]), kMasterOrigin);
  EXPECT_EQ(static_cast<uint8_t>(erases[0][3]), 7);
  EXPECT_EQ(RequestsTo(rig.unit, 0x32).size(), 7u);
  // Each written block is read back once.
  EXPECT_EQ(RequestsTo(rig.unit, 0x34).size(), 7u);
  EXPECT_EQ(RequestsTo(rig.unit, 0xB0).size(), 1u);
  ASSERT_FALSE(progressReports.empty());
  // The last report names the verify step and the file's name.
  EXPECT_EQ(progressReports.back().text, "Verify Firmware: master.hex");
  EXPECT_TRUE(LoaderFirmwareRuns(rig.unit));

  // Mask 0x02 reaches slot index 1, the slave without firmware.
  ASSERT_TRUE(UpdateSlaves(rig, SlaveFirmware(dir.Path(), 3, 7), 0x02)) << rig.message;
  EXPECT_EQ(rig.unit.SlaveFlash(1).at(0x10), 3);
  EXPECT_EQ(rig.unit.LoaderErrors(), std::vector<std::string>{});
}

// The serial build connects but asks for a reload, with a comma where the USB build's message has
// a period. It also refuses any slot selection.
TEST_F(GangTest, SerialLibraryTakesTheLoaderGreetingForFirmwareToReload) {
  TProgrammingRig rig(kSerialBuild, "", {.model = "Ferry", .loaderSlots = Row(2)});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_EQ(
      rig.library.Msg(),
      "The VYX firmware needs to be reloaded, Use the update F/W button the utility to update "
      "to the lateste firmware");
  EXPECT_FALSE(SetSlot(rig, 1));
  EXPECT_EQ(rig.message, "Slot 1 cannot be selected: no slot loader is attached");
}

}  // namespace
}  // namespace tethra::test
