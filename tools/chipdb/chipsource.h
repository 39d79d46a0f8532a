// The human-readable chip definitions under data/chips/ (*.chip files), parsed into plain
// structures that remember the file and line of every item, so the checker can name them.
// The format is described in data/chips/README.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tethra::chipdb {

struct SourcePlace {
  std::string File;
  int Line = 0;
  std::string Describe() const { return File + ":" + std::to_string(Line); }
};

struct Diagnostic {
  SourcePlace Place;
  std::string Message;
  std::string Describe() const { return Place.Describe() + ": " + Message; }
};

struct FuseDefinition {
  SourcePlace Place;
  uint8_t Word = 0;
  uint16_t Mask = 0;
  uint16_t Value = 0;
  std::string Name;
};

struct AliasDefinition {
  SourcePlace Place;
  uint8_t Kind = 0;  // 1 same, 2 mirror128, 3 mirror256, 4 zero, 5 saved, 6 moved
  uint16_t Address = 0;
  uint16_t Length = 0;  // longer than 255: stored as several entries of at most 255
  uint16_t Target = 0;  // kind 6: the physical address (stored as the next entry)
};

struct DebugDefinition {
  SourcePlace Place;
  std::string Label;  // the record's name, always starting with '@'
  int Key = 0;
  uint32_t ExecutiveAddress = 0;
  uint16_t ExecutiveLength = 0;
  uint16_t StatusRegister = 0;
  std::vector<AliasDefinition> Aliases;
  // The executive: either a HEX file (made from assembler source at build time) or words
  // written in the definition.
  std::string CodeFile;
  std::optional<uint32_t> CodeOrigin;  // the HEX file's address of the executive's first word
  SourcePlace CodePlace;
  std::vector<uint32_t> CodeWords;
};

struct ChipDefinition {
  SourcePlace Place;
  std::string Name;
  std::string Source;  // the datasheet / programming specification the data comes from
  std::optional<int> Family;
  uint16_t CoffId = 0;
  std::optional<uint32_t> ProgramWords;
  uint32_t EepromBytes = 0;
  uint16_t ConfigWordAddress = 0;
  uint32_t UserIdAddress = 0;
  uint16_t DeviceId = 0;
  uint16_t DeviceIdMask = 0;
  SourcePlace IdPlace;
  std::optional<int> Algorithm;
  std::string DebugLabel;
  SourcePlace DebugPlace;
  bool Released = true;
  bool NeedsHeaderBoard = false;
  bool ThreeVolt = false;
  bool KeepsBandgapBits = false;
  bool Pic18ProcessorModeFlag = false;
  uint8_t Pic18BreakpointKind = 0;
  uint8_t CalibrationRegister = 0;
  bool CompilerBeta = false;
  std::vector<FuseDefinition> Fuses;
};

struct DefinitionSet {
  std::vector<ChipDefinition> Chips;    // in file order, files sorted by name
  std::vector<DebugDefinition> Debugs;  // likewise
  std::vector<Diagnostic> Errors;       // syntax errors found while reading
};

// Reads one definition file and appends what it defines (and its syntax errors) to the set.
void ParseDefinitionFile(const std::string& path, const std::string& text, DefinitionSet& set);
// Reads the *.chip files of a folder (sorted by file name) or the given files.
DefinitionSet LoadDefinitions(const std::vector<std::string>& paths);

}  // namespace tethra::chipdb
