// Target families: the family code of a chip record, sets of family codes, and the three
// families as the ICD's firmware counts them. The firmware reports the families it supports as
// bits 0-2 of one byte, and the exported interface selects them with the bits 2, 4 and 16 of a
// family selector; both encodings are columns of the one table below, so that a set of family
// codes is converted to and from them here and nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace tethra {

// Family codes of chip record byte 60.
enum ChipFamily : uint8_t {
  kFamily12Bit = 0,  // PIC10/12/16C5x baseline core
  kFamily14Bit = 1,  // PIC12/16 mid-range core
  kFamilyPic18 = 3,
  kFamily16Bit = 6,  // dsPIC30, dsPIC33, PIC24
  kFamily14BitOther = 7,
};

// A set of family codes: bit n set = family n included. Codes above 7 are never included.
class FamilySet {
 public:
  constexpr FamilySet() = default;
  constexpr FamilySet(std::initializer_list<ChipFamily> families) {
    for (ChipFamily family : families)
      bits_ = static_cast<uint8_t>(bits_ | (1u << family));
  }
  // The set a byte of family bits stands for (the chip database's own encoding).
  static constexpr FamilySet FromBits(uint8_t bits) {
    FamilySet set;
    set.bits_ = bits;
    return set;
  }

  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool Contains(uint8_t family) const {
    return family <= 7 && ((bits_ >> family) & 1) != 0;
  }
  constexpr bool Overlaps(FamilySet other) const { return (bits_ & other.bits_) != 0; }
  constexpr FamilySet operator|(FamilySet other) const {
    return FromBits(static_cast<uint8_t>(bits_ | other.bits_));
  }
  constexpr bool operator==(const FamilySet&) const = default;

 private:
  uint8_t bits_ = 0;
};

inline constexpr FamilySet kAllFamilies = FamilySet::FromBits(0xFF);
// {0, 1, 3, 4, 6}: code 4 has no family object but COFF files name its chips.
inline constexpr FamilySet kCoffReaderFamilies = FamilySet::FromBits(0x5B);

// A target family as the ICD's firmware counts it; each stands for one or more family codes.
enum class IcdFamily : uint8_t { Pic16, Pic18, Dspic };

struct IcdFamilyTraits {
  IcdFamily family;
  FamilySet members;     // the family codes of its chip records
  uint8_t supportedBit;  // its bit in the ICD's answer to "get supported target family"
  uint8_t hostSelector;  // its bit in the exported family selector (DBG_GET_DEVICE_ID)
};

inline constexpr std::array<IcdFamilyTraits, 3> kIcdFamilies = {{
    {IcdFamily::Pic16, {kFamily12Bit, kFamily14Bit, kFamily14BitOther}, 0x01, 0x02},
    {IcdFamily::Pic18, {kFamilyPic18}, 0x02, 0x04},
    {IcdFamily::Dspic, {kFamily16Bit}, 0x04, 0x10},
}};

constexpr FamilySet FamiliesOf(IcdFamily family) {
  for (const IcdFamilyTraits& row : kIcdFamilies)
    if (row.family == family)
      return row.members;
  return {};
}

// Every family code that one of the ICD's families stands for.
inline constexpr FamilySet kIcdFamilyMembers =
    FamiliesOf(IcdFamily::Pic16) | FamiliesOf(IcdFamily::Pic18) | FamiliesOf(IcdFamily::Dspic);

// The ICD's family that stands for a record's family code; none for the codes it does not count.
constexpr std::optional<IcdFamily> IcdFamilyOf(uint8_t familyCode) {
  for (const IcdFamilyTraits& row : kIcdFamilies)
    if (row.members.Contains(familyCode))
      return row.family;
  return std::nullopt;
}

// Family codes from one of the table's bit columns: the families whose bit is set; bits the table
// does not name stand for no family of this library.
constexpr FamilySet FamiliesFromBits(uint8_t bits, uint8_t IcdFamilyTraits::*column) {
  FamilySet set;
  for (const IcdFamilyTraits& row : kIcdFamilies)
    if ((bits & row.*column) != 0)
      set = set | row.members;
  return set;
}

// One of the table's bit columns for these families.
constexpr uint8_t BitsOf(FamilySet families, uint8_t IcdFamilyTraits::*column) {
  uint8_t bits = 0;
  for (const IcdFamilyTraits& row : kIcdFamilies)
    if (families.Overlaps(row.members))
      bits = static_cast<uint8_t>(bits | row.*column);
  return bits;
}

// The ICD's answer to "get supported target family" as family codes.
constexpr FamilySet FamiliesFromIcdAnswer(uint8_t answer) {
  return FamiliesFromBits(answer, &IcdFamilyTraits::supportedBit);
}

// The answer an ICD that supports these families gives.
constexpr uint8_t IcdAnswerOf(FamilySet families) {
  return BitsOf(families, &IcdFamilyTraits::supportedBit);
}

constexpr FamilySet FamiliesFromHostSelector(uint8_t selector) {
  return FamiliesFromBits(selector, &IcdFamilyTraits::hostSelector);
}

constexpr uint8_t HostSelectorOf(FamilySet families) {
  return BitsOf(families, &IcdFamilyTraits::hostSelector);
}

}  // namespace tethra
