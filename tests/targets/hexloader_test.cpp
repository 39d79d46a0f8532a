// The HEX reader, writer and trailer on small files written by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "driver/targets/hexloader.h"
#include "tests/targets/targettestsupport.h"

namespace tethra {
namespace {

using testing::ByteMap;
using testing::TempDir;
using testing::ToByteMap;

// Each call reads with a fresh local loader unless a reader is passed in, so a caller can inspect
// that reader's fields after the read. Any EHEXFileError from ReadBlock reaches the caller.
std::vector<memdata> ReadAll(const std::string& text, bool wide, THEXLoader* reader = nullptr) {
  THEXLoader own;
  THEXLoader& loader = reader ? *reader : own;
  loader.OpenText(text);
  std::vector<memdata> blocks;
  memdata block;
  // The end record comes back as a block with no data, so the loop stops there. A data-less block
  // is never collected, and anything after the end record is never read.
  while (loader.ReadBlock(wide, block) && !block.Data.empty()) {
    blocks.push_back(block);
  }
  return blocks;
}

using testing::Bytes;

TEST(HexReader, ReadsLowerCaseDigitsLikeUpperCase) {
  // Worked checksum: 04+00+10+00+DE+AD+BE+EF sums to 0x34C. The low byte 0x4C negated is 0xB4,
  // which matches the record in either letter case.
  auto upper = ReadAll(":04001000DEADBEEFB4\r\n:00000001FF\r\n", false);
  auto lower = ReadAll(":04001000deadbeefb4\r\n:00000001ff\r\n", false);
  ASSERT_EQ(upper.size(), 1u);
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(upper[0].Address, 0x10);
  EXPECT_EQ(upper[0].Data, Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(lower[0].Data, upper[0].Data);
}

TEST(HexReader, SecondOfTwoExtendedAddressRecordsWins) {
  // Both records are type 04, with upper addresses 0x0001 and then 0x0030. The data offset 0x0002
  // lands at 0x300002, so the later record replaces the base rather than adding to it.
  auto blocks = ReadAll(":020000040001F9\n:020000040030CA\n:0100020055A8\n:00000001FF\n", false);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Address, 0x300002);
  EXPECT_EQ(blocks[0].Kind, 0);
}

TEST(HexReader, HighestUpperAddressStaysPositiveAsUnsignedBits) {
  // Upper 0xFFFF plus offset 0xFFF0 gives 0xFFFFFFF0. That does not fit a positive int32_t
  // Address, so the bits are compared as uint32_t.
  auto blocks = ReadAll(":02000004FFFFFC\n:01FFF00011FF\n", false);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(blocks[0].Address), 0xFFFFFFF0u);
}

TEST(HexReader, FileWithoutEndRecordLoadsEveryRecord) {
  // The last record has no line end and there is no end record. All three records still load, and
  // reading stops at the end of the text.
  auto blocks = ReadAll(":0100000001FE\n:0100010002FC\n:0100020003FA", false);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].Address, 2);
  EXPECT_EQ(blocks[2].Data, Bytes({3}));
}

TEST(HexReader, EndRecordEndsLoadingButAnEmptyDataRecordDoesNot) {
  // What follows an end record is never read; a data record of length 0 says nothing and the
  // records after it still load.
  EXPECT_EQ(ReadAll(":0100000001FE\n:00000001FF\n:0100010002FC\n", false).size(), 1u);
  // The record ":00001000F0" is type 00 with length 0 at offset 0x1000. Its checksum is 0x10
  // negated, 0xF0.
  EXPECT_EQ(ReadAll(":0100000001FE\n:00001000F0\n:0100010002FC\n", false).size(), 2u);

  THEXLoader reader;
  reader.OpenText(":00000001FF");
  memdata block;
  // ReadBlock still returns true for the end record itself, as an empty block of kind
  // kHexEndRecord. Only the call after it returns false.
  EXPECT_TRUE(reader.ReadBlock(false, block));
  EXPECT_TRUE(block.Data.empty());
  EXPECT_EQ(block.Kind, kHexEndRecord);
  EXPECT_FALSE(reader.ReadBlock(false, block));
}

TEST(HexReader, SkipsEverythingBetweenRecordsAndEndsAtUnterminatedComment) {
  // Text before a ':', text after a record's checksum, and bare CRs are all skipped. A ';' starts
  // a comment; this one has no line end, so reading ends inside it and its ':' is never taken for
  // a record.
  auto blocks = ReadAll("garbage \t\r\n:0100000001FE trailing\r\r\n;comment with : colon", false);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Data, Bytes({1}));
}

TEST(HexReader, MalformedRecordsRaise) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {":0100000001FF\n", "Bad checksum"},
      {":01000000G1FE\n", "Bad hexadecimal digit in a HEX record"},
      {":01000000 1FE\n", "Bad hexadecimal digit in a HEX record"},
      {":0100000001", "Unexpected end of a HEX record"},
      {":010000040AF1\n:0100000001FE\n", "Extended address record without an address"},
  };
  // Each case must throw EHEXFileError with exactly this message. In the last case a type 04
  // record carries one byte instead of the two an address needs.
  for (const Case& c : cases) {
    THEXLoader reader;
    reader.OpenText(c.text);
    memdata block;
    try {
      reader.ReadBlock(false, block);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EHEXFileError& error) {
      EXPECT_EQ(error.Message(), c.message) << c.text;
    }
  }
}

TEST(HexReader, WideModeKeepsThreeBytesOfFour) {
  // The record has sixteen data bytes. Every fourth one is a zero pad, and wide mode drops it.
  const std::string record = ":10000000112233004455660077889900AABBCC00C2\n";
  auto wide = ReadAll(record, true);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].Data,
            Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}));
  // The same line is 16 bytes in narrow mode.
  EXPECT_EQ(ReadAll(record, false)[0].Data.size(), 16u);
}

TEST(HexReader, WideModeDroppedByteThatIsNotZeroFailsTheChecksum) {
  // Correct checksum over all 16 bytes, but the wide reader leaves the fourth byte out.
  THEXLoader reader;
  // This differs from the record above in the fourth data byte (01 instead of 00), and the
  // checksum drops from C2 to C1. The record is valid in narrow mode but fails in wide mode.
  reader.OpenText(":10000000112233014455660077889900AABBCC00C1\n");
  memdata block;
  EXPECT_THROW(reader.ReadBlock(true, block), EHEXFileError);
}

TEST(HexReader, WideModeReadsNoDataOfOtherRecordTypes) {
  // A type-5 record with four data bytes: narrow mode passes it on, wide mode takes its first
  // data byte for the checksum.
  const std::string text = ":0400000500000200F5\n:00000001FF\n";
  // In narrow mode a record type other than 00, 01, 02 and 04 comes back as a block carrying its
  // type in Kind.
  auto narrow = ReadAll(text, false);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].Kind, 5);
  EXPECT_EQ(narrow[0].Data, Bytes({0, 0, 2, 0}));
  THEXLoader reader;
  reader.OpenText(text);
  memdata block;
  try {
    reader.ReadBlock(true, block);
    ADD_FAILURE() << "wide mode read a type-5 record";
  } catch (const EHEXFileError& error) {
    EXPECT_EQ(error.Message(), "Bad checksum");
  }
}

TEST(HexReader, WideModeExtendedAddressRecord) {
  // Upper address 0x0001 gives base 0x10000. The eight bytes come back as six, one pad byte
  // dropped per four.
  auto blocks = ReadAll(":020000040001F9\n:08000000112233004455660093\n", true);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Address, 0x10000);
  EXPECT_EQ(blocks[0].Data, Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

TEST(HexReader, DirectiveValueDigitRule) {
  struct Case {
    const char* digits;
    uint32_t value;
  } cases[] = {
      {"1C00", 0x1C00},
      {" 1c00 \t", 0x1C00},
      {"", 0},
      {"Z", 0xFF},
      {"1G", 0x10F},
      // The shift wraps after eight digits: the ninth digit from the end adds to the lowest.
      {"123456789", 0x2345678A},
      {"FFFFFFFF", 0xFFFFFFFF},
  };
  // The table records DirectiveValue's result for each string, including empty input and
  // characters that are not hex digits.
  for (const Case& c : cases) {
    EXPECT_EQ(DirectiveValue(c.digits), c.value) << c.digits;
  }
}

TEST(HexReader, SwitchCodeDirectivesInComments) {
  struct Case {
    const char* comment;
    uint32_t start;
    uint32_t length;
  } cases[] = {
      {"; SWITCH_CODE_START = 0x1C00", 0x1C00, 0},
      {"; SWITCH_CODE_START 0x1C00", 0, 0},
      {";SWITCH_CODE_LENGTH = 0x0400", 0, 0x400},
      // Without the blank the digits start one later.
      {";SWITCH_CODE_START =0x1C00", 0xC00, 0},
      // Only the first directive a line names counts.
      {"; SWITCH_CODE_LENGTH SWITCH_CODE_START = 0x10", 0x10, 0},
      {";switch_code_start = 0x1C00", 0, 0},
  };
  for (const Case& c : cases) {
    THEXLoader reader;
    // The comment line comes before a data record. The reader is passed in so its SwitchCode
    // fields can be read once loading ends. A name in the wrong case, or a line without '=',
    // leaves both fields 0.
    ReadAll(std::string(c.comment) + "\r\n:0100000001FE\n", false, &reader);
    EXPECT_EQ(reader.SwitchCodeStart, c.start) << c.comment;
    EXPECT_EQ(reader.SwitchCodeLength, c.length) << c.comment;
  }
}

TEST(HexWriter, RecordLayout) {
  THEXWriter writer;
  // Blocks are written in the order added. 0x30000 needs upper address 0x0003, 0x30010 stays in
  // that segment, and 0x10 needs a fresh 0x0000 record. With true, a 0x0000 record leads the file.
  writer.AddBlock(memdata{0x30000, Bytes({0x12, 0x34}), 0});
  writer.AddBlock(memdata{0x30010, Bytes({0xAB}), 0});
  writer.AddBlock(memdata{0x10, Bytes({0x01}), 0});
  EXPECT_EQ(writer.Format(";PIC18F452", true),
            ":020000040000FA\r\n"
            ":020000040003F7\r\n"
            ":020000001234B8\r\n"
            ":01001000AB44\r\n"
            ":020000040000FA\r\n"
            ":0100100001EE\r\n"
            ":00000001FF\r\n"
            ";PIC18F452");
  // Passing false writes no leading address record. The empty trailer adds nothing, and the end
  // record then has no line end. Checksum example: 01+FF = 0x100, whose low byte negated is 00.
  THEXWriter plain;
  plain.AddBlock(memdata{0, Bytes({0xFF}), 0});
  EXPECT_EQ(plain.Format("", false), ":01000000FF00\r\n:00000001FF");
}

TEST(HexWriter, SplitsLongBlocksAndBlocksAcrossSegmentsAndSkipsEmptyOnes) {
  std::string long_(600, '\0');
  for (size_t i = 0; i < long_.size(); ++i) {
    // Multiplying by 7 gives bytes that vary, so a misplaced byte shows up in the byte-map
    // comparison.
    long_[i] = static_cast<char>(i * 7);
  }
  THEXWriter writer;
  // Six hundred bytes need records of at most 0xFF bytes, hence ":FF000000".
  writer.AddBlock(memdata{0, long_, 0});
  // The block at 0x1FFF8 crosses into segment 2. Eight bytes go at offset FFF8, then a 0x0002
  // address record, then bytes 09 and 0A at offset 0.
  writer.AddBlock(memdata{0x1FFF8, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0});
  // An empty block must write nothing, not even its 0x0004 address record.
  writer.AddBlock(memdata{0x40000, {}, 0});
  std::string text = writer.Format("", false);
  EXPECT_NE(text.find(":FF000000"), std::string::npos);
  EXPECT_NE(text.find(":08FFF800"), std::string::npos);
  EXPECT_NE(text.find(":020000040002F8\r\n:02000000090A"), std::string::npos);
  EXPECT_EQ(text.find(":020000040004"), std::string::npos) << "empty block written";

  ByteMap expected = ToByteMap(
      {memdata{0, long_, 0}, memdata{0x1FFF8, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0}});
  // Comparing byte maps checks every byte's address, however the writer split the records.
  EXPECT_EQ(ToByteMap(ReadAll(text, false)), expected);
}

TEST(HexWriter, WriteThenReadRoundTripAcrossSegments) {
  // Blocks in several 64 KiB segments, large enough that the reader refills its buffer.
  std::vector<memdata> blocks;
  // A fixed linear congruential seed makes the data the same on every run.
  uint32_t seed = 1;
  for (uint32_t segment : {0u, 1u, 0x30u, 0xF0u, 0x100u}) {
    for (int row = 0; row < 200; ++row) {
      // Rows 0 to 199 of 64 bytes stay below 12800 in each segment. Segment 0x100 reaches
      // 0x1000000, which needs upper address 0x0100.
      memdata block{static_cast<int32_t>(segment << 16 | row * 64), std::string(64, '\0'), 0};
      for (char& byte : block.Data) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<char>(seed >> 16);
      }
      blocks.push_back(block);
    }
  }
  TempDir dir;
  THEXWriter writer;
  for (const memdata& block : blocks) {
    writer.AddBlock(block);
  }
  std::string path = dir.File("image.hex");
  // The file is written with a trailer and a leading address record, then read back through Open
  // and ReadHexTrailer.
  ASSERT_TRUE(writer.WriteFile(path, ";PIC18F8722", true));
  std::string text = testing::ReadWholeFile(path);
  EXPECT_TRUE(text.starts_with(":020000040000FA\r\n"));
  EXPECT_NE(text.find(":020000040100F9\r\n"), std::string::npos);

  THEXLoader reader;
  ASSERT_TRUE(reader.Open(path));
  std::vector<memdata> read;
  memdata block;
  // Two hundred rows per segment make a file large enough for the loader to refill its buffer
  // mid-record.
  while (reader.ReadBlock(false, block) && !block.Data.empty()) {
    read.push_back(block);
  }
  EXPECT_EQ(ToByteMap(read), ToByteMap(blocks));
  EXPECT_EQ(ReadHexTrailer(path), "PIC18F8722");

  // The writer gives its blocks up once written.
  ASSERT_TRUE(writer.WriteFile(path, "", false));
  EXPECT_EQ(testing::ReadWholeFile(path), ":00000001FF");
}

TEST(HexWriter, UnwritableFileIsReported) {
  TempDir dir;
  THEXWriter writer;
  writer.AddBlock(memdata{0, Bytes({1}), 0});
  // A path inside a folder that does not exist makes WriteFile return false rather than throw.
  EXPECT_FALSE(writer.WriteFile(dir.File("no/such/folder.hex"), "", false));
}

TEST(HexTrailer, LastLineComment) {
  struct Case {
    const char* text;
    const char* trailer;
  } cases[] = {
      {":00000001FF\r\n;PIC16F877A", "PIC16F877A"},
      {":00000001FF\r\n;PIC16F877A\r\n", "PIC16F877A"},
      {":00000001FF\r\n; PIC16F877A  \r\n", " PIC16F877A"},
      {":00000001FF\r;PIC12F675\r", "PIC12F675"},
      {";;PIC;18F;452", "PIC18F452"},
      {";leading block\n;more\n:00000001FF\n;dsPIC30F4013", "dsPIC30F4013"},
      {";only a comment", "only a comment"},
      {":00000001FF\r\n", ""},
      {":00000001FF\r\n;;; \r\n", ""},
      {":00000001FF\r\n;PIC16F84A\r\n\r\n", ""},
      {"", ""},
  };
  TempDir dir;
  // Per these cases, only the file's last line counts, and only if it starts with ';'. Every ';'
  // in it is removed, trailing blanks are trimmed but leading ones are kept, and an empty last
  // line gives "".
  for (const Case& c : cases) {
    std::string path = dir.Write("t.hex", std::string(c.text));
    EXPECT_EQ(ReadHexTrailer(path), c.trailer) << c.text;
    // HasHexTrailer is true exactly when ReadHexTrailer gives a non-empty name.
    EXPECT_EQ(HasHexTrailer(path), *c.trailer != 0) << c.text;
  }
  // A file that does not exist gives an empty trailer, not an error.
  EXPECT_EQ(ReadHexTrailer(dir.File("missing.hex")), "");
  EXPECT_FALSE(HasHexTrailer(dir.File("missing.hex")));
}

TEST(HexReader, AddressRecordsAndWhatTheFileSays) {
  struct Case {
    const char* text;
    std::vector<int32_t> addresses;  // of the data blocks, in order
    size_t dataRecords;
    bool endRecordSeen;
  } cases[] = {
      // Segment 0x1000 gives base 0x10000; a later extended record replaces it.
      {":020000021000EC\n:0100040055A6\n:020000040002F8\n:010004006695\n:00000001FF\n",
       {0x10004, 0x20004},
       2,
       true},
      // Segment and offset add up past the segment's 64 KiB.
      {":02000002FFFFFE\n:01FFF00011FF\n", {0x10FFE0}, 1, false},
      // Empty data records are skipped wherever they are and count as no data.
      {":0000000000\n:0100000001FE\n:00001000F0\n:0100010002FC\n", {0, 1}, 2, false},
      {":0000000000\n:00000001FF\n", {}, 0, true},
      {"", {}, 0, false},
      {"no records here\n", {}, 0, false},
  };
  for (const Case& c : cases) {
    THEXLoader reader;
    reader.OpenText(c.text);
    std::vector<int32_t> addresses;
    memdata block;
    while (reader.ReadBlock(false, block) && !block.Data.empty()) {
      addresses.push_back(block.Address);
    }
    EXPECT_EQ(addresses, c.addresses) << c.text;
    // DataRecords counts only data records with bytes. EndRecordSeen is set only by a type 01
    // record.
    EXPECT_EQ(reader.DataRecords, c.dataRecords) << c.text;
    EXPECT_EQ(reader.EndRecordSeen, c.endRecordSeen) << c.text;
  }
}

TEST(HexReader, LinesLongerThanAnyRecordAreRefusedAsTheyAreRead) {
  // A ';' plus this string is exactly kMaxHexLineLength characters, which is allowed. One
  // character more is refused.
  const std::string longest(kMaxHexLineLength - 1, 'x');
  struct Case {
    std::string text;
    bool refused;
  } cases[] = {
      {";" + longest + "\n:0100000001FE\n", false},
      {";" + longest + "x\n:0100000001FE\n", true},
      {longest + "x:0100000001FE\n", true},
      {":0100000001FE" + std::string(kMaxHexLineLength, ' ') + "\n", true},
      {std::string(kMaxHexLineLength / 2, ' ') + "\r" + std::string(kMaxHexLineLength / 2, ' ') +
           ":0100000001FE\n",
       false},
  };
  for (const Case& c : cases) {
    if (c.refused) {
      EXPECT_THROW(ReadAll(c.text, false), EHEXFileError) << c.text.size();
    } else {
      const std::vector<memdata> blocks = ReadAll(c.text, false);
      ASSERT_EQ(blocks.size(), 1u) << c.text.size();
      EXPECT_EQ(blocks[0].Data, Bytes({1}));
    }
  }
}

TEST(HexReader, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.hex");
  // A FIFO would block a read that waits for a writer. /dev/zero never ends, and a directory
  // cannot be read as text; all three must be refused without reading.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("zero.hex");
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string regular = dir.Write("prog.hex", ":0100000001FE\n:00000001FF\n;PIC16F84A");
  const std::string linked = dir.File("linked.hex");
  // A symbolic link to a regular file is followed and read like the file itself.
  std::filesystem::create_symlink(regular, linked);

  for (const std::string& refused : {fifo, zero, dir.Path()}) {
    THEXLoader reader;
    EXPECT_FALSE(reader.Open(refused)) << refused;
    EXPECT_EQ(ReadHexTrailer(refused), "") << refused;
  }
  THEXLoader reader;
  ASSERT_TRUE(reader.Open(linked));
  memdata block;
  EXPECT_TRUE(reader.ReadBlock(false, block));
  EXPECT_EQ(block.Data, Bytes({1}));
  EXPECT_EQ(ReadHexTrailer(linked), "PIC16F84A");
}

TEST(HexReader, AHugeLineEndsTheReadEarly) {
  // A sparse file of 1 GiB of NUL characters without a line end: refused after the first few
  // kilobytes, without reading (or keeping) the rest.
  TempDir dir;
  const std::string huge = dir.File("huge.hex");
  {
    std::ofstream out(huge, std::ios::binary);
    out << ";";
  }
  // resize_file extends the file with zero bytes that are never written to disk. The single ';'
  // becomes the start of a line of about 1 GiB.
  std::filesystem::resize_file(huge, 1ull << 30);
  THEXLoader reader;
  ASSERT_TRUE(reader.Open(huge));
  memdata block;
  // ReadBlock throws once the line passes the length limit, after reading only a little of the
  // file.
  EXPECT_THROW(reader.ReadBlock(false, block), EHEXFileError);
  // The trailer reader keeps only one line's worth and finds none.
  std::filesystem::resize_file(huge, 64ull << 20);
  // At 64 MiB the last line is still far too long, so no trailer is returned.
  EXPECT_EQ(ReadHexTrailer(huge), "");
}

}  // namespace
}  // namespace tethra
