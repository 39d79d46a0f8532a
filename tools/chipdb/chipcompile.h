// Checks chip definitions and compiles them into the records of a chip database file:
// the chip records in definition order, then the debug-information records, then the string
// table records. The same definitions always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/chiprecord.h"
#include "tools/chipdb/chipsource.h"

namespace tethra::chipdb {

struct CompileOptions {
  // Folders searched (after the definition file's own folder) for executive HEX files.
  std::vector<std::string> IncludeDirs;
};

// Every problem of the definitions, each naming its file and line: syntax errors, duplicate
// names, device IDs that two chips of a family would both match, fuse options outside their
// word, more option names than the string table can number, broken debug references.
std::vector<Diagnostic> CheckDefinitions(const DefinitionSet& set, const CompileOptions& options);

struct CompiledDatabase {
  std::vector<TChipRecord> Records;
  std::vector<uint8_t> Bytes() const;
};
// Compiles definitions that passed CheckDefinitions.
CompiledDatabase CompileDefinitions(const DefinitionSet& set, const CompileOptions& options);

// The string table as the 'F' records carry it: the names separated by single NULs.
std::vector<TChipRecord> StringTableRecords(const std::vector<std::string>& strings);

// The executive bytes of a debug definition for chips of the given family (2 bytes per word for
// the 8-bit cores, 3 bytes per word for family 6, bytes for family 3), or a message on failure.
struct ExecutiveCode {
  std::vector<uint8_t> Bytes;
  std::string Error;
};
ExecutiveCode LoadExecutiveCode(const DebugDefinition& debug, int family,
                                const CompileOptions& options);
// Number of code bytes the executive length stands for in a family.
size_t ExecutiveByteCount(uint16_t length, int family);

}  // namespace tethra::chipdb
