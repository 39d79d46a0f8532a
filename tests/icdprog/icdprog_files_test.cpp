// icdprog and the files it is handed: files that say nothing, are cut short, hold data the chip
// has no memory for or are no regular files are file errors before anything is written; data
// records that start or end inside a word, that follow an empty data record or a segment record
// land at their addresses (programmed, then read back from the simulated chip).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/simunit.h"
#include "tests/icdprog/icdprogprocess.h"
#include "tests/support/testsupport.h"

namespace tethra::test {
namespace {

namespace fs = std::filesystem;

// Runs the icdprog binary as a child process and checks how it treats the HEX files it is handed,
// against a chip simulated inside icdprog (--sim) or by a unit the test starts. Record builds
// single HEX records with correct checksums, so each case can be written byte by byte. HexBytes
// turns a read-back file into an address-to-byte map to compare against what was written.
// IcdprogFilesTest gives each test a work folder: Assemble runs gpasm there, Text reads a file
// back whole, and Run starts icdprog with that folder as its working directory, so every file name
// in the arguments is relative to it. kDatabase is the chip database that units started by the
// test load.
const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";
// These are exit statuses of icdprog: 0 when every operation succeeded, 5 when a file could not be
// used. The other file's ExitCode enum lists them all, as --help does.
constexpr int kSuccess = 0;
constexpr int kFileError = 5;

// One HEX record with its checksum.
std::string Record(int type, int address, const std::vector<int>& data) {
  // The header comes first: data count, address high byte, address low byte, record type. The
  // checksum covers these bytes and the data. Example: Record(0, 0x10, {}) gives bytes 00 00 10
  // 00, their sum is 0x10, the checksum is (-0x10) & 0xFF = 0xF0, and the result is
  // ":00001000F0\r\n".
  std::vector<int> bytes = {static_cast<int>(data.size()), address >> 8 & 0xFF, address & 0xFF,
                            type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  std::ostringstream text;
  text << ':' << std::uppercase << std::hex;
  for (int byte : bytes) {
    // A stream's width applies to one insertion only, so it is set again for each byte. Without
    // it, a byte below 0x10 would print as one digit and break the record's layout.
    text.width(2);
    text.fill('0');
    text << byte;
    sum += byte;
  }
  // The '0' fill set in the loop still holds, since the header always has four bytes. So a
  // checksum below 0x10 is padded to two digits as well.
  text.width(2);
  // (-sum) & 0xFF is the byte that makes all bytes of the record add up to 0 modulo 256. Records
  // end in CR LF, as gpasm writes them.
  text << ((-sum) & 0xFF) << "\r\n";
  return text.str();
}

// This is the end record: type 1, no data. Its checksum FF is -1 & 0xFF.
const std::string kEnd = ":00000001FF\r\n";

// Address -> byte of a HEX file's data records (extended address records honoured).
std::map<uint32_t, int> HexBytes(const std::string& path) {
  std::map<uint32_t, int> bytes;
  std::ifstream in(path);
  std::string line;
  uint32_t base = 0;
  while (std::getline(in, line)) {
    // 11 characters is the shortest record: the colon, then the count, address, type and checksum
    // fields. Shorter lines and lines that are not records are skipped. Checksums are not checked
    // here.
    if (line.size() < 11 || line[0] != ':')
      continue;
    // Byte i of a record sits at characters 1+2i and 2+2i, after the colon. A '\r' that getline
    // leaves at the line's end is never indexed.
    auto byteAt = [&line](size_t i) { return std::stoi(line.substr(1 + 2 * i, 2), nullptr, 16); };
    const int count = byteAt(0);
    const uint32_t address = static_cast<uint32_t>(byteAt(1) << 8 | byteAt(2));
    const int type = byteAt(3);
    // Type 4 (extended linear address) sets bits 16-31 for the records that follow: data 00 01
    // gives base 0x00010000. All other non-data types, type 2 segments included, are skipped
    // without effect.
    if (type == 4)
      base = static_cast<uint32_t>(byteAt(4) << 8 | byteAt(5)) << 16;
    if (type != 0)
      continue;
    // A record of count bytes fills consecutive addresses from base + address. A later record for
    // the same address overwrites the earlier byte.
    for (int i = 0; i < count; ++i)
      bytes[base + address + static_cast<uint32_t>(i)] = byteAt(4 + static_cast<size_t>(i));
  }
  return bytes;
}

// This is the fixture for the tests of this file. TIcdprogWorkFolder supplies work_, and every
// helper below reads and writes inside that folder.
class IcdprogFilesTest : public ::testing::Test, protected TIcdprogWorkFolder {
 protected:
  // A PIC16F877A program assembled by gpasm: code, a configuration word and data EEPROM.
  std::string Assemble(const std::string& name) {
    // The source places code at 0 and 0x100, 64 filler words, a configuration word, and four data
    // EEPROM bytes at gpasm's 0x2100. That EEPROM address appears doubled in the HEX file, from
    // 0x4200 on.
    WriteTextFile(work_.File(name + ".asm"),
                  "  processor p16f877a\n  __config 0x3F39\n  org 0\n  goto start\n"
                  "  org 0x100\nstart:\n  movlw 0x55\n  movwf 0x20\n  goto start\n"
                  "  fill 0x0A5A, D'64'\n  org 0x2100\n  de 1, 2, 3, 4\n  end\n");
    // This uses EXPECT rather than ASSERT: a failed assembly is reported, and the caller still
    // gets the file name, relative to the work folder.
    EXPECT_TRUE(RunIn(work_.Path(), {"gpasm", "-q", name + ".asm", "-o", name + ".hex"}));
    return name + ".hex";
  }

  // Reads a work-folder file whole in binary mode, so line ends come back exactly as written. A
  // file that cannot be opened yields an empty string.
  std::string Text(const std::string& name) {
    std::ifstream in(work_.File(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Each call is a separate icdprog process. A test that needs one chip across several runs
  // reaches a unit it started itself with --port instead of --sim.
  TIcdprogResult Run(const std::vector<std::string>& arguments) {
    return RunIcdprog(arguments, work_.Path());
  }
};

// ---- files refused ------------------------------------------------------------------------------

struct RefusedFile {
  // Serves both as the file name (name + ".hex") and as the test's name suffix, so it may hold
  // only letters and digits.
  const char* name;
  std::string contents;
  const char* message;  // what the error line says after "program FILE: "
};

class RefusedFileTest : public IcdprogFilesTest,
                        public ::testing::WithParamInterface<RefusedFile> {};

// Each case is written as is and handed to program. The run must end with a file error whose text
// names the problem, and must not report a programmed chip.
TEST_P(RefusedFileTest, IsAFileErrorNamingTheProblem) {
  const RefusedFile& c = GetParam();
  const std::string file = std::string(c.name) + ".hex";
  WriteTextFile(work_.File(file), c.contents);
  const TIcdprogResult result = Run({"-q", "--sim", "PIC16F877A", "program", file});
  EXPECT_EQ(result.exitCode, kFileError) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("programmed and verified"), std::string::npos) << result.out;
}

// Twenty bytes of a binary header. They are built with an explicit length because they hold NUL
// bytes, which would end a plain C string early.
const std::string kElfHeader(
    "\x7F"
    "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0",
    20);

// Seven cases hold no data byte at all: empty, whitespace, NULs, prose, binary, an end record
// alone, and a data record of zero length. The others have a flaw in their records. Address
// arithmetic: above64k's type 4 record with data 00 01 sets base 0x00010000, so its data at offset
// 0 lies at 0x00010000. segment64k's type 2 record adds 0x1000 * 16 = 0x10000, and offset 4 gives
// 0x00010004. eepromend's four bytes at 0x43FE cover 0x43FE-0x4401, so 0x4400 is the first address
// past the EEPROM. oddrecord has an odd number of hex digits.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        RefusedFile{"empty", "", "The file holds no data: empty.hex"},
        RefusedFile{"blanks", "  \r\n\t\r\n\n", "The file holds no data: blanks.hex"},
        RefusedFile{"nuls", std::string(64, '\0'), "The file holds no data: nuls.hex"},
        RefusedFile{"text", "This is not a HEX file.\nNor is this line.\n",
                    "The file holds no data: text.hex"},
        RefusedFile{"elf", kElfHeader + std::string(200, '\0'), "The file holds no data: elf.hex"},
        RefusedFile{"endonly", kEnd, "The file holds no data: endonly.hex"},
        RefusedFile{"emptyrecords", Record(0, 0x10, {}) + kEnd,
                    "The file holds no data: emptyrecords.hex"},
        RefusedFile{"noend", Record(0, 0, {0x01, 0x30}),
                    "The file ends without its end record: noend.hex"},
        RefusedFile{"above64k", Record(4, 0, {0x00, 0x01}) + Record(0, 0, {0x01, 0x30}) + kEnd,
                    "has no memory for, first at file address 0x00010000"},
        RefusedFile{"segment64k", Record(2, 0, {0x10, 0x00}) + Record(0, 4, {0x01, 0x30}) + kEnd,
                    "has no memory for, first at file address 0x00010004"},
        // The PIC16F877A has 256 EEPROM bytes: file addresses 0x4200-0x43FF.
        RefusedFile{"eepromend", Record(0, 0x43FE, {0x11, 0, 0x22, 0}) + kEnd,
                    "has no memory for, first at file address 0x00004400"},
        RefusedFile{"configbits", Record(0, 0x400E, {0xFF, 0x3F, 0xFF, 0x3F}) + kEnd,
                    "Bad HEX file config bits"},
        RefusedFile{"longline", std::string(5000, ';') + "\n" + Record(0, 0, {1, 0x30}) + kEnd,
                    "Bad file format or checksum"},
        RefusedFile{"oddrecord", ":0400000001020304F\r\n" + kEnd, "Bad file format or checksum"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcdprogFilesTest, DataOutsideTheChipIsAcceptedOnlyWhenAsked) {
  // One data record sits at 0 and one at 0x00010000, because the type 4 record between them moves
  // the base past any memory the chip has.
  WriteTextFile(work_.File("outside.hex"), Record(0, 0, {0x01, 0x30}) + Record(4, 0, {0x00, 0x01}) +
                                               Record(0, 0, {0x02, 0x30}) + kEnd);
  const TIcdprogResult refused = Run({"-q", "--sim", "PIC16F877A", "verify", "outside.hex"});
  EXPECT_EQ(refused.exitCode, kFileError) << refused.err;

  // With --accept-data-outside-chip, program writes what fits and warns about the rest. The read
  // in the same run shows what the simulated chip holds.
  const TIcdprogResult accepted = Run({"--sim", "PIC16F877A", "--accept-data-outside-chip",
                                       "program", "outside.hex", "read", "back.hex"});
  ASSERT_EQ(accepted.exitCode, kSuccess) << accepted.err;
  // Told, not silent; the data the chip holds is programmed.
  EXPECT_NE(accepted.err.find("first at file address 0x00010000"), std::string::npos)
      << accepted.err;
  const std::map<uint32_t, int> back = HexBytes(work_.File("back.hex"));
  EXPECT_EQ(back.at(0), 0x01);
  EXPECT_EQ(back.at(1), 0x30);

  const TIcdprogResult help = Run({"--help"});
  EXPECT_NE(help.out.find("--accept-data-outside-chip"), std::string::npos);
}

TEST_F(IcdprogFilesTest, AFileWithoutDataLeavesTheChipAsItWas) {
  // A unit started by the test keeps the chip across the three icdprog runs. That is why this test
  // uses --port instead of --sim.
  sim::TUnitOptions options{.chipName = "PIC16F877A"};
  options.chipDatabase = kDatabase;
  sim::TSimUnit unit(options);
  const std::string program = Assemble("prog");
  ASSERT_EQ(Run({"-q", "--port", unit.Url(), "program", program}).exitCode, kSuccess);
  WriteTextFile(work_.File("empty.hex"), "");
  // The empty file must be refused before anything reaches the chip. A program operation that
  // erased first would make the verify below fail.
  EXPECT_EQ(Run({"-q", "--port", unit.Url(), "program", "empty.hex"}).exitCode, kFileError);
  // Not erased: the chip still holds the first program.
  const TIcdprogResult verify = Run({"-q", "--port", unit.Url(), "verify", program});
  EXPECT_EQ(verify.exitCode, kSuccess) << verify.err;
}

TEST_F(IcdprogFilesTest, AGpasmFileCutBeforeItsEndRecordIsRefused) {
  const std::string program = Text(Assemble("prog"));
  // Everything before gpasm's end record is kept. So every data record of the cut file is valid,
  // and only the end record is missing.
  const size_t end = program.find(":00000001FF");
  ASSERT_NE(end, std::string::npos);
  WriteTextFile(work_.File("cut.hex"), program.substr(0, end));
  const TIcdprogResult result = Run({"-q", "--sim", "PIC16F877A", "verify", "cut.hex"});
  EXPECT_EQ(result.exitCode, kFileError);
  EXPECT_NE(result.err.find("The file ends without its end record: cut.hex"), std::string::npos)
      << result.err;
}

// ---- a PIC18 part
// --------------------------------------------------------------------------------

TEST_F(IcdprogFilesTest, Pic18ProgramIsProgrammedVerifiedAndReadBack) {
  // The program has code at 0 and 0x100 and three data EEPROM bytes at 0xF00000, which is where
  // this part's EEPROM appears in the HEX file (compare CounterIntoPic18Eeprom below). Each byte
  // must come back at the same file address.
  WriteTextFile(work_.File("p18.asm"),
                "  processor p18f452\n"
                "  config OSC = HS, WDT = OFF, LVP = OFF\n"
                "  org 0\n  goto start\n"
                "  org 0x100\nstart:\n  movlw 0x55\n  bra start\n"
                "  org 0xF00000\n  de 1, 2, 3\n"
                "  end\n");
  ASSERT_TRUE(RunIn(work_.Path(), {"gpasm", "-q", "p18.asm", "-o", "p18.hex"}));
  const TIcdprogResult result =
      Run({"--sim", "PIC18F452", "program", "p18.hex", "read", "back.hex"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  EXPECT_NE(result.out.find("programmed and verified"), std::string::npos) << result.out;
  const std::map<uint32_t, int> file = HexBytes(work_.File("p18.hex"));
  const std::map<uint32_t, int> back = HexBytes(work_.File("back.hex"));
  ASSERT_FALSE(file.empty());
  // Every byte the file gives must appear in back.hex with the same value. Addresses that appear
  // only in back.hex are allowed.
  for (const auto& [address, byte] : file) {
    ASSERT_TRUE(back.contains(address)) << std::hex << address;
    EXPECT_EQ(back.at(address), byte) << std::hex << "at 0x" << address;
  }
  EXPECT_EQ(back.at(0x7FFF), 0xFF) << "the rest of program memory reads blank";
}

// ---- special files ------------------------------------------------------------------------------

TEST_F(IcdprogFilesTest, SpecialFilesAreRefusedWithoutWaiting) {
  // Opening a FIFO for reading waits until a writer opens it, and /dev/zero never reaches end of
  // file. A run that opened and read either before checking its kind would hang instead of ending
  // with a file error.
  ASSERT_EQ(mkfifo(work_.File("fifo.hex").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", work_.File("zero.hex"));
  // The same refusal is expected for the FIFO and for the link that leads to a device.
  for (const char* file : {"fifo.hex", "zero.hex"}) {
    const TIcdprogResult result = Run({"-q", "--sim", "PIC16F877A", "program", file});
    EXPECT_EQ(result.exitCode, kFileError) << file;
    EXPECT_NE(result.err.find("it is not a regular file"), std::string::npos) << result.err;
  }
}

// ---- bytes at their addresses -------------------------------------------------------------------

struct PlacedFile {
  const char* name;
  std::string contents;
  // An address missing from this map is not checked, so each case lists only the bytes its point
  // rests on.
  std::map<uint32_t, int> expected;  // file address -> byte read back
};

class PlacedFileTest : public IcdprogFilesTest, public ::testing::WithParamInterface<PlacedFile> {};

// program and read run in one process, so back.hex shows what the chip inside that run holds after
// programming. Only the addresses in expected are compared.
TEST_P(PlacedFileTest, BytesLandAtTheirAddresses) {
  const PlacedFile& c = GetParam();
  const std::string file = std::string(c.name) + ".hex";
  WriteTextFile(work_.File(file), c.contents);
  const TIcdprogResult result =
      Run({"-q", "--sim", "PIC16F877A", "program", file, "read", "back.hex"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  const std::map<uint32_t, int> back = HexBytes(work_.File("back.hex"));
  for (const auto& [address, byte] : c.expected) {
    ASSERT_TRUE(back.contains(address)) << std::hex << address;
    EXPECT_EQ(back.at(address), byte) << std::hex << "at 0x" << address;
  }
}

// A program word takes two file bytes, low byte first, and a blank word reads FF 3F. In
// oddaddress, bytes 1-3 fill word 0's high byte and all of word 1; byte 0 keeps its blank FF, and
// word 2 (bytes 4 and 5) stays FF 3F. In segment, FF at 0x20 shows the offset is not also used on
// its own. In eepromlast, 0x43FD is the padding byte of EEPROM byte 0xFE, and 0x43FE = 0x4200 + 2
// * 0xFF is the last byte.
INSTANTIATE_TEST_SUITE_P(
    Files, PlacedFileTest,
    ::testing::Values(
        // A record at an odd address: its first byte is the high byte of word 0.
        PlacedFile{"oddaddress",
                   Record(0, 1, {0x12, 0x34, 0x05}) + kEnd,
                   {{0, 0xFF}, {1, 0x12}, {2, 0x34}, {3, 0x05}, {4, 0xFF}, {5, 0x3F}}},
        // Records of odd length, one after the other, join into whole words.
        PlacedFile{"oddlengths",
                   Record(0, 0, {0x01, 0x02, 0x03}) + Record(0, 3, {0x04, 0x05, 0x06}) + kEnd,
                   {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x04}, {4, 0x05}, {5, 0x06}}},
        // An empty data record does not end the file.
        PlacedFile{
            "emptymidfile",
            Record(0, 0, {0x01, 0x30}) + Record(0, 0x40, {}) + Record(0, 2, {0x02, 0x31}) + kEnd,
            {{0, 0x01}, {1, 0x30}, {2, 0x02}, {3, 0x31}}},
        // Segment 0x0100 puts offset 0x20 at 0x1020.
        PlacedFile{"segment",
                   Record(2, 0, {0x01, 0x00}) + Record(0, 0x20, {0x34, 0x12}) + kEnd,
                   {{0x1020, 0x34}, {0x1021, 0x12}, {0x20, 0xFF}}},
        // The last EEPROM byte, from a record that starts on a padding byte.
        PlacedFile{"eepromlast", Record(0, 0x43FD, {0x00, 0x5A}) + kEnd, {{0x43FE, 0x5A}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- serial numbers -----------------------------------------------------------------------------

namespace serials {

// This is one serial-number case. The directive names a range of the part's words or EEPROM bytes
// and how the value is written. serials.txt, given with --serial-from, is the file that is read
// and moved on, so the directive's own NEXTFILE or LISTFILE points at the empty unused.txt or at a
// file that is absent.
struct SerialBurn {
  const char* name;
  const char* part;
  const char* directive;  // after ";BURNTIME "
  const char* source;     // the counter or list file's content
  // This is what serials.txt must hold after the burn: a counter counted up by one, or a list with
  // its first line removed.
  const char* sourceAfter;
  const char* burnt;     // the value reported
  uint32_t fileAddress;  // where the read-back HEX file holds the bytes
  // These are the expected bytes from fileAddress on. In program memory of the default part, each
  // value byte is followed by 0x34 as the high byte of its word. In its EEPROM, each byte has a
  // 0x00 partner.
  std::vector<int> bytes;
};

// Lives in the struct's namespace so that argument-dependent lookup finds it. gtest then prints
// the case's name, instead of a dump of its bytes, when a check fails.
void PrintTo(const SerialBurn& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace serials

class SerialBurnTest : public IcdprogFilesTest,
                       public ::testing::WithParamInterface<serials::SerialBurn> {
 protected:
  // A program for part with the directive line after its end record.
  std::string Program(const std::string& part, const std::string& directive) {
    // unused.txt exists, empty, for any directive that names it.
    WriteTextFile(work_.File("unused.txt"), "");
    // Only this one part name selects the pic18 source. Any other part gets the default part's
    // source.
    const bool pic18 = part == "PIC18F452";
    WriteTextFile(work_.File("code.asm"), pic18
                                              ? "  processor p18f452\n  org 0\n  goto 0\n  end\n"
                                              : "  processor p16f877a\n  org 0\n  goto 0\n  end\n");
    EXPECT_TRUE(RunIn(work_.Path(), {"gpasm", "-q", "code.asm", "-o", "code.hex"}));
    // The directive line goes after gpasm's end record, as a comment line of the HEX file. The
    // assembled file is read whole, then rewritten with the line appended.
    WriteTextFile(work_.File("code.hex"), Text("code.hex") + ";BURNTIME " + directive + "\n");
    return "code.hex";
  }
};

TEST_P(SerialBurnTest, TheNextNumberIsBurntWhereTheDirectiveSaysAndTheFileMovesOn) {
  const serials::SerialBurn& c = GetParam();
  WriteTextFile(work_.File("serials.txt"), c.source);
  const std::string program = Program(c.part, c.directive);
  const TIcdprogResult result = Run(
      {"--sim", c.part, "--serial-from", "serials.txt", "program", program, "read", "back.hex"});
  ASSERT_EQ(result.exitCode, kSuccess) << result.err;
  // The reported value keeps the source's own notation, e.g. "0x01Ff" or "SN0999".
  EXPECT_NE(result.out.find(std::string("serial number ") + c.burnt + " at"), std::string::npos)
      << result.out;
  EXPECT_EQ(Text("serials.txt"), c.sourceAfter);
  const std::map<uint32_t, int> back = HexBytes(work_.File("back.hex"));
  // The expected bytes are compared one by one from fileAddress on.
  for (size_t i = 0; i < c.bytes.size(); ++i) {
    const uint32_t address = c.fileAddress + static_cast<uint32_t>(i);
    ASSERT_TRUE(back.contains(address)) << std::hex << address;
    EXPECT_EQ(back.at(address), c.bytes[i]) << std::hex << "at 0x" << address;
  }
}

// 1000 is 0x03E8. It is burnt low byte first as E8 03 00 00, each byte with its 0x34 high byte, at
// file address 2 * 0x1FF0 = 0x3FE0. 70000 is 0x011170, burnt as 70 11 01 00 at 0x7FF0; on the
// pic18 part, file addresses equal program addresses. The list value 0x1234 goes to EEPROM
// 0x10-0x11, at file address 0x4200 + 2 * 0x10 = 0x4220. The STRING counter 7 fills the three
// bytes of its range as "007".
INSTANTIATE_TEST_SUITE_P(
    Sources, SerialBurnTest,
    ::testing::Values(
        // PIC16 program memory: RETLW words; the EEPROM: plain bytes, one a file word.
        serials::SerialBurn{"CounterIntoPic16ProgramMemory",
                            "PIC16F877A",
                            "0x1FF0,0x1FF3 BINARY NEXTFILE=unused.txt",
                            "1000\n",
                            "1001\n",
                            "1000",
                            0x3FE0,
                            {0xE8, 0x34, 0x03, 0x34, 0x00, 0x34, 0x00, 0x34}},
        serials::SerialBurn{"ListIntoPic16Eeprom",
                            "PIC16F877A",
                            "0x10,0x11 BINARY EEPROM LISTFILE=unused.txt",
                            "0x1234\n77\n",
                            "77\n",
                            "0x1234",
                            0x4220,
                            {0x34, 0x00, 0x12, 0x00}},
        serials::SerialBurn{"ListStringIntoPic16ProgramMemory",
                            "PIC16F877A",
                            "0x1F00,0x1F02 STRING LISTFILE=unused.txt",
                            "AB\nCD\n",
                            "CD\n",
                            "AB",
                            0x3E00,
                            {'A', 0x34, 'B', 0x34, 0x00, 0x34}},
        serials::SerialBurn{"CounterIntoPic18ProgramMemory",
                            "PIC18F452",
                            "0x7FF0,0x7FF3 BINARY NEXTFILE=unused.txt",
                            "70000\n",
                            "70001\n",
                            "70000",
                            0x7FF0,
                            {0x70, 0x11, 0x01, 0x00}},
        serials::SerialBurn{"CounterIntoPic18Eeprom",
                            "PIC18F452",
                            "0x20,0x22 STRING EEPROM NEXTFILE=unused.txt",
                            "7\n",
                            "8\n",
                            "7",
                            0xF00020,
                            {'0', '0', '7'}},
        // A counter keeps its notation; the directive's own NEXTFILE need not exist.
        serials::SerialBurn{"HexCounterKeepsItsNotation",
                            "PIC16F877A",
                            "0x1FF0,0x1FF1 BINARY NEXTFILE=absent.txt",
                            "0x01Ff\n",
                            "0x0200\n",
                            "0x01Ff",
                            0x3FE0,
                            {0xFF, 0x34, 0x01, 0x34}},
        serials::SerialBurn{"StringCounterCountsItsTrailingDigits",
                            "PIC16F877A",
                            "0x1F00,0x1F05 STRING NEXTFILE=absent.txt",
                            "SN0999\n",
                            "SN1000\n",
                            "SN0999",
                            0x3E00,
                            {'S', 0x34, 'N', 0x34, '0', 0x34, '9', 0x34, '9', 0x34, '9', 0x34}}),
    [](const auto& info) { return std::string(info.param.name); });

// 70000 needs three bytes, but 0x1FF0-0x1FF1 holds two (at most 0xFFFF). So the run ends with a
// file error, and the counter keeps its value.
TEST_F(SerialBurnTest, AValueThatDoesNotFitTakesNothingAndWritesNothing) {
  WriteTextFile(work_.File("serials.txt"), "70000\n");
  WriteTextFile(work_.File("unused.txt"), "");
  const std::string program = Program("PIC16F877A", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt");
  const TIcdprogResult result =
      Run({"-q", "--sim", "PIC16F877A", "--serial-from", "serials.txt", "program", program});
  EXPECT_EQ(result.exitCode, kFileError) << result.err;
  EXPECT_NE(result.err.find("no serial number in serials.txt"), std::string::npos) << result.err;
  EXPECT_EQ(Text("serials.txt"), "70000\n");
}

// ICDPROG_SERIAL_STOP_AT ends the run at the named step, either "advanced" (the counter has moved
// on) or "burnt". In both cases number 5 has left the counter. The next run must report 5 as
// unfinished and burn 6, not reuse 5.
TEST_F(SerialBurnTest, ARunKilledDuringItsBurnIsReportedByTheNextAndNoNumberIsReused) {
  for (const char* step : {"advanced", "burnt"}) {
    SCOPED_TRACE(step);
    // Each pass starts from the same state: counter 5, no unfinished record, and no burn log left
    // by the other pass.
    WriteTextFile(work_.File("serials.txt"), "5\n");
    std::remove(work_.File("serials.txt.unfinished").c_str());
    std::remove(work_.File("burn.log").c_str());
    const std::string program =
        Program("PIC16F877A", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt LOG=burn.log");
    {
      TScopedEnv stop("ICDPROG_SERIAL_STOP_AT", step);
      const TIcdprogResult killed =
          Run({"-q", "--sim", "PIC16F877A", "--serial-from", "serials.txt", "program", program});
      // An exit code of -1 is a run ended by a signal, not one that exited.
      EXPECT_EQ(killed.exitCode, -1) << killed.err;
    }
    EXPECT_EQ(Text("serials.txt"), "6\n");
    const TIcdprogResult next =
        Run({"--sim", "PIC16F877A", "--serial-from", "serials.txt", "program", program});
    ASSERT_EQ(next.exitCode, kSuccess) << next.err;
    EXPECT_NE(next.err.find("Serial number 5 (taken for "), std::string::npos) << next.err;
    EXPECT_NE(next.out.find("serial number 6 at"), std::string::npos) << next.out;
    // The unfinished record sits beside the counter, named after it with ".unfinished" appended.
    EXPECT_NE(Text("serials.txt.unfinished").find("ID value: 5\t"), std::string::npos);
    EXPECT_EQ(Text("serials.txt"), "7\n");
    // The burn log agrees with the record: 5 unfinished, 6 verified, one line each.
    const std::string log = Text("burn.log");
    EXPECT_NE(log.find("\tID value: 5\tunfinished\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tID value: 6\tverified\n"), std::string::npos) << log;
    // Exactly two lines, one per number, so 5 is not logged a second time by the later run.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  }
}

// Each slot takes its own number. Slot 1 takes 5 and fails verification; slot 2 takes 6 and
// verifies. The counter ends at 7, and the failed number is kept both in the unfinished record and
// in the log.
TEST_F(SerialBurnTest, ANumberOnAChipThatFailsVerificationIsRecorded) {
  WriteTextFile(work_.File("serials.txt"), "5\n");
  const std::string program =
      Program("PIC16F877A", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt LOG=burn.log");
  // Two slots; the first one's chip never takes the writes.
  const TIcdprogResult result =
      Run({"-q", "--usb", "--sim", "PIC16F877A", "--sim-slots", "2", "--sim-fail-slots", "1",
           "--slots", "all", "--serial-from", "serials.txt", "program", program});
  // 6 is the exit status for a chip that differs from the file, here slot 1's.
  EXPECT_EQ(result.exitCode, 6) << result.out << result.err;
  EXPECT_EQ(Text("serials.txt"), "7\n");
  EXPECT_NE(Text("serials.txt.unfinished").find("ID value: 5\tverification failed"),
            std::string::npos);
  const std::string log = Text("burn.log");
  EXPECT_NE(log.find("\tID value: 5\tverify failed\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tID value: 6\tverified\n"), std::string::npos) << log;
}

// The counter is reached through a relative link and through the file's own name. The link
// resolves from its own folder, to shared/serials.txt. The three runs must take 5, 6 and 7 from
// one sequence, and writing the new value must not replace the link with a plain file.
TEST_F(SerialBurnTest, ALinkAndTheFileItLeadsToAreOneCounter) {
  fs::create_directories(work_.File("shared"));
  WriteTextFile(work_.File("shared/serials.txt"), "5\n");
  fs::create_symlink("shared/serials.txt", work_.File("serials.txt"));
  const std::string program = Program("PIC16F877A", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt");
  const char* names[] = {"serials.txt", "shared/serials.txt", "serials.txt"};
  for (size_t i = 0; i < 3; ++i) {
    const TIcdprogResult result =
        Run({"--sim", "PIC16F877A", "--serial-from", names[i], "program", program});
    ASSERT_EQ(result.exitCode, kSuccess) << result.err;
    EXPECT_NE(result.out.find("serial number " + std::to_string(5 + i) + " at"), std::string::npos)
        << result.out;
  }
  EXPECT_TRUE(fs::is_symlink(work_.File("serials.txt")));
  EXPECT_EQ(Text("shared/serials.txt"), "8\n");
}

TEST_F(SerialBurnTest, ABurnThatCannotBeDoneOrRecordedIsRefusedBeforeANumberIsTaken) {
  struct TCase {
    const char* name;
    const char* directive;
    const char* serials;  // the counter's content; nullptr: a folder
    const char* message;
  } cases[] = {
      {"counter is a folder", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt", nullptr,
       "The serial number file is a folder, not a file: "},
      {"empty counter", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt", "",
       "no serial number in serials that fits the range of code.hex: The serial number file "
       "holds no value: "},
      {"garbage counter", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt", "twelve\n",
       "does not fit the directive's range: twelve in "},
      {"string that cannot count up", "0x1F00,0x1F05 STRING NEXTFILE=unused.txt", "SERIAL\n",
       "cannot be counted up, as it does not end in a digit: SERIAL in "},
      {"log in a missing folder", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt LOG=nowhere/burn.log",
       "5\n", "The burn log could not be written: "},
      {"range past the EEPROM", "0xFE,0x101 BINARY EEPROM NEXTFILE=unused.txt", "5\n",
       "outside the chip's data EEPROM: 0xFE-0x101 (it ends at 0xFF)"},
      {"range past program memory", "0x1FFF,0x2000 BINARY NEXTFILE=unused.txt", "5\n",
       "outside the chip's program memory: 0x1FFF-0x2000 (it ends at 0x1FFF)"},
  };
  // Each case must end with a file error before a number is taken. The counter's text must be
  // unchanged, and no .unfinished record may exist. Range cases: 0xFE-0x101 passes the last EEPROM
  // address 0xFF, and 0x1FFF-0x2000 reaches one word past program memory's end at 0x1FFF.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is named "serials", so its record would be "serials.unfinished". remove_all
    // clears what the previous case left, whether a file or a folder.
    fs::remove_all(work_.File("serials"));
    if (c.serials == nullptr)
      fs::create_directories(work_.File("serials"));
    else
      WriteTextFile(work_.File("serials"), c.serials);
    const std::string program = Program("PIC16F877A", c.directive);
    const TIcdprogResult result =
        Run({"-q", "--sim", "PIC16F877A", "--serial-from", "serials", "program", program});
    EXPECT_EQ(result.exitCode, kFileError) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A folder has no content to compare.
    if (c.serials != nullptr) {
      EXPECT_EQ(Text("serials"), c.serials);
    }
    EXPECT_FALSE(fs::exists(work_.File("serials.unfinished")));
  }
  // A read-only counter is not moved on.
  WriteTextFile(work_.File("serials"), "5\n");
  // With only read permission for owner and group, the counter can be read but not written. The
  // run must refuse before burning, rather than take a number it cannot move past.
  fs::permissions(work_.File("serials"), fs::perms::owner_read | fs::perms::group_read);
  const std::string program = Program("PIC16F877A", "0x1FF0,0x1FF1 BINARY NEXTFILE=unused.txt");
  const TIcdprogResult result =
      Run({"-q", "--sim", "PIC16F877A", "--serial-from", "serials", "program", program});
  EXPECT_EQ(result.exitCode, kFileError) << result.err;
  EXPECT_NE(result.err.find("The serial number file is read-only"), std::string::npos)
      << result.err;
  EXPECT_EQ(Text("serials"), "5\n");
}

}  // namespace
}  // namespace tethra::test
