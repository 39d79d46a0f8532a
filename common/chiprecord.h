// One record of the chip database: 4096 bytes that describe a target chip (kind 'C'), the debug
// information of a chip (kind 'I') or a slice of the shared string table (kind 'F'). This unit
// only decodes and encodes bytes; it never touches a file, so every field is table-testable.
// All multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/chipalgorithm.h"
#include "common/chipfamily.h"

namespace tethra {

inline constexpr size_t kChipRecordSize = 4096;
inline constexpr size_t kMaxRecordNameLength = 58;
inline constexpr int kMaxFuseOptions = 150;
inline constexpr int kMaxAliasEntries = 47;
inline constexpr size_t kDebugCodeOffset = 766;
// The executive code ends where the record's key byte sits.
inline constexpr size_t kDebugCodeCapacity = 3834 - kDebugCodeOffset;
// Bytes of string table that one 'F' record carries (from offset 60 to the end).
inline constexpr size_t kStringRecordPayload = kChipRecordSize - 60;

enum class RecordKind : char { Chip = 'C', DebugInfo = 'I', Strings = 'F' };

// Field offsets of the record layout, shared by the reader and the chip database compiler.
namespace chipfield {
inline constexpr size_t kName = 0;
inline constexpr size_t kKind = 59;
inline constexpr size_t kFamily = 60;
inline constexpr size_t kCoffProcessorId = 98;
inline constexpr size_t kProgramWords = 109;
inline constexpr size_t kEepromUnits = 115;
inline constexpr size_t kConfigWordAddress = 117;
inline constexpr size_t kPic18ConfigFlag = 127;
inline constexpr size_t kDeviceId = 130;
inline constexpr size_t kDeviceIdMask = 132;
inline constexpr size_t kAlgorithm = 134;
inline constexpr size_t kDebugInfoKey = 135;
inline constexpr size_t kIcdReleased = 136;
inline constexpr size_t kNeedsHeaderBoard = 137;
inline constexpr size_t kThreeVoltProgramming = 139;
inline constexpr size_t kKeepsBandgapBits = 140;
inline constexpr size_t kFuseOptions = 180;  // option i at kFuseOptions + 6 * i, i = 1 ... 150
inline constexpr size_t kCalibrationRegister = 1172;
inline constexpr size_t kCompilerBeta = 1217;
inline constexpr size_t kUserIdAddress = 1218;
inline constexpr size_t kPic18BreakpointKind = 1226;
}  // namespace chipfield

namespace debugfield {
inline constexpr size_t kExecutiveAddress = 60;
inline constexpr size_t kExecutiveLength = 64;
inline constexpr size_t kStatusRegister = 274;
inline constexpr size_t kAliasEntries = 276;  // entry i at kAliasEntries + 4 * (i - 1)
inline constexpr size_t kCode = kDebugCodeOffset;
inline constexpr size_t kKey = 3834;
}  // namespace debugfield

// One configuration fuse option as stored in a chip record.
struct FuseOption {
  uint16_t Mask = 0;
  uint16_t Value = 0;
  uint16_t NameNumber = 0;  // 10 bits: string number in the string table
  uint8_t Word = 0;         // configuration word number, 1-63
};

// One register alias entry of a debug-information record.
struct AliasEntry {
  uint16_t Address = 0xFFFF;  // 0xFFFF = unused
  uint8_t Parameter = 0;
  uint8_t Kind = 0;  // 1-6; 0 = unused
};

// The shared string table: string n (from 1) is the text after the (n-1)-th NUL.
class TStringTable {
 public:
  TStringTable() = default;
  // The concatenated payloads of the 'F' records.
  explicit TStringTable(std::string text);
  // String n; 0 and numbers past the last string give the empty string.
  std::string Get(int n) const;
  size_t Count() const { return starts_.size(); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::vector<size_t> starts_;
};

// The payload an 'F' record contributes: its bytes from offset 60 up to the first pair of NULs.
std::string StringRecordPayload(std::span<const uint8_t, kChipRecordSize> record);

struct TChipRecord {
  std::array<uint8_t, kChipRecordSize> Bytes{};

  // Common header.
  std::string Name() const;
  char Kind() const { return static_cast<char>(Bytes[chipfield::kKind]); }
  bool IsKind(RecordKind kind) const { return Kind() == static_cast<char>(kind); }

  // Chip record fields.
  uint8_t Family() const { return Bytes[chipfield::kFamily]; }
  uint16_t CoffProcessorId() const { return U16(chipfield::kCoffProcessorId); }
  uint32_t ProgramWords() const { return U32(chipfield::kProgramWords); }
  uint16_t EepromUnits() const { return U16(chipfield::kEepromUnits); }
  uint32_t EepromBytes() const { return 16u * EepromUnits(); }
  uint16_t ConfigWordAddress() const { return U16(chipfield::kConfigWordAddress); }
  bool Pic18ConfigFlag() const { return Bytes[chipfield::kPic18ConfigFlag] != 0; }
  uint16_t DeviceId() const { return U16(chipfield::kDeviceId); }
  uint16_t DeviceIdMask() const { return U16(chipfield::kDeviceIdMask); }
  // Detection rule: the record matches an ID read from a target when the masked IDs agree and
  // are not zero (a mask of 0 marks a chip without a device ID).
  bool MatchesDeviceId(uint16_t id) const;
  ChipAlgorithm Algorithm() const {
    return static_cast<ChipAlgorithm>(Bytes[chipfield::kAlgorithm]);
  }
  uint8_t DebugInfoKey() const { return Bytes[chipfield::kDebugInfoKey]; }
  bool IcdReleased() const { return Bytes[chipfield::kIcdReleased] != 0; }
  bool NeedsHeaderBoard() const { return Bytes[chipfield::kNeedsHeaderBoard] != 0; }
  bool ThreeVoltProgramming() const { return Bytes[chipfield::kThreeVoltProgramming] != 0; }
  // Bits 12-13 of the configuration word hold the factory bandgap calibration, which an erase
  // and a download keep.
  bool KeepsBandgapBits() const { return Bytes[chipfield::kKeepsBandgapBits] != 0; }
  uint8_t CalibrationRegister() const { return Bytes[chipfield::kCalibrationRegister]; }
  bool HasCalibrationWord() const { return CalibrationRegister() != 0; }
  bool CompilerBeta() const { return Bytes[chipfield::kCompilerBeta] != 0; }
  uint32_t UserIdAddress() const { return U32(chipfield::kUserIdAddress); }
  uint8_t Pic18BreakpointKind() const { return Bytes[chipfield::kPic18BreakpointKind]; }

  // Fuse option i, 1-150; any other i reads as all zero.
  FuseOption Fuse(int i) const;
  uint16_t FuseMask(int i) const { return Fuse(i).Mask; }
  uint16_t FuseValue(int i) const { return Fuse(i).Value; }
  uint16_t FuseNameNumber(int i) const { return Fuse(i).NameNumber; }
  uint8_t FuseWord(int i) const { return Fuse(i).Word; }

  // Debug-information record fields.
  uint32_t ExecutiveAddress() const { return U32(debugfield::kExecutiveAddress) & 0xFFFFFF; }
  uint16_t ExecutiveLength() const { return U16(debugfield::kExecutiveLength); }
  uint16_t DebugStatusRegister() const { return U16(debugfield::kStatusRegister); }
  // Alias entry i, 1-47; any other i reads as unused.
  AliasEntry Alias(int i) const;
  // The executive's code bytes: n bytes from offset 766, cut at the record's key byte.
  std::span<const uint8_t> ExecutiveCode(size_t n) const;
  uint8_t DebugKey() const { return Bytes[debugfield::kKey]; }

  // Writers, used by the database compiler and by tests that build records.
  void SetName(std::string_view name);  // raises std::length_error past 58 characters
  void SetKind(RecordKind kind) { Bytes[chipfield::kKind] = static_cast<uint8_t>(kind); }
  void SetFuse(int i, const FuseOption& option);
  void SetAlias(int i, const AliasEntry& entry);
  void SetU8(size_t offset, uint8_t value) { Bytes.at(offset) = value; }
  void SetU16(size_t offset, uint16_t value);
  void SetU32(size_t offset, uint32_t value);

  uint16_t U16(size_t offset) const {
    return static_cast<uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  uint32_t U32(size_t offset) const {
    return static_cast<uint32_t>(Bytes[offset]) | (static_cast<uint32_t>(Bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(Bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(Bytes[offset + 3]) << 24);
  }
};

// The named fuse options of a chip: options 1, 2, ... up to (not including) the first whose name
// is empty in the string table.
struct NamedFuse {
  int Number = 0;
  FuseOption Option;
  std::string Name;
};
std::vector<NamedFuse> NamedFuses(const TChipRecord& record, const TStringTable& strings);

// Number of configuration words the chip has (2-byte words; 3-byte words for family 6).
uint8_t ConfigWordCount(const TChipRecord& record, const TStringTable& strings);
// The names of the options of word w that the value selects, each after a space.
std::string DescribeConfigWord(const TChipRecord& record, const TStringTable& strings, int word,
                               uint16_t value);
// Family 1 only: the bits (value AND mask) of the first option named "RESERVED" / "NODEBUG".
bool GetReservedBits(const TChipRecord& record, const TStringTable& strings, uint16_t& bits);
bool GetNoDebugBits(const TChipRecord& record, const TStringTable& strings, uint16_t& bits);

}  // namespace tethra
