// Programming PIC10/12/16 targets through the built libraries against simulated units, as a host
// does: HEX and COFF files that gputils builds at test time, download, verify, erase, blank check,
// read-back, checksum, the modes, queued patches, cancelling and a unit that stops answering.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

using sim::TMemory;

// Tests programming through the built libraries by driving each host export via a TProgrammingRig
// bound to a simulated unit and chip, then reading the simulated cells back to check them.
// Pic16F877ATest runs once per build from AllBuilds(), while ProgrammingTest uses only
// kSerialBuild. Each fixture calls UseSimulatedD2XX in SetUp, before any rig is built in a test
// body, and gives the test a fresh TTempDir for gputils output. The progress callbacks take no
// context pointer, so StartAnotherDownloadOnce reaches the library through the global
// secondDownload, which each case resets before its download.
class Pic16F877ATest : public ::testing::TestWithParam<TBuild> {
 protected:
  // Runs before each test body, so it comes before every TProgrammingRig constructed there.
  void SetUp() override { UseSimulatedD2XX(); }
  // gtest builds a new fixture per test, so every test writes its built and uploaded files into
  // its own directory.
  TTempDir dir;
};

TEST_P(Pic16F877ATest, DownloadVerifyEraseBlankCheckAndReadBack) {
  TProgrammingRig rig(GetParam(), "PIC16F877A");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
  const ByteMap image = ReadHexFile(file.hex);

  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_FALSE(rig.Locked());
  EXPECT_EQ(rig.Results(), "");
  ExpectChipHolds(rig, image);
  EXPECT_FALSE(rig.unit.State().vppOn) << "the download ends the programming session";

  ASSERT_TRUE(rig.Verify(file.hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");

  // Word 0x101 is file byte address 0x202, so the verify should now report one mismatch there
  // while the rest still matches.
  rig.unit.WriteCells(TMemory::kProgram, 0x101, {0x0000});
  ASSERT_TRUE(rig.Verify(file.hex)) << rig.message;
  const std::string report = rig.Results();
  // Each report line starts with the word address, the value read from the chip and the value in
  // the file, tab-separated: here 0101, 0000 and 00A0.
  EXPECT_NE(report.find("0101\t0000\t" + std::string("00A0") + "\t"), std::string::npos) << report;
  EXPECT_EQ(rig.Results(), "") << "handing the report out clears it";

  // Read back: every byte of the file is in the uploaded image, the rest reads blank.
  const std::string uploaded = dir.File("upload.hex");
  ASSERT_TRUE(rig.Upload(uploaded)) << rig.message;
  const ByteMap back = ReadHexFile(uploaded);
  for (const auto& [address, value] : image) {
    // Byte addresses are twice the word address, so word 0x101 covers bytes 0x202 and 0x203, which
    // now differ from the file on purpose.
    if (address == 0x202 || address == 0x203)
      continue;  // the corrupted word
    ASSERT_TRUE(back.count(address)) << address;
    EXPECT_EQ(back.at(address), value) << "file address " << address;
  }
  // Word 0x1FFF, the last of the 8192 program words, is at byte 0x3FFE; the file leaves it empty,
  // so it reads back erased as 0x3FFF.
  EXPECT_EQ(WordAt(back, 2 * 0x1FFF), 0x3FFF);
  // The upload holds every cell, not only those the file sets: 2 × 8192 = 16384 program bytes, 10
  // more bytes and 2 × 256 = 512 bytes, 16906 in all.
  EXPECT_EQ(back.size(), 2u * 8192 + 8 + 2 + 2 * 256);

  uint16_t checksum = 0;
  ASSERT_TRUE(rig.Call<TethraFn_DBG_CALC_CHECKSUM>("DBG_CALC_CHECKSUM", &checksum,
                                                   TethraProgressCallback(nullptr)))
      << rig.message;
  uint16_t expected = 0;
  // Sums the word at each even byte address below 0x4010 (words 0 to 0x2007) that the upload
  // holds, wrapping modulo 65536 through the uint16_t cast, which must match the library's
  // checksum.
  for (uint32_t a = 0; a < 0x4010; a += 2)
    if (back.count(a))
      expected = static_cast<uint16_t>(expected + WordAt(back, a));
  EXPECT_EQ(checksum, expected);
  // Puts the file's value back at word 0x101, so the chip matches the file again before the blank
  // check and erase.
  rig.unit.WriteCells(TMemory::kProgram, 0x101, {0x00A0});

  // BlankCheck returns true when the check itself ran; whether the chip was blank only shows in
  // Results.
  EXPECT_TRUE(rig.BlankCheck(1));
  EXPECT_NE(rig.Results(), "") << "a programmed chip is not blank";
  // Kind 2 clears both program memory and EEPROM, as EraseKindsEraseOnlyTheirMemory shows case by
  // case.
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
  // A different configuration word from the first test, so the download through the COFF file is
  // checked on its own values.
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F3A", true));
  ASSERT_TRUE(rig.Download(file.coff)) << rig.message;
  ExpectChipHolds(rig, ReadHexFile(file.hex));
  ASSERT_TRUE(rig.Verify(file.coff)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, Pic16F877ATest, ::testing::ValuesIn(AllBuilds()));

// ---- modes, patches and failures (serial build) -------------------------------------------------

class ProgrammingTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
  TTempDir dir;
};

TEST_F(ProgrammingTest, EraseKindsEraseOnlyTheirMemory) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
  struct Case {
    uint8_t kind;
    bool programBlank;
    bool eepromBlank;
  };
  // Kind 0 blanks program memory only, kind 1 EEPROM only, kind 2 both; the download at the top of
  // each pass refills both memories, so no case starts from the previous erase.
  for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
    ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
    ASSERT_TRUE(rig.Erase(c.kind)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100) == 0x3FFF, c.programBlank) << int(c.kind);
    EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0) == 0xFF, c.eepromBlank) << int(c.kind);
  }
}

TEST_F(ProgrammingTest, BurnModeSelectsTheMemoriesWritten) {
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
  struct Case {
    uint8_t mode;
    bool program, eeprom, config;
  };
  // The burn mode is a bit mask: 1 program, 2 EEPROM, 4 configuration, 7 all three. Each case
  // builds a new rig so no earlier mode stays set.
  for (const Case c : {Case{1, true, false, false}, Case{2, false, true, false},
                       Case{4, false, false, true}, Case{7, true, true, true}}) {
    TProgrammingRig rig(kSerialBuild, "PIC16F877A");
    ASSERT_TRUE(rig.connected);
    ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_BURN_MODE>("DBG_SET_BURN_MODE", c.mode));
    ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
    EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100) != 0x3FFF, c.program) << int(c.mode);
    // The file's EEPROM data starts with the value 1, so cell 0 holds 1 only when EEPROM was
    // written.
    EXPECT_EQ(rig.Cell(TMemory::kEeprom, 0) == 1, c.eeprom) << int(c.mode);
    EXPECT_EQ(rig.Cell(TMemory::kConfig, 0) == 0x3F32, c.config) << int(c.mode);
  }
}

TEST_F(ProgrammingTest, ProgramOnlyWithoutEraseShowsTheFlashCanOnlyLoseBits) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile first = Build(dir.Path(), "a", ProgramSource("16f877a", "0x3F32", false));
  std::string other = ProgramSource("16f877a", "0x3F32", false);
  // The second file differs from the first only in the word that the source sets to 0x0123, here
  // 0x3210, which lands at word 0x10.
  other.replace(other.find("0x0123"), 6, "0x3210");
  const TBuiltFile second = Build(dir.Path(), "b", other);
  ASSERT_TRUE(rig.Download(first.hex)) << rig.message;

  // Erase mode 2 is refused while the current programming mode is kept; mode 0 with the same
  // second argument is accepted.
  EXPECT_FALSE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(2), uint8_t(0)));
  EXPECT_EQ(rig.message, "This erase mode cannot be used with the programming mode selected");
  ASSERT_TRUE(rig.Call<TethraFn_DBG_SET_ERASE_MODE>("DBG_SET_ERASE_MODE", uint8_t(0), uint8_t(0)))
      << rig.message;
  // No erase asked for: the new word is ANDed into the old one, and the verify names it.
  ASSERT_TRUE(rig.Download1(second.hex, 0)) << rig.message;
  // Without an erase, bits can only be cleared: 0x0123 & 0x3210 = 0x0000, which the verify report
  // shows as the value read against the file's 0x3210.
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
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
  // Patch bytes are low byte first, so these two bytes make the word 0x1234.
  const uint8_t word[] = {0x34, 0x12};
  // The patch is refused before the target has been detected; the TargetName call below comes
  // first, and after it the same kind of call succeeds.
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
  // Word 0x10 keeps the file's value and the patch lands at 0x11; the EEPROM patch changes only
  // cell 4, so cell 5 keeps the file's 0xAA.
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x10), 0x0123u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x11), 0x1234u);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 4), 0xABu);
  EXPECT_EQ(rig.Cell(TMemory::kEeprom, 5), 0xAAu);
}

// A queued patch (a serial number) goes out in write blocks that fit the unit's packets wherever
// it lies and however long it is: the file's code runs from word 0x100 to 0x282, which the
// simulated units' 250-byte packets cut into blocks of 123 words at 0x100, 0x17B, 0x1F6 and 0x271.
struct PatchCase {
  const char* what;
  uint32_t word;
  uint32_t words;
};

// Block starts are 0x100 + n × 123: 0x100 + 122 with 2 words covers 0x17A and 0x17B and so crosses
// the first boundary, and 0x283 starts right after the image's last word, 0x282.
const PatchCase kPatchCases[] = {
    {"across the first block boundary", 0x100 + 122, 2},
    {"first word of a block, right after a full one", 0x100 + 123, 1},
    {"124 words from a short block into empty memory", 0x10, 124},
    {"126 words in empty memory", 0x300, 126},
    {"127 words across a block boundary", 0x1F0, 127},
    {"128 words into the last block and past the image's end", 0x270, 128},
    {"a full block's worth continuing the image's end", 0x283, 123},
};

TEST_F(ProgrammingTest, QueuedPatchesOfAnySizeAndPlaceAreWrittenAndVerified) {
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", false));
  const ByteMap image = ReadHexFile(file.hex);
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  ASSERT_EQ(rig.TargetName(), "PIC16F877A");
  for (const PatchCase& c : kPatchCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> patch;
    // Each case starts from the unpatched image, so a queued patch is expected to be used by one
    // download only and not carried into the next case.
    ByteMap expected = image;
    for (uint32_t i = 0; i < c.words; ++i) {
      // Each word is distinct and masked to 14 bits: for the case at 0x10, i = 0 gives 0x1010 and
      // i = 1 gives 0x1017.
      const uint16_t word = uint16_t((0x1000 + 7 * i + c.word) & 0x3FFF);
      patch.push_back(uint8_t(word & 0xFF));
      patch.push_back(uint8_t(word >> 8));
      expected[2 * (c.word + i)] = uint8_t(word & 0xFF);
      expected[2 * (c.word + i) + 1] = uint8_t(word >> 8);
    }
    // The start is a word address but the length is in bytes, twice the word count.
    ASSERT_TRUE(rig.Call<TethraFn_DBG_MODIFY_ROM>("DBG_MODIFY_ROM", c.word, uint32_t(patch.size()),
                                                  patch.data()))
        << rig.message;
    ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
    EXPECT_EQ(rig.Results(), "");
    ExpectChipHolds(rig, expected);
    // The word just past the patch must keep the file's value, or 0x3FFF where the file has none;
    // for the first case that is word 0x17C.
    EXPECT_EQ(rig.Cell(TMemory::kProgram, c.word + c.words),
              image.count(2 * (c.word + c.words)) ? WordAt(image, 2 * (c.word + c.words)) : 0x3FFFu)
        << "the word after the patch";
  }
}

// Returning 0 from the progress callback cancels the running operation at its first report.
uint8_t StopAtOnce(int32_t, uint8_t, const uint8_t*) {
  return 0;
}

TEST_F(ProgrammingTest, CancelAtTheFirstReportWritesNothing) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", false));
  EXPECT_FALSE(rig.Download(file.hex, StopAtOnce));
  EXPECT_EQ(rig.message, "Canceled by the user");
  EXPECT_FALSE(rig.Locked());
  EXPECT_FALSE(rig.unit.State().vppOn);
  // No cell may have been written: every program word is still erased as 0x3FFF.
  for (size_t i = 0; i < rig.unit.CellCount(TMemory::kProgram); ++i)
    ASSERT_EQ(rig.Cell(TMemory::kProgram, i), 0x3FFFu) << i;
}

// A host's progress callback that starts a second download while the first one runs.
struct TSecondDownload {
  // Set per case to the rig's library, which the callback uses to call the second download.
  const THostLibrary* library = nullptr;
  // Makes the callback try only once; later reports just return 1 so the first download carries
  // on.
  bool tried = false;
  bool result = true;
  std::string message;
};
// Global because the callback is a plain function with no context argument.
TSecondDownload secondDownload;

uint8_t StartAnotherDownloadOnce(int32_t, uint8_t, const uint8_t*) {
  if (secondDownload.tried)
    return 1;
  secondDownload.tried = true;
  const std::vector<uint8_t> name = ShortText("other.hex");
  uint8_t debug = 0;
  TethraShortText msg{};
  secondDownload.result =
      secondDownload.library->Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET1>("DBG_DOWNLOAD_TO_TARGET1")(
          name.data(), &debug, nullptr, msg, 255, 1) != 0;
  secondDownload.message = Text(msg);
  return 1;
}

TEST_F(ProgrammingTest, DownloadRefusedWhileAnotherRunsNamesTheExportThatRuns) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", false));
  struct Case {
    const char* running;
    std::optional<uint8_t> eraseFlag;  // none: DBG_DOWNLOAD_TO_TARGET
  };
  const Case cases[] = {
      {"DBG_DOWNLOAD_TO_TARGET1", 0},
      {"DBG_DOWNLOAD_TO_TARGET1", 1},
      {"DBG_DOWNLOAD_TO_TARGET", std::nullopt},
  };
  for (const Case& c : cases) {
    // Resets the whole global for each case, so tried is false again and result and message come
    // only from this case.
    secondDownload = {.library = &rig.library};
    const bool downloaded = c.eraseFlag
                                ? rig.Download1(file.hex, *c.eraseFlag, StartAnotherDownloadOnce)
                                : rig.Download(file.hex, StartAnotherDownloadOnce);
    ASSERT_TRUE(downloaded) << c.running << ": " << rig.message;
    ASSERT_TRUE(secondDownload.tried);
    EXPECT_FALSE(secondDownload.result);
    // The refusal names the export running the outer download, telling DBG_DOWNLOAD_TO_TARGET1
    // apart from DBG_DOWNLOAD_TO_TARGET.
    EXPECT_EQ(secondDownload.message,
              std::string("Cannot perform command, the ICD is still executing the last command: ") +
                  c.running)
        << "erase flag " << int(c.eraseFlag.value_or(1));
    EXPECT_FALSE(rig.Locked());
  }
  // The refused nested downloads left the outer downloads' result intact on the chip.
  ExpectChipHolds(rig, ReadHexFile(file.hex));
}

TEST_F(ProgrammingTest, UnitThatGoesSilentEndsTheDownloadWithoutKeepingTheLock) {
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
  // The unit stops answering partway through the download, so it fails with a message about the
  // missing acknowledgement.
  rig.unit.StopAnsweringAfter(40);
  EXPECT_FALSE(rig.Download(file.hex));
  EXPECT_FALSE(rig.message.empty());
  EXPECT_NE(rig.message.find("ack"), std::string::npos) << rig.message;
  // Even on a failed download the library must give up its lock, or later calls would be refused.
  EXPECT_FALSE(rig.Locked());
}

// On a noisy line garbled acknowledgements and replies are recovered by sending the same request
// again; whatever the noise does, a download reported as verified leaves the chip holding the file.
TEST_F(ProgrammingTest, NoisyLineNeverGivesAVerifiedDownloadWithWrongData) {
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f877a", "0x3F32", true));
  TProgrammingRig rig(kSerialBuild, "PIC16F877A");
  ASSERT_TRUE(rig.connected);
  // Each byte in both directions is corrupted with chance 1 in 300.
  const sim::TLineFaultRates noise{.corrupt = 1.0 / 300};
  rig.unit.SetFaultRates(sim::TDirection::kToUnit, noise);
  rig.unit.SetFaultRates(sim::TDirection::kToHost, noise);
  const bool done = rig.Download(file.hex);
  // Noise is switched off before reading results and cells, so those reads show what the download
  // left and not new corruption.
  rig.unit.SetFaultRates(sim::TDirection::kToUnit, {});
  rig.unit.SetFaultRates(sim::TDirection::kToHost, {});
  const sim::TUnitState state = rig.unit.State();
  EXPECT_GT(state.corruptedToUnit + state.corruptedToHost, 0u) << "the line was not noisy";
  // A failed download is acceptable as long as it explains itself; only a verified one must match
  // the file.
  if (!done) {
    EXPECT_FALSE(rig.message.empty()) << "a failure without a message";
    return;
  }
  if (!rig.Results().empty())
    return;  // the verify found the damage and reported it
  ExpectChipHolds(rig, ReadHexFile(file.hex));
}

TEST_F(ProgrammingTest, FileForAFamilyTheFirmwareLacksAsksForAFirmwareUpdate) {
  TProgrammingRig rig(kSerialBuild, "", {.model = "Rook20"});
  ASSERT_TRUE(rig.connected);
  const std::string file = dir.File("dspic.hex");
  // The file sets no data; its only marker is the trailing line naming a dsPIC chip, a family this
  // firmware model is expected to lack.
  WriteTextFile(file, ":020000040000FA\r\n:00000001FF\r\n;DSPIC30F4011\r\n");
  EXPECT_FALSE(rig.Download(file));
  EXPECT_EQ(rig.message,
            "The ICD cannot detect the target.\n\rIt may be that the firmware of the connected ICD "
            "does not support the \n\rtarget you are trying to program. Make sure you update to "
            "firmware that supports \n\rDSPIC target chips.");
  const std::string pic16 = dir.File("pic16.hex");
  WriteTextFile(pic16, ":00000001FF\r\n;PIC16F877A\r\n");
  EXPECT_FALSE(rig.Download(pic16));
  // A family the firmware has but with no chip attached gives the plain detection message instead.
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
  // Device IDs for family 2 start with the PIC16 entry, 106.
  EXPECT_EQ(Text(ids).substr(0, 9), "PIC16=106");
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("16f628a", "0x3F10", true));
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  ExpectChipHolds(rig, ReadHexFile(file.hex));
  TethraShortText raw{}, fuses{};
  ASSERT_TRUE(rig.Call<TethraFn_DBG_READ_CONFIGURATION>("DBG_READ_CONFIGURATION", raw, int32_t(255),
                                                        fuses, int32_t(255)));
  // The configuration word 0x3F10 comes back as its bytes, low first: 10 then 3F.
  EXPECT_EQ(Text(raw), "10\t3F");
  EXPECT_FALSE(Text(fuses).empty());
}

TEST_F(ProgrammingTest, NoTargetGivesTheDetectionHint) {
  TProgrammingRig rig(kSerialBuild, "");
  ASSERT_TRUE(rig.connected);
  EXPECT_EQ(rig.TargetName(), "");
  EXPECT_EQ(rig.message, "Could not detect target chip");
  // An erase without a target gets the longer hint, while TargetName alone gave the short message.
  EXPECT_FALSE(rig.Erase(2));
  EXPECT_EQ(rig.message,
            "Could not detect target chip\r\nMake sure you select the correct target type(Normal "
            "or Jseries)\n\r");
}

TEST_F(ProgrammingTest, CalibrationWordAndBandgapBitsSurviveEraseAndDownload) {
  TProgrammingRig rig(kSerialBuild, "PIC12F675");
  ASSERT_TRUE(rig.connected);
  const uint32_t calibration = rig.Cell(TMemory::kProgram, 0x3FF);
  // Bits 0x3000 of the configuration word must survive, as must the last program word, 0x3FF.
  const uint32_t bandgap = rig.Cell(TMemory::kConfig, 0) & 0x3000;
  ASSERT_NE(calibration, 0x3FFFu);
  ASSERT_TRUE(rig.Erase(2)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x3FF), calibration);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0) & 0x3000, bandgap);
  const TBuiltFile file = Build(dir.Path(), "prog", ProgramSource("12f675", "0x31C4", true, 0x40));
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x3FF), calibration);
  // The file's word keeps only its low 12 bits and the chip's bandgap bits go back in: 0x31C4 &
  // 0x0FFF = 0x01C4, ORed with the saved bits.
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), (0x31C4u & 0x0FFF) | bandgap);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x100), 0x3055u);
}

TEST_F(ProgrammingTest, BaselinePartWithoutDeviceIdIsProgrammedByName) {
  TProgrammingRig rig(kSerialBuild, "PIC10F200");
  ASSERT_TRUE(rig.connected);
  // Detection gives no name for this part, so the chip has to be forced by name before
  // downloading.
  EXPECT_EQ(rig.TargetName(), "");
  ASSERT_TRUE(rig.ForceChip("PIC10F200")) << rig.message;
  EXPECT_EQ(rig.TargetName(), "PIC10F200");
  const uint32_t calibration = rig.Cell(TMemory::kProgram, 0xFF);
  std::ostringstream s;
  s << "  processor 10f200\n  __config 0x0FEB\n  org 0\n  movlw 0x12\n  goto 0\n"
    << "  org 0x80\n  fill 0x0A5A, 0x20\n  end\n";
  const TBuiltFile file = Build(dir.Path(), "base", s.str());
  ASSERT_TRUE(rig.Download(file.hex)) << rig.message;
  // In the baseline instruction set movlw k encodes as 0x0C00 | k, so movlw 0x12 is 0x0C12; the
  // fill writes 0x0A5A from word 0x80.
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0), 0x0C12u);
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0x80), 0x0A5Au);
  EXPECT_EQ(rig.Cell(TMemory::kConfig, 0), 0x0FEBu);
  // The last word, 0xFF, was never in the file and keeps the calibration value read before the
  // download.
  EXPECT_EQ(rig.Cell(TMemory::kProgram, 0xFF), calibration);
  ASSERT_TRUE(rig.Verify(file.hex)) << rig.message;
  EXPECT_EQ(rig.Results(), "");
  EXPECT_TRUE(rig.ForceChip(""));
}

}  // namespace
}  // namespace tethra::test
