// Builds small COFF files in the old Microchip layout for the tests, with the compiler's vendor
// symbols and extended header when asked. The layout reports where each table went, so a test
// can damage exactly one field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/pc_coff_def.h"

namespace tethra::testing {

struct CoffSectionSpec {
  std::string name;
  uint32_t paddr = 0;
  uint32_t flags = 0x20;
  std::vector<uint8_t> data;
  // A section without file contents (s_scnptr 0) of this size; data is then ignored.
  std::optional<uint32_t> zeroSize;
  uint16_t lineNumbers = 0;
  uint16_t relocations = 0;
};

struct CoffSymbolSpec {
  std::string name;
  uint32_t value = 0;
  int16_t section = 0;
  uint8_t storageClass = 2;
  std::vector<std::array<uint8_t, 18>> aux;
  // The value becomes the extended header's file offset.
  bool valueIsExtOffset = false;
};

struct CoffExtSpec {
  uint16_t magic = kCoffExtMagic;
  std::string listFile = "main.lst";
  std::vector<TCoffListLine> listLines;
  std::vector<TCoffFunctionInfo> functions;
  uint32_t flags = 0;
};

// Where the tables of a built file lie.
struct CoffLayout {
  size_t sectionHeaders = 0;
  std::vector<size_t> sectionHeader;
  size_t symbolTable = 0;
  size_t stringTable = 0;
  size_t extHeader = 0;
  // Reference offset of each string placed in the string table, by text.
  std::vector<std::pair<std::string, uint32_t>> stringOffsets;
};

struct CoffBuilder {
  uint16_t magic = kCoffMagic;
  bool optionalHeader = true;
  uint32_t procType = 0;
  std::vector<CoffSectionSpec> sections;
  std::vector<CoffSymbolSpec> symbols;
  std::optional<CoffExtSpec> ext;
  // Strings placed in the table even when no symbol uses them.
  std::vector<std::string> extraStrings;

  std::vector<uint8_t> Build(CoffLayout* layout = nullptr) const;
};

void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace tethra::testing
