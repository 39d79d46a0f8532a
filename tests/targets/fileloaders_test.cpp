// The file loaders, the registry that picks one by extension, LoadFile and LoadHexDirect, on real
// files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <stdexcept>
#include <string>
#include <vector>

#include "driver/link/icdexceptions.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/hexloader.h"
#include "tests/targets/coffbuilder.h"
#include "tests/targets/targettestsupport.h"

namespace tethra {
namespace {

using testing::CoffBuilder;
using testing::CoffSectionSpec;
using testing::TempDir;
using testing::TRecordingTarget;

// kTwoBlocks holds a SWITCH_CODE_START directive line, an extended linear address record, two
// four-byte data records (the first starting 0x11, the second 0x44), an end record and a trailing
// ';' line with no newline; the first bytes are how the tests tell the blocks apart.
const char kTwoBlocks[] =
    "; SWITCH_CODE_START = 0x1C00\r\n"
    ":020000040001F9\r\n"
    ":040010001122330086\r\n"
    ":0400200044556600DD\r\n"
    ":00000001FF\r\n"
    ";PIC24FJ64GA002";

// Tells the concrete loader class by dynamic_cast; a null loader gives false here and in
// IsCoffLoader, so a name with no match expects false for both.
bool IsHexLoader(const std::shared_ptr<IFileLoader>& loader) {
  return dynamic_cast<THexFileLoader*>(loader.get()) != nullptr;
}
bool IsCoffLoader(const std::shared_ptr<IFileLoader>& loader) {
  return dynamic_cast<TCoffFileLoader*>(loader.get()) != nullptr;
}

// Only the last extension counts, in any case, and dots in folder names are ignored:
// "prog.hex.bak" and "hex.dir/prog" find nothing, while "a.b/prog.cof" finds the COFF loader.
// ".obj" goes to the HEX loader, ".o" and ".out" to the COFF one.
TEST(FileLoaderRegistry, PicksTheLoaderByExtension) {
  TGetFileLoader& registry = TGetFileLoader::Instance();
  struct Case {
    const char* name;
    bool hex;
    bool coff;
  } cases[] = {
      {"/work/prog.hex", true, false}, {"prog.HEX", true, false}, {"prog.Obj", true, false},
      {"a.b/prog.cof", false, true},   {"prog.o", false, true},   {"prog.out", false, true},
      {"prog.bin", false, false},      {"prog", false, false},    {"prog.hex.bak", false, false},
      {"hex.dir/prog", false, false},
  };
  for (const Case& c : cases) {
    std::shared_ptr<IFileLoader> loader = registry.FindLoader(c.name);
    EXPECT_EQ(IsHexLoader(loader), c.hex) << c.name;
    EXPECT_EQ(IsCoffLoader(loader), c.coff) << c.name;
    // FindLoader gives null when nothing matches; a loader it returns carries the name it was
    // looked up with.
    if (loader) {
      EXPECT_EQ(loader->GetFileName(), c.name);
    }
  }
  // The registered loader itself is handed out.
  EXPECT_EQ(registry.FindLoader("x.hex"), registry.FindLoader("y.obj"));
}

// AddExtensions appends dotted upper-case extensions to the caller's vector, so the expected order
// is simply the order of the two calls.
TEST(FileLoaderRegistry, LoadersNameTheirExtensionsAndCloneThemselves) {
  std::vector<std::string> extensions;
  TCoffFileLoader("a.cof").AddExtensions(extensions);
  THexFileLoader("a.hex").AddExtensions(extensions);
  EXPECT_EQ(extensions, (std::vector<std::string>{".COF", ".O", ".OUT", ".HEX", ".OBJ"}));

  THexFileLoader original("first.hex");
  // CreateFor returns a new loader of the same class with the same file name; renaming the copy
  // leaves the original's name alone, so the two share no name state.
  std::shared_ptr<IFileLoader> copy = original.CreateFor();
  EXPECT_TRUE(IsHexLoader(copy));
  EXPECT_EQ(copy->GetFileName(), "first.hex");
  copy->SetFileName("second.hex");
  EXPECT_EQ(original.GetFileName(), "first.hex");
  EXPECT_TRUE(IsCoffLoader(TCoffFileLoader("x.cof").CreateFor()));
}

TEST(LoadFile, WithoutALoaderIsAnInternalError) {
  TRecordingTarget target;
  std::string error = "unchanged";
  // With a null loader, LoadFile only writes the fixed internal-error message and makes no call on
  // the target.
  target.LoadFile(nullptr, error);
  EXPECT_EQ(error, "Internal error in TVirtualChip.LoadFile");
  EXPECT_TRUE(target.Calls.empty());
}

TEST(HexFileLoader, LoadsEveryBlockThroughTheTarget) {
  TempDir dir;
  std::string path = dir.Write("firmware.hex", std::string(kTwoBlocks));
  TRecordingTarget target;
  // Adjust moves each block up by 0x100 before Accept sees it; Refuse then rejects the block whose
  // first byte is 0x44, the second data record.
  target.Adjust = [](memdata& block) { block.Address += 0x100; };
  target.Refuse = [](const memdata& block) { return block.Data[0] == 0x44; };
  std::string error = "stale";
  target.LoadFile(std::make_shared<THexFileLoader>(path), error);
  EXPECT_EQ(error, "");
  // ClearImage comes once before any record, Adjust and Accept come once per data record,
  // AfterLoad comes once after the end record.
  EXPECT_EQ(target.Calls, (std::vector<std::string>{"ClearImage", "Adjust", "Accept", "Adjust",
                                                    "Accept", "AfterLoad"}));
  // The refused second block is simply left out.
  ASSERT_EQ(target.Accepted.size(), 1u);
  // Record address 0x0010 under extended linear address 0x0001 gives 0x10010; Adjust adds 0x100,
  // giving 0x10110.
  EXPECT_EQ(target.Accepted[0].Address, 0x10110);
  EXPECT_EQ(target.Accepted[0].Data, std::string("\x11\x22\x33\x00", 4));
  // The family sees the reader and the directives read so far.
  EXPECT_NE(target.Sources[0], nullptr);
  // The SWITCH_CODE_START line comes before the first record, so its value is already known when
  // the first block is accepted.
  EXPECT_EQ(target.SwitchStartsSeen[0], 0x1C00u);
  // ImageName keeps only the base name, not the temporary folder's path.
  EXPECT_EQ(target.ImageName, "firmware.hex");
}

TEST(HexFileLoader, WideTargetsReadTheWideLayout) {
  TempDir dir;
  std::string path = dir.Write("wide.hex", std::string(kTwoBlocks));
  TRecordingTarget target;
  // With WideAddressing the file is read in the wide layout: with no Refuse both blocks are kept,
  // and the first comes out as three bytes, without the zero fourth byte of its record.
  target.WideAddressing = true;
  std::string error;
  THexFileLoader(path).LoadInto(target, error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(target.Accepted.size(), 2u);
  EXPECT_EQ(target.Accepted[0].Data, std::string("\x11\x22\x33"));
}

// A FIFO and a symlink to /dev/zero are both turned away as unopenable, so the load neither waits
// for a writer nor reads without end; each loader reports its own message.
TEST(FileLoaders, SpecialFilesAreNotOpened) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("zero");
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& path : {fifo, zero}) {
    TRecordingTarget target;
    std::string error;
    THexFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Could not open file: " + path);
    // The same error string is reused; the COFF loader overwrites the HEX loader's message.
    TCoffFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Error loading the COF file: " + path);
    EXPECT_TRUE(target.Accepted.empty());
  }
}

TEST(HexFileLoader, TheLoadReportSaysWhatTheFileHeld) {
  TempDir dir;
  struct Case {
    const char* text;
    size_t dataRecords;
    bool endRecordSeen;
    size_t accepted;
  } cases[] = {
      {"", 0, false, 0},
      {"plain text\n", 0, false, 0},
      {":00000001FF\n", 0, true, 0},
      {":0000000000\n:00000001FF\n", 0, true, 0},
      {":0100000001FE\n", 1, false, 1},
      {":0100000001FE\n:00001000F0\n:0100010002FC\n:00000001FF\n", 2, true, 2},
  };
  // Empty or non-HEX text loads without error and reports nothing; zero-length data records, such
  // as ":0000000000" and ":00001000F0", are neither counted nor handed to the target.
  for (const Case& c : cases) {
    const std::string path = dir.Write("case.hex", std::string(c.text));
    TRecordingTarget target;
    // Seeding DataRecords with 99 shows that each load resets the report instead of adding to it.
    target.LoadReport.DataRecords = 99;  // what an earlier load left
    std::string error;
    THexFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(target.LoadReport.DataRecords, c.dataRecords) << c.text;
    EXPECT_EQ(target.LoadReport.EndRecordSeen, c.endRecordSeen) << c.text;
    EXPECT_EQ(target.Accepted.size(), c.accepted) << c.text;
    EXPECT_FALSE(target.LoadReport.DataNotHeld);
  }
}

TEST(HexFileLoader, FailuresAndTheirMessages) {
  TempDir dir;
  // A missing file and a directory both fail to open with the same message, before ClearImage is
  // called.
  for (const std::string& path : {dir.File("missing.hex"), dir.Path()}) {
    TRecordingTarget target;
    std::string error;
    THexFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Could not open file: " + path);
    EXPECT_TRUE(target.Calls.empty());
  }
  {
    // A bad checksum stops the load: what was accepted stays, AfterLoad is not called.
    std::string path =
        dir.Write("bad.hex", std::string(":0100000001FE\n:0100010002FD\n:0100020003FA\n"));
    TRecordingTarget target;
    std::string error;
    THexFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Bad file format or checksum");
    // The first record is accepted before the bad second one is read; the third is never reached,
    // and ImageName stays empty after the failed load.
    EXPECT_EQ(target.Accepted.size(), 1u);
    EXPECT_EQ(target.Calls.back(), "Accept");
    EXPECT_EQ(target.ImageName, "");
  }
  {
    // An error the family raises while filing a block reads the same.
    std::string path = dir.Write("good.hex", std::string(kTwoBlocks));
    TRecordingTarget target;
    // An EICDException from Accept comes back as the generic format message, not as its own text.
    target.OnAccept = [](const memdata&) { throw EICDException("refused loudly"); };
    std::string error;
    THexFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Bad file format or checksum");
    EXPECT_EQ(target.Calls.back(), "Accept");
  }
  {
    // An error of AfterLoad reaches the caller as it is.
    std::string path = dir.Write("good.hex", std::string(kTwoBlocks));
    TRecordingTarget target;
    target.OnAfterLoad = [] { throw EICDVYXInvalidCheckSum("Bad HEX file config bits"); };
    std::string error;
    // An exception from AfterLoad is not caught by LoadInto and reaches the caller with its own
    // type.
    EXPECT_THROW(THexFileLoader(path).LoadInto(target, error), EICDVYXInvalidCheckSum);
  }
}

TEST(HexFileLoader, WideTypeFiveRecordDoesNotLoadButNarrowDropsIt) {
  TempDir dir;
  // The first record is type 05 with four bytes. Read narrow, it arrives as a block of nonzero
  // Kind, which Refuse drops, leaving the one data record; read wide, the same record fails the
  // load.
  std::string path =
      dir.Write("start.hex", std::string(":0400000500000200F5\n:0100000001FE\n:00000001FF\n"));
  TRecordingTarget narrow;
  narrow.Refuse = [](const memdata& block) { return block.Kind != 0; };
  std::string error;
  THexFileLoader(path).LoadInto(narrow, error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(narrow.Accepted.size(), 1u);
  EXPECT_EQ(narrow.Accepted[0].Data, std::string(1, '\x01'));

  TRecordingTarget wide;
  wide.WideAddressing = true;
  // error still holds "" from the narrow load; the wide load overwrites it.
  THexFileLoader(path).LoadInto(wide, error);
  EXPECT_EQ(error, "Bad file format or checksum");
}

TEST(LoadHexDirect, NarrowWithoutAddressCorrectionAndWithTheTrailer) {
  TempDir dir;
  std::string path = dir.Write("fw.hex", std::string(kTwoBlocks));
  TRecordingTarget target;
  target.WideAddressing = true;
  target.Adjust = [](memdata& block) { block.Address = 0; };
  std::string trailer;
  std::string error;
  // LoadHexDirect reads the narrow layout although WideAddressing is set and never calls Adjust,
  // so the address stays 0x10010 despite Adjust zeroing it; the text after ';' on the last line
  // becomes the trailer.
  LoadHexDirect(target, path, trailer, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(trailer, "PIC24FJ64GA002");
  EXPECT_EQ(target.Calls,
            (std::vector<std::string>{"ClearImage", "Accept", "Accept", "AfterLoad"}));
  EXPECT_EQ(target.Accepted[0].Address, 0x10010);
  // Four bytes, the zero byte included, as the narrow layout keeps it.
  EXPECT_EQ(target.Accepted[0].Data.size(), 4u);
  EXPECT_EQ(target.ImageName, "fw.hex");

  LoadHexDirect(target, dir.File("none.hex"), trailer, error);
  EXPECT_EQ(error, "Could not open file: " + dir.File("none.hex"));
}

// Sections of every kind: loaded code, data without the contents flag, an empty section.
CoffBuilder SectionsFile(uint32_t procType) {
  CoffBuilder file;
  file.procType = procType;
  // Only sections with flag 0x20 and a nonzero size become blocks, here "code" and "zeros": "bss"
  // lacks 0x20 and "empty" has no bytes.
  file.sections = {
      CoffSectionSpec{
          .name = "code", .paddr = 0x100, .flags = 0x20, .data = {1, 2, 3, 0, 4, 5, 6, 0}},
      CoffSectionSpec{.name = "bss", .paddr = 0x20, .flags = 0x80, .zeroSize = 8u},
      CoffSectionSpec{.name = "empty", .paddr = 0x300, .flags = 0x20},
      CoffSectionSpec{.name = "zeros", .paddr = 0x400, .flags = 0x1020, .zeroSize = 4u},
  };
  return file;
}

TEST(CoffFileLoader, FilesTheLoadedSectionsAtTheFamilysAddresses) {
  TempDir dir;
  // The processor ID written into each test file is looked up among these chips, and the chip's
  // family decides how section addresses and bytes are mapped.
  testing::InstallChipDatabase(
      dir, {{.name = "PIC10F200", .family = kFamily12Bit, .coffId = 0xF200},
            {.name = "PIC16F877A", .family = kFamily14Bit, .coffId = 0x877A},
            {.name = "PIC18F452", .family = kFamilyPic18, .coffId = 0x8452},
            {.name = "dsPIC30F4013", .family = kFamily16Bit, .coffId = 0x4013}});
  // The 12- and 14-bit families double paddr (0x100 to 0x200, 0x400 to 0x800) and PIC18 keeps it;
  // the 16-bit family doubles it and drops every fourth byte (eight bytes to six, four to three).
  // An unknown ID keeps both as they are.
  struct Case {
    uint32_t procType;
    std::vector<memdata> blocks;
  } cases[] = {
      {0x877A, {{0x200, {1, 2, 3, 0, 4, 5, 6, 0}, 0}, {0x800, {0, 0, 0, 0}, 0}}},
      {0xF200, {{0x200, {1, 2, 3, 0, 4, 5, 6, 0}, 0}, {0x800, {0, 0, 0, 0}, 0}}},
      {0x8452, {{0x100, {1, 2, 3, 0, 4, 5, 6, 0}, 0}, {0x400, {0, 0, 0, 0}, 0}}},
      {0x4013, {{0x200, {1, 2, 3, 4, 5, 6}, 0}, {0x800, {0, 0, 0}, 0}}},
      // No chip with that processor ID: addresses as they are.
      {0x1111, {{0x100, {1, 2, 3, 0, 4, 5, 6, 0}, 0}, {0x400, {0, 0, 0, 0}, 0}}},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write("prog.cof", SectionsFile(c.procType).Build());
    TRecordingTarget target;
    std::string error = "stale";
    // Going through the registry also checks that ".cof" selects the COFF loader.
    target.LoadFile(TGetFileLoader::Instance().FindLoader(path), error);
    EXPECT_EQ(error, "") << std::hex << c.procType;
    ASSERT_EQ(target.Accepted.size(), c.blocks.size()) << std::hex << c.procType;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(target.Accepted[i].Address, c.blocks[i].Address) << std::hex << c.procType;
      EXPECT_EQ(target.Accepted[i].Data, c.blocks[i].Data) << std::hex << c.procType;
      // COFF blocks reach the target with no source reader, unlike HEX blocks.
      EXPECT_EQ(target.Sources[i], nullptr);
    }
    EXPECT_EQ(target.Calls.front(), "ClearImage");
    EXPECT_EQ(target.Calls.back(), "AfterLoad");
    EXPECT_EQ(target.ImageName, "prog.cof");
  }
}

TEST(CoffFileLoader, FailuresAndTheirMessages) {
  TempDir dir;
  {
    TRecordingTarget target;
    std::string path = dir.File("missing.cof");
    std::string error;
    TCoffFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Error loading the COF file: " + path);
    EXPECT_TRUE(target.Calls.empty());
  }
  {
    CoffBuilder newFormat = SectionsFile(0);
    // Any magic other than the layout the reader accepts is refused before ClearImage.
    newFormat.magic = 0x1240;
    std::string path = dir.Write("new.cof", newFormat.Build());
    TRecordingTarget target;
    std::string error;
    TCoffFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Error loading the COF file: " + path);
    EXPECT_TRUE(target.Calls.empty());
  }
  {
    // A block the family raises an error for: the message, and AfterLoad all the same.
    std::string path = dir.Write("prog.cof", SectionsFile(0).Build());
    TRecordingTarget target;
    target.OnAccept = [](const memdata&) { throw std::runtime_error("no room"); };
    std::string error;
    TCoffFileLoader(path).LoadInto(target, error);
    EXPECT_EQ(error, "Error loading the COF file: " + path);
    // The COFF loader stops at the first failing block but still calls AfterLoad, unlike the HEX
    // loader; ImageName stays empty all the same.
    EXPECT_EQ(target.Calls, (std::vector<std::string>{"ClearImage", "Accept", "AfterLoad"}));
    EXPECT_EQ(target.ImageName, "");
  }
}

}  // namespace
}  // namespace tethra
