// The full COFF reader: string table, symbols with their auxiliary entries, sections with raw
// data, line numbers and relocations, and the compiler's extension (vendor symbols and the
// extended header with list lines and function entries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/coff_dump_base.h"
#include "common/pc_coff_def.h"

namespace tethra {

struct TCoffSymbol {
  TCoffSymbolEntry Entry;
  std::vector<TCoffAuxEntry> Aux;
};

struct TCoffSection {
  TCoffSectionHeader Header;
  std::vector<uint8_t> Data;
  std::vector<TCoffLineNumber> LineNumbers;
  std::vector<TCoffRelocation> Relocations;
};

// A string of the string table with its reference offset (its position in the table + 4).
struct TCoffStringEntry {
  uint32_t Offset = 0;
  std::string Text;
};

// What the compiler's vendor symbols and extended header say about the file.
struct TCoffExt {
  int32_t PointerSize = -1;
  // File offset of the extended header; -1 = none.
  int32_t ExtHeaderOffset = -1;
  bool CaseSensitive = false;
  int32_t ShortBits = 1;
  int32_t IntBits = 8;
  int32_t LongBits = 16;
  int32_t Family = 1;

  bool HeaderRead = false;
  TCoffExtHeader Header;
  std::string ListFileName;
  std::vector<TCoffListLine> ListLines;
  std::vector<TCoffFunctionInfo> Functions;
};

class TCoff : public TCoffBase {
 public:
  size_t SectionCount() const { return sections_.size(); }
  // Raises TCoffError "Error: Section #<i> is out of range" for an index outside the list.
  const TCoffSection& Section(int64_t index) const;

  const std::vector<TCoffSymbol>& Symbols() const { return symbols_; }
  const std::vector<TCoffStringEntry>& Strings() const { return strings_; }
  // The inline name, or the string the reference points at; an offset that starts no string
  // gives "Wrong reference to symbol table:" and the offset.
  std::string SymbolName(const TCoffSymbolEntry& entry) const;
  std::string StringAt(uint32_t offset) const;
  // Section names longer than eight characters are string-table references too.
  std::string SectionName(const TCoffSectionHeader& header) const;

  bool HasExtension() const { return extension_.has_value(); }
  // Only when HasExtension().
  const TCoffExt& Extension() const { return *extension_; }

 protected:
  void ReadBody(const TCoffSource& source) override;
  void Reset() override;

 private:
  void ReadStringTable(const TCoffSource& source);
  void ReadSymbols(const TCoffSource& source);
  void ApplyVendorSymbol(const TCoffSymbolEntry& entry);
  void ReadSections(const TCoffSource& source);
  void ReadSectionTables(const TCoffSource& source, TCoffSection& section);
  void ReadExtendedHeader(const TCoffSource& source);

  std::vector<TCoffStringEntry> strings_;
  std::vector<TCoffSymbol> symbols_;
  std::vector<TCoffSection> sections_;
  std::optional<TCoffExt> extension_;
  uint64_t zeroFilled_ = 0;
};

// The reader the COFF file loader uses: adds the family of the file's chip.
class TCoff2 : public TCoff {
 public:
  // The chip record's family code, or -1 when no chip has the file's processor ID.
  int ChipFamily() const;
};

}  // namespace tethra
