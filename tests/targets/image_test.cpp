// The memory image helpers, the hooked target access and saving an image as HEX.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/targets/hexloader.h"
#include "driver/targets/memoryimage.h"
#include "driver/targets/virtualchip.h"
#include "tests/targets/targettestsupport.h"

namespace tethra {
namespace {

using testing::ByteMap;
using testing::Bytes;
using testing::TempDir;
using testing::ToByteMap;

// Worked sum: 0x0201 + 0xFFFF + 0x1234 is 0x11434, which wraps to 0x1434 in 16 bits. An empty
// image gives 0.
TEST(MemoryImage, ChecksumCountsWholeWordsOfProgramAndConfiguration) {
  TMemoryImage image;
  image.ProgramBlocks = {StoredMem(0, {0x01, 0x02, 0x03}), StoredMem(0x10, {0xFF, 0xFF})};
  image.Configuration = memdata{0x400E, Bytes({0x34, 0x12, 0x56}), 0};
  image.EepromBlocks = {StoredMem(0, {0x11, 0x11})};
  // 0x0201 + 0xFFFF + 0x1234; the odd trailing bytes and the EEPROM do not count.
  EXPECT_EQ(image.ProgramChecksum(), static_cast<uint16_t>(0x0201 + 0xFFFF + 0x1234));
  EXPECT_EQ(TMemoryImage().ProgramChecksum(), 0);
}

// A file's records are joined while they continue the last block and it stays within the limit;
// a gap, a step back or a full block starts a new one.
TEST(MemoryImage, LoadedRecordsJoinWhileTheyContinueTheLastBlock) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, size_t>> records;  // address, length
    std::vector<std::pair<int32_t, size_t>> blocks;
  };
  // At "limit", limit-8 plus 16 bytes would overflow, so a new block starts. At "exactly full",
  // limit-16 plus 16 reaches the limit exactly and the records still join.
  const size_t limit = kJoinedBlockLimit;
  const Case cases[] = {
      {"contiguous", {{0, 16}, {16, 16}, {32, 8}}, {{0, 40}}},
      {"gap", {{0, 16}, {32, 16}, {48, 16}}, {{0, 16}, {32, 32}}},
      {"step back", {{16, 16}, {0, 16}}, {{16, 16}, {0, 16}}},
      {"limit",
       {{0, limit - 8}, {int32_t(limit - 8), 16}},
       {{0, limit - 8}, {int32_t(limit - 8), 16}}},
      {"exactly full", {{0, limit - 16}, {int32_t(limit - 16), 16}}, {{0, limit}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStoredMemList blocks;
    std::string all;
    for (const auto& [address, length] : c.records) {
      // Each record gets one letter chosen by the bytes loaded so far. Joined data that was
      // reordered or dropped then differs from all.
      const std::string data(length, static_cast<char>('a' + all.size() % 26));
      AddLoadedBytes(blocks, address, data);
      all += data;
    }
    std::vector<std::pair<int32_t, size_t>> shapes;
    std::string kept;
    for (const StoredMem& block : blocks) {
      shapes.emplace_back(block.Address, block.Data.size());
      kept += block.Data;
    }
    EXPECT_EQ(shapes, c.blocks);
    EXPECT_EQ(kept, all) << "every byte kept, in order";
  }
}

TEST(MemoryImage, SizesCountDataBytes) {
  TMemoryImage image;
  image.ProgramBlocks = {StoredMem(0, std::string(64, '\0')), StoredMem(64, {1, 2, 3})};
  image.EepromBlocks = {StoredMem(0, {1}), StoredMem(8, {2, 3})};
  image.StackBlocks = {StoredMem(0, std::string(31, '\0'))};
  // Sizes add the data bytes of every block in the list: 64 + 3 = 67.
  EXPECT_EQ(image.ProgramSize(), 67u);
  EXPECT_EQ(image.EepromSize(), 3u);
  EXPECT_EQ(image.StackSize(), 31u);
}

TEST(MemoryImage, ClearingEmptiesEveryContentListButKeepsConfigurationAndPendingBytes) {
  TMemoryImage image;
  image.ProgramBlocks = {StoredMem(0, {1})};
  image.EepromBlocks = {StoredMem(0, {2})};
  image.BreakpointRows = {StoredMem(3, std::string(64, '\0'))};
  image.DebugBlocks = {StoredMem(0, {4})};
  image.StackBlocks = {StoredMem(0, {5, 6})};
  image.ConfigFragments = {StoredMem(0x400E, {7})};
  image.Configuration = memdata{0x2007, Bytes({0xFF, 0x3F}), 0};
  image.PendingProgram = StoredMem(0x100, {9});
  image.PendingEeprom = StoredMem(0x10, {8});
  image.Normalised = image.ConfigNormalised = true;

  // Clear empties the six lists and resets both Normalised flags. Configuration and the two
  // Pending blocks stay as they were.
  image.Clear();
  for (const TStoredMemList* list :
       {&image.ProgramBlocks, &image.EepromBlocks, &image.BreakpointRows, &image.DebugBlocks,
        &image.StackBlocks, &image.ConfigFragments}) {
    EXPECT_TRUE(list->empty());
  }
  EXPECT_FALSE(image.Normalised);
  EXPECT_FALSE(image.ConfigNormalised);
  EXPECT_EQ(image.Configuration.Data, Bytes({0xFF, 0x3F}));
  EXPECT_EQ(image.PendingProgram.Data, Bytes({9}));
  EXPECT_EQ(image.PendingEeprom.Data, Bytes({8}));
}

TEST(MemoryImage, ClearingTheProgramTakesTheBreakpointRowsAlong) {
  TMemoryImage image;
  image.ProgramBlocks = {StoredMem(0, {1})};
  image.BreakpointRows = {StoredMem(0, {1})};
  image.EepromBlocks = {StoredMem(0, {2})};
  // ClearProgram empties ProgramBlocks and BreakpointRows together. EepromBlocks stays untouched.
  image.ClearProgram();
  EXPECT_TRUE(image.ProgramBlocks.empty());
  EXPECT_TRUE(image.BreakpointRows.empty());
  EXPECT_EQ(image.EepromBlocks.size(), 1u);
}

// The two overrides that return true, plus TPicHooks's inherited constructors, are all these tests
// need to build a hooked target.
class TPicTarget : public TPicHooks {
 public:
  using TPicHooks::TPicHooks;
  bool TargetReady() override { return true; }
  bool VerifyAfterWrite() override { return true; }
};

TEST(PicHooks, InstalledHooksTakeTheAccess) {
  // The constructor argument becomes ResetMode.
  TPicTarget target(2);
  EXPECT_EQ(target.ResetMode, 2);
  std::vector<std::string> hooked;
  target.WriteHook = [&hooked](const memdata& b, int32_t timeout) {
    hooked.push_back("write " + std::to_string(b.Address) + " " + std::to_string(timeout));
  };
  target.ReadHook = [&hooked](int32_t address, int32_t length, memdata& b) {
    hooked.push_back("read " + std::to_string(address) + " " + std::to_string(length));
    b = memdata{address, std::string(static_cast<size_t>(length), '\x5A'), 0};
  };
  // With hooks installed, HookedWrite and HookedRead hand their arguments straight to the hooks.
  // kStandardRomTimeout arrives at the hook as -1.
  target.HookedWrite(memdata{0x40, Bytes({1, 2}), 0}, 8000);
  target.HookedWrite(memdata{0x50, Bytes({3}), 0}, kStandardRomTimeout);
  memdata read;
  target.HookedRead(0x90, 2, read);
  // In decimal, 0x40 is 64, 0x50 is 80 and 0x90 is 144.
  EXPECT_EQ(hooked, (std::vector<std::string>{"write 64 8000", "write 80 -1", "read 144 2"}));
  EXPECT_EQ(read.Data, std::string(2, '\x5A'));
}

TEST(PicHooks, WithoutHooksTheIcdsRomCommandsAreIssued) {
  // The link has no port here, so the commands fail; their messages show which ones ran.
  TPicTarget target;
  TIcdLink link;
  // The link is attached but never opened. Each ROM command then fails with its own prefix before
  // the link's message.
  target.AttachLink(link);
  try {
    target.HookedWrite(memdata{0x40, Bytes({1, 2}), 0}, kStandardRomTimeout);
    ADD_FAILURE() << "write without an ICD";
  } catch (const EICDException& error) {
    EXPECT_EQ(error.Message(),
              "Could not write to target ROM: No communication has been established");
  }
  memdata read;
  try {
    target.HookedRead(0x80, 16, read);
    ADD_FAILURE() << "read without an ICD";
  } catch (const EICDException& error) {
    EXPECT_EQ(error.Message(), "Could not read target ROM: No communication has been established");
  }
  // A read of 256 bytes fails with EICDMemoryReadFailed instead.
  EXPECT_THROW(target.HookedRead(0x80, 256, read), EICDMemoryReadFailed);
}

TEST(PicHooks, ATargetWithoutLinkReportsThatNoCommunicationExists) {
  // With no link attached at all, the message has no ROM-command prefix.
  TPicTarget target;
  memdata read;
  try {
    target.HookedRead(0x80, 16, read);
    ADD_FAILURE() << "read without a link";
  } catch (const EICDException& error) {
    EXPECT_EQ(error.Message(), "No communication has been established");
  }
}

// This is the same read loop as ReadAll, but from a file. A file that fails to open is reported as
// a test failure.
std::vector<memdata> ReadHexFile(const std::string& path, bool wide) {
  THEXLoader reader;
  EXPECT_TRUE(reader.Open(path));
  std::vector<memdata> blocks;
  memdata block;
  while (reader.ReadBlock(wide, block) && !block.Data.empty()) {
    blocks.push_back(block);
  }
  return blocks;
}

struct SavedImage {
  TMemoryImage image;
  THexImageSource source;
};

// A small PIC18 image: program in two segments, EEPROM in chip space, configuration.
SavedImage Pic18Image(uint8_t burnMode) {
  SavedImage saved;
  saved.image.ProgramBlocks = {StoredMem(0, {0x02, 0xEF, 0x00, 0xF0}),
                               StoredMem(0x12000, {0x11, 0x22})};
  saved.image.EepromBlocks = {StoredMem(0, {1, 2, 3})};
  saved.image.Configuration = memdata{0x300000, Bytes({0xFF, 0x22, 0x0F, 0x0E}), 0};
  saved.source.BurnMode = burnMode;
  saved.source.ChipName = "PIC18F452";
  // EEPROM blocks are moved up by 0xF00000 in the file, while chip addresses of other memories
  // stay the same.
  saved.source.EepromToFileBlock = [](const StoredMem& block) {
    return StoredMem(block.Address + 0xF00000, block.Data);
  };
  saved.source.ChipToFileAddress = [](int32_t address) { return address; };
  return saved;
}

TEST(SaveImageAsHex, WritesTheMemoriesTheBurnModeSelects) {
  TempDir dir;
  struct Case {
    uint8_t burnMode;
    std::vector<memdata> expected;
  } cases[] = {
      {kBurnAll,
       {{0, Bytes({0x02, 0xEF, 0x00, 0xF0}), 0},
        {0x12000, Bytes({0x11, 0x22}), 0},
        {0xF00000, Bytes({1, 2, 3}), 0},
        {0x300000, Bytes({0xFF, 0x22, 0x0F, 0x0E}), 0}}},
      {kBurnProgram, {{0, Bytes({0x02, 0xEF, 0x00, 0xF0}), 0}, {0x12000, Bytes({0x11, 0x22}), 0}}},
      {kBurnEeprom | kBurnConfig,
       {{0xF00000, Bytes({1, 2, 3}), 0}, {0x300000, Bytes({0xFF, 0x22, 0x0F, 0x0E}), 0}}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SavedImage saved = Pic18Image(c.burnMode);
    saved.source.Image = &saved.image;
    testing::TRecordingTarget target;
    std::string path = dir.File("upload.hex");
    // SaveImageAsHex records the path it wrote in the target's ImageName.
    ASSERT_TRUE(SaveImageAsHex(target, saved.source, path));
    EXPECT_EQ(target.ImageName, path);
    std::string text = testing::ReadWholeFile(path);
    // PIC18 files start with an extended address record and end with the chip's name.
    EXPECT_TRUE(text.starts_with(":020000040000FA\r\n")) << int(c.burnMode);
    EXPECT_TRUE(text.ends_with(":00000001FF\r\n;PIC18F452")) << int(c.burnMode);
    EXPECT_EQ(ToByteMap(ReadHexFile(path, false)), ToByteMap(c.expected)) << int(c.burnMode);
  }
}

TEST(SaveImageAsHex, MidRangeChipGetsNoLeadingRecordAndNoEmptyConfiguration) {
  TempDir dir;
  TMemoryImage image;
  image.ProgramBlocks = {StoredMem(0, {0x06, 0x28})};
  // ChipToFileAddress doubles addresses, so configuration at 0x2007 lands at 0x400E in the file.
  THexImageSource source{&image, kBurnAll, "PIC16F877A",
                         [](const StoredMem& block) { return block; },
                         [](int32_t address) { return address * 2; }};
  testing::TRecordingTarget target;
  std::string path = dir.File("mid.hex");
  ASSERT_TRUE(SaveImageAsHex(target, source, path));
  // With no configuration, only the program record is written. Its checksum is 02+06+28 = 0x30,
  // negated 0xD0.
  EXPECT_EQ(testing::ReadWholeFile(path), ":020000000628D0\r\n:00000001FF\r\n;PIC16F877A");

  image.Configuration = memdata{0x2007, Bytes({0x7A, 0x3F}), 0};
  ASSERT_TRUE(SaveImageAsHex(target, source, path));
  EXPECT_EQ(ToByteMap(ReadHexFile(path, false)),
            (ByteMap{{0, 0x06}, {1, 0x28}, {0x400E, 0x7A}, {0x400F, 0x3F}}));
  // A folder that does not exist makes SaveImageAsHex return false.
  EXPECT_FALSE(SaveImageAsHex(target, source, dir.File("missing/folder.hex")));
}

TEST(SaveImageAsHex, WithoutFamilyConversionsBlocksKeepTheirAddresses) {
  TempDir dir;
  TMemoryImage image;
  image.EepromBlocks = {StoredMem(0x4200, {0x01, 0x00})};
  image.Configuration = memdata{0x400E, Bytes({0x7A, 0x3F}), 0};
  // Leaving out the two conversions keeps every block at its own address: EEPROM at 0x4200 and
  // configuration at 0x400E.
  THexImageSource source{&image, kBurnAll, "PIC16F628A"};
  testing::TRecordingTarget target;
  std::string path = dir.File("plain.hex");
  ASSERT_TRUE(SaveImageAsHex(target, source, path));
  EXPECT_EQ(ToByteMap(ReadHexFile(path, false)),
            (ByteMap{{0x4200, 0x01}, {0x4201, 0x00}, {0x400E, 0x7A}, {0x400F, 0x3F}}));
}

// File layout of a 16-bit part: each 24-bit word in four bytes at byte address 2 × word address.
std::string WideFileBytes(const std::vector<uint32_t>& words) {
  std::string bytes;
  for (uint32_t word : words) {
    bytes += Bytes({static_cast<int>(word & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                    static_cast<int>(word >> 16 & 0xFF), 0});
  }
  return bytes;
}

// Three bytes per word with no pad byte. This is what the wide reader returns.
std::string PackedWords(const std::vector<uint32_t>& words) {
  std::string bytes;
  for (uint32_t word : words) {
    bytes += Bytes({static_cast<int>(word & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                    static_cast<int>(word >> 16 & 0xFF)});
  }
  return bytes;
}

TEST(SaveImageAsHex, WideTargetWritesTwentyEightConfigurationBytesAndReadsBackWide) {
  TempDir dir;
  std::vector<uint32_t> low = {0x040200, 0x000000, 0x2FFFFF, 0xABCDEF};
  std::vector<uint32_t> high = {0x123456, 0x789ABC};
  TMemoryImage image;
  // Uploaded program memory is kept in file layout; the second block lies past 64 KiB.
  image.ProgramBlocks = {StoredMem(0, WideFileBytes(low)), StoredMem(0x18000, WideFileBytes(high))};
  // Configuration read from a 16-bit target is kept in file layout too; two bytes too many.
  std::string config(30, '\0');
  for (size_t i = 0; i < config.size(); ++i) {
    // Every fourth byte is the zero pad, and the others are 0xC0 plus their index. That lets each
    // file byte be traced to its place.
    config[i] = i % 4 == 3 ? '\0' : static_cast<char>(0xC0 + i);
  }
  // The address 0x7C0000 doubled is file address 0xF80000. Only 28 of the 30 bytes are expected in
  // the file.
  image.Configuration = memdata{0x7C0000, config, 0};
  THexImageSource source{&image, kBurnProgram | kBurnConfig, "dsPIC30F4013",
                         [](const StoredMem& block) { return block; },
                         [](int32_t address) { return address * 2; }};
  testing::TRecordingTarget target;
  // WideAddressing on the target selects the 16-bit layout, with its 28-byte configuration.
  target.WideAddressing = true;
  std::string path = dir.File("wide.hex");
  ASSERT_TRUE(SaveImageAsHex(target, source, path));
  std::string text = testing::ReadWholeFile(path);
  EXPECT_TRUE(text.starts_with(":020000040000FA\r\n"));

  // Narrow reading shows the file exactly: 16 configuration bytes, then 12 at +16.
  ByteMap file = ToByteMap(ReadHexFile(path, false));
  EXPECT_EQ(file.at(0xF80000), 0xC0);
  EXPECT_EQ(file.at(0xF8000E), 0xCE);
  EXPECT_EQ(file.at(0xF80010), 0xD0);
  EXPECT_EQ(file.at(0xF8001A), 0xDA);
  EXPECT_TRUE(file.contains(0xF8001B));
  // Index 27 (0xF8001B) is the last byte written and index 28 is absent. That is 28 bytes, split
  // into records of 0x10 and 0x0C bytes.
  EXPECT_FALSE(file.contains(0xF8001C));
  EXPECT_NE(text.find(":10000000C0C1C200"), std::string::npos);
  EXPECT_NE(text.find(":0C001000D0D1D200"), std::string::npos);

  // Wide reading gives three bytes of every four.
  std::vector<memdata> wide = ReadHexFile(path, true);
  std::string program;
  for (const memdata& block : wide) {
    // Only the program below 64 KiB is joined here. The configuration at 0xF80000 and the block at
    // 0x18000 are left out.
    if (block.Address < 0x10000) {
      program.insert(program.end(), block.Data.begin(), block.Data.end());
    }
  }
  EXPECT_EQ(program, PackedWords(low));
  bool sawHigh = false;
  for (const memdata& block : wide) {
    // The upper program block keeps its file address of 0x18000 when read wide.
    if (block.Address == 0x18000) {
      EXPECT_EQ(block.Data, PackedWords(high));
      sawHigh = true;
    }
  }
  EXPECT_TRUE(sawHigh);
}

}  // namespace
}  // namespace tethra
