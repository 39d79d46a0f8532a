// The COFF reader on files built by the tests: every table, the vendor extension, and every
// structural error, which must be refused with the message of the table being read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/targets/coff_dump.h"
#include "tests/targets/coffbuilder.h"
#include "tests/targets/targettestsupport.h"

namespace tethra {
namespace {

using testing::CoffBuilder;
using testing::CoffExtSpec;
using testing::CoffLayout;
using testing::CoffSectionSpec;
using testing::CoffSymbolSpec;
using testing::Put16;
using testing::Put32;

// A file with code, EEPROM data, a section without contents, symbols with auxiliary entries and
// long names, and the compiler's extension.
CoffBuilder FullFile() {
  CoffBuilder file;
  file.procType = 0x877A;
  file.sections = {
      CoffSectionSpec{.name = ".code",
                      .paddr = 0x10,
                      .flags = 0x20,
                      .data = {0x01, 0x30, 0x86, 0x00},
                      .lineNumbers = 2,
                      .relocations = 1},
      CoffSectionSpec{.name = ".eeprom_data", .paddr = 0x2100, .flags = 0x40, .data = {7, 0, 8, 0}},
      CoffSectionSpec{.name = ".udata", .paddr = 0x20, .flags = 0x80, .zeroSize = 16u},
  };
  std::array<uint8_t, 18> aux{};
  aux[0] = 0x2A;
  file.symbols = {
      CoffSymbolSpec{.name = ".file", .storageClass = 103, .aux = {aux}},
      CoffSymbolSpec{.name = "main", .value = 0x10, .section = 1},
      CoffSymbolSpec{.name = "a_rather_long_symbol_name", .value = 0x22, .section = 1},
      CoffSymbolSpec{.name = ".vyxptr", .value = 2},
      CoffSymbolSpec{.name = ".vyxext", .valueIsExtOffset = true},
      CoffSymbolSpec{.name = ".vyxcase", .value = 1},
      CoffSymbolSpec{.name = ".vyx_short", .value = 16},
      CoffSymbolSpec{.name = ".vyx_int", .value = 16},
      CoffSymbolSpec{.name = ".vyx_long", .value = 32},
      CoffSymbolSpec{.name = ".vyx_family", .value = 3},
  };
  file.ext =
      CoffExtSpec{.listFile = "project.lst",
                  .listLines = {{12, 0x10}, {13, 0x11}},
                  .functions = {{2, kFunctionJumpedToFrom, 1}, {3, kFunctionInterruptRoutine, 0}}};
  return file;
}

std::unique_ptr<TCoff2> LoadBuilt(const CoffBuilder& file) {
  auto coff = std::make_unique<TCoff2>();
  coff->LoadBytes("test.cof", file.Build());
  return coff;
}

TEST(CoffReader, ReadsEveryTable) {
  std::unique_ptr<TCoff2> loaded = LoadBuilt(FullFile());
  TCoff2& coff = *loaded;
  ASSERT_TRUE(coff.IsLoaded());
  EXPECT_EQ(coff.FileHeader().f_magic, kCoffMagic);
  EXPECT_EQ(coff.OptHeader().proc_type, 0x877Au);

  ASSERT_EQ(coff.SectionCount(), 3u);
  const TCoffSection& code = coff.Section(0);
  EXPECT_EQ(coff.SectionName(code.Header), ".code");
  EXPECT_EQ(code.Header.s_paddr, 0x10u);
  EXPECT_EQ(code.Data, (std::vector<uint8_t>{0x01, 0x30, 0x86, 0x00}));
  ASSERT_EQ(code.LineNumbers.size(), 2u);
  EXPECT_EQ(code.LineNumbers[1].l_lnno, 2);
  EXPECT_EQ(code.LineNumbers[1].l_paddr, 1u);
  ASSERT_EQ(code.Relocations.size(), 1u);
  EXPECT_EQ(code.Relocations[0].r_type, 2);
  EXPECT_EQ(coff.SectionName(coff.Section(1).Header), ".eeprom_data");
  // No file contents: the section reads as zeros.
  EXPECT_EQ(coff.Section(2).Header.s_scnptr, 0u);
  EXPECT_EQ(coff.Section(2).Data, std::vector<uint8_t>(16, 0));

  ASSERT_EQ(coff.Symbols().size(), 10u);
  EXPECT_EQ(coff.Symbols()[0].Aux.size(), 1u);
  EXPECT_EQ(coff.Symbols()[0].Aux[0][0], 0x2A);
  EXPECT_EQ(coff.SymbolName(coff.Symbols()[1].Entry), "main");
  EXPECT_EQ(coff.SymbolName(coff.Symbols()[2].Entry), "a_rather_long_symbol_name");
  EXPECT_EQ(coff.Symbols()[2].Entry.n_value, 0x22u);
}

TEST(CoffReader, VendorSymbolsAndExtendedHeader) {
  std::unique_ptr<TCoff2> loaded = LoadBuilt(FullFile());
  TCoff2& coff = *loaded;
  ASSERT_TRUE(coff.HasExtension());
  const TCoffExt& ext = coff.Extension();
  EXPECT_EQ(ext.PointerSize, 2);
  EXPECT_TRUE(ext.CaseSensitive);
  EXPECT_EQ(ext.ShortBits, 16);
  EXPECT_EQ(ext.IntBits, 16);
  EXPECT_EQ(ext.LongBits, 32);
  EXPECT_EQ(ext.Family, 3);
  ASSERT_TRUE(ext.HeaderRead);
  EXPECT_EQ(ext.ListFileName, "project.lst");
  ASSERT_EQ(ext.ListLines.size(), 2u);
  EXPECT_EQ(ext.ListLines[1].line, 13u);
  EXPECT_EQ(ext.ListLines[1].address, 0x11u);
  ASSERT_EQ(ext.Functions.size(), 2u);
  EXPECT_EQ(ext.Functions[0].symbol, 2u);
  EXPECT_EQ(ext.Functions[0].type, kFunctionJumpedToFrom);
  EXPECT_EQ(ext.Functions[0].parent, 1u);
  EXPECT_EQ(ext.Functions[1].type, kFunctionInterruptRoutine);
}

TEST(CoffReader, ExtensionDefaultsAndCaseFlag) {
  CoffBuilder file;
  EXPECT_FALSE(LoadBuilt(file)->HasExtension());

  for (auto [value, caseSensitive] : {std::pair{1u, true}, {0u, false}, {2u, false}}) {
    file.symbols = {CoffSymbolSpec{.name = ".vyxcase", .value = value}};
    std::unique_ptr<TCoff2> loaded = LoadBuilt(file);
    TCoff2& coff = *loaded;
    ASSERT_TRUE(coff.HasExtension());
    const TCoffExt& ext = coff.Extension();
    EXPECT_EQ(ext.CaseSensitive, caseSensitive) << value;
    EXPECT_EQ(ext.PointerSize, -1);
    EXPECT_EQ(ext.ExtHeaderOffset, -1);
    EXPECT_EQ(ext.ShortBits, 1);
    EXPECT_EQ(ext.IntBits, 8);
    EXPECT_EQ(ext.LongBits, 16);
    EXPECT_EQ(ext.Family, 1);
    EXPECT_FALSE(ext.HeaderRead);
  }
}

TEST(CoffReader, ExtendedHeaderFlagsSkipTheirTables) {
  CoffBuilder file = FullFile();
  file.ext->flags = kCoffExtNoListLines | kCoffExtNoFunctionInfo;
  CoffLayout layout;
  std::vector<uint8_t> bytes = file.Build(&layout);
  // Pointers that lead nowhere do not matter for tables the flags exclude.
  Put32(bytes, layout.extHeader + 6, 0xFFFFFFF0);
  Put32(bytes, layout.extHeader + 14, 0xFFFFFFF0);
  TCoff2 coff;
  coff.LoadBytes("flags.cof", bytes);
  EXPECT_TRUE(coff.Extension().HeaderRead);
  EXPECT_TRUE(coff.Extension().ListLines.empty());
  EXPECT_TRUE(coff.Extension().ListFileName.empty());
  EXPECT_TRUE(coff.Extension().Functions.empty());
}

TEST(CoffReader, NoOptionalHeaderGivesProcessorZero) {
  CoffBuilder file = FullFile();
  file.optionalHeader = false;
  std::unique_ptr<TCoff2> loaded = LoadBuilt(file);
  TCoff2& coff = *loaded;
  EXPECT_EQ(coff.FileHeader().f_opthdr, 0);
  EXPECT_EQ(coff.OptHeader().proc_type, 0u);
  // Section headers follow the file header directly.
  EXPECT_EQ(coff.SectionName(coff.Section(0).Header), ".code");
}

TEST(CoffReader, AlternativeMagicIsAccepted) {
  CoffBuilder file = FullFile();
  file.magic = kCoffMagicAlternative;
  EXPECT_TRUE(LoadBuilt(file)->IsLoaded());
}

TEST(CoffReader, StringTableLookups) {
  CoffBuilder file;
  for (int i = 0; i < 40; ++i) {
    file.extraStrings.push_back("string_number_" + std::to_string(i));
  }
  CoffLayout layout;
  TCoff2 coff;
  coff.LoadBytes("strings.cof", file.Build(&layout));
  ASSERT_EQ(coff.Strings().size(), 40u);
  for (const auto& [text, offset] : layout.stringOffsets) {
    EXPECT_EQ(coff.StringAt(offset), text);
  }
  // An offset inside a string, or past the table, starts no string.
  EXPECT_EQ(
      coff.StringAt(layout.stringOffsets[3].second + 1),
      "Wrong reference to symbol table:" + std::to_string(layout.stringOffsets[3].second + 1));
  EXPECT_EQ(coff.StringAt(0), "Wrong reference to symbol table:0");
}

TEST(CoffReader, EmptyStringTableMakesEveryReferenceWrong) {
  CoffBuilder file;
  file.symbols = {CoffSymbolSpec{.name = "x"}};
  CoffLayout layout;
  std::vector<uint8_t> bytes = file.Build(&layout);
  // Turn the inline name into a reference to offset 12.
  Put32(bytes, layout.symbolTable, 0);
  Put32(bytes, layout.symbolTable + 4, 12);
  TCoff2 coff;
  coff.LoadBytes("refs.cof", bytes);
  EXPECT_TRUE(coff.Strings().empty());
  EXPECT_EQ(coff.SymbolName(coff.Symbols()[0].Entry), "Wrong reference to symbol table:12");
}

TEST(CoffReader, SectionIndexOutOfRange) {
  std::unique_ptr<TCoff2> loaded = LoadBuilt(FullFile());
  TCoff2& coff = *loaded;
  for (int64_t index : {3, 100, -1}) {
    try {
      coff.Section(index);
      ADD_FAILURE() << index;
    } catch (const TCoffError& error) {
      EXPECT_EQ(error.Message(), "Error: Section #" + std::to_string(index) + " is out of range");
    }
  }
}

TEST(CoffReader, ReadingAgainDiscardsTheEarlierFile) {
  TCoff2 coff;
  coff.LoadBytes("first.cof", FullFile().Build());
  CoffBuilder small;
  small.sections = {CoffSectionSpec{.name = "only", .data = {1}}};
  coff.LoadBytes("second.cof", small.Build());
  EXPECT_EQ(coff.SectionCount(), 1u);
  EXPECT_TRUE(coff.Symbols().empty());
  EXPECT_FALSE(coff.HasExtension());
  EXPECT_EQ(coff.FileName(), "second.cof");
}

TEST(CoffReader, MissingFileCannotReadItsHeader) {
  testing::TempDir dir;
  TCoff2 coff;
  std::string path = dir.File("missing.cof");
  try {
    coff.Load(path);
    ADD_FAILURE();
  } catch (const TCoffError& error) {
    EXPECT_EQ(error.Message(), "Coff file '" + path + "' couldn't read file header.");
  }
  EXPECT_FALSE(coff.IsLoaded());
  EXPECT_FALSE(TCoffBase::IsLoaded(nullptr));
}

TEST(CoffReader, ReadsFromFileLikeFromMemory) {
  testing::TempDir dir;
  std::vector<uint8_t> bytes = FullFile().Build();
  std::string path = dir.Write("full.cof", bytes);
  TCoff2 coff;
  uint64_t position = coff.Load(path);
  EXPECT_EQ(coff.FileSize(), bytes.size());
  // The function table is the last thing read and ends the file.
  EXPECT_EQ(position, bytes.size());
  EXPECT_EQ(coff.Extension().Functions.size(), 2u);
  EXPECT_EQ(coff.Section(1).Data, (std::vector<uint8_t>{7, 0, 8, 0}));
}

// Each damage leaves a file that must be refused with the message for the table being read.
struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&, const CoffLayout&)> apply;
  const char* message;
};

const Damage kDamages[] = {
    {"file shorter than its header", [](auto& b, auto&) { b.resize(19); },
     " couldn't read file header."},
    {"new-format magic", [](auto& b, auto&) { Put16(b, 0, 0x1240); },
     " does not appear to be a valid COFF file."},
    {"optional header cut short", [](auto& b, auto&) { b.resize(30); },
     " could not read optional file header."},
    {"symbol table beyond the file", [](auto& b, auto&) { Put32(b, 8, 0x7FFFFFF0); },
     " could not read string table length."},
    {"symbol count too large for the file", [](auto& b, auto&) { Put32(b, 12, 0xFFFFFFFF); },
     " could not read string table length."},
    {"string table longer than the file",
     [](auto& b, auto& l) { Put32(b, l.stringTable, 0xFFFFFFF0); },
     " could not read string table."},
    {"string table length below its own size", [](auto& b, auto& l) { Put32(b, l.stringTable, 3); },
     " could not read string table."},
    {"auxiliary entries past the symbol count",
     [](auto& b, auto& l) { b[l.symbolTable + 17] = 200; }, " could not read symbol table."},
    {"more section headers than the file holds", [](auto& b, auto&) { Put16(b, 2, 0xFFFF); },
     " could not read section headers."},
    {"raw data beyond the file",
     [](auto& b, auto& l) { Put32(b, l.sectionHeader[0] + 20, 0xFFFFFF00); },
     " could not read raw data."},
    {"raw data size beyond the file",
     [](auto& b, auto& l) { Put32(b, l.sectionHeader[0] + 16, 0xFFFFFFFF); },
     " could not read raw data."},
    {"zero-filled section of 4 GiB",
     [](auto& b, auto& l) { Put32(b, l.sectionHeader[2] + 16, 0xFFFFFFFF); },
     " could not read raw data."},
    {"line numbers beyond the file",
     [](auto& b, auto& l) { Put32(b, l.sectionHeader[0] + 28, 0xFFFFFFF0); },
     " could not read line numbers."},
    {"too many line numbers", [](auto& b, auto& l) { Put16(b, l.sectionHeader[0] + 34, 0xFFFF); },
     " could not read line numbers."},
    {"relocations beyond the file",
     [](auto& b, auto& l) { Put32(b, l.sectionHeader[0] + 24, 0xFFFFFFF0); },
     " could not read relocation entries."},
    {"too many relocations", [](auto& b, auto& l) { Put16(b, l.sectionHeader[0] + 32, 0xFFFF); },
     " could not read relocation entries."},
    {"extended header beyond the file", [](auto& b, auto& l) { b.resize(l.extHeader + 20); },
     " couldn't read VYX Extended file header."},
    {"extended header with a wrong magic", [](auto& b, auto& l) { Put16(b, l.extHeader, 0x9178); },
     " doesn't appear to be a valid VYX Extended COFF."},
    {"list lines beyond the file", [](auto& b, auto& l) { Put32(b, l.extHeader + 10, 0x40000000); },
     " couldn't read VYX Extended list line information."},
    {"function entries beyond the file",
     [](auto& b, auto& l) { Put32(b, l.extHeader + 18, 0x40000000); },
     " couldn't read VYX function information."},
    {"function table cut short", [](auto& b, auto&) { b.pop_back(); },
     " couldn't read VYX function information."},
};

TEST(CoffReader, StructuralErrorsAreRefusedWithTheTablesMessage) {
  CoffLayout layout;
  const std::vector<uint8_t> good = FullFile().Build(&layout);
  for (const Damage& damage : kDamages) {
    std::vector<uint8_t> bytes = good;
    damage.apply(bytes, layout);
    TCoff2 coff;
    try {
      coff.LoadBytes("bad.cof", bytes);
      ADD_FAILURE() << "accepted: " << damage.what;
    } catch (const TCoffError& error) {
      EXPECT_EQ(error.Message(), std::string("Coff file 'bad.cof'") + damage.message)
          << damage.what;
    }
    EXPECT_FALSE(coff.IsLoaded()) << damage.what;
  }
}

}  // namespace
}  // namespace tethra
