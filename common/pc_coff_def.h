// Record layouts of the Microchip PIC COFF files (old layout) and of the compiler's extended
// header, as they lie in the file: little-endian, packed. Each record has its size on disk and a
// decoder from exactly that many bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tethra {

inline constexpr uint16_t kCoffMagic = 0x1234;
inline constexpr uint16_t kCoffMagicAlternative = 0x1236;
inline constexpr uint16_t kCoffExtMagic = 0x9179;
inline constexpr uint16_t kCoffOptionalHeaderSize = 16;

// Extended header flags: the tables that the file does not carry.
inline constexpr uint32_t kCoffExtNoListLines = 0x1;
inline constexpr uint32_t kCoffExtNoFunctionInfo = 0x2;

struct TCoffFileHeader {
  static constexpr size_t kSize = 20;
  uint16_t f_magic = 0;
  uint16_t f_nscns = 0;
  uint32_t f_timdat = 0;
  uint32_t f_symptr = 0;
  // Symbol entries including the auxiliary entries.
  uint32_t f_nsyms = 0;
  uint16_t f_opthdr = 0;
  uint16_t f_flags = 0;
};

struct TCoffOptHeader {
  static constexpr size_t kSize = 16;
  uint16_t magic = 0;
  uint16_t vstamp = 0;
  // The processor ID that the chip database records per chip.
  uint32_t proc_type = 0;
  uint32_t rom_width_bits = 0;
  uint32_t ram_width_bits = 0;
};

struct TCoffSectionHeader {
  static constexpr size_t kSize = 40;
  std::array<char, 8> s_name{};
  uint32_t s_paddr = 0;
  uint32_t s_vaddr = 0;
  uint32_t s_size = 0;
  // 0: the section's contents are all zeros.
  uint32_t s_scnptr = 0;
  uint32_t s_relptr = 0;
  uint32_t s_lnnoptr = 0;
  uint16_t s_nreloc = 0;
  uint16_t s_nlnno = 0;
  uint32_t s_flags = 0;
};

struct TCoffLineNumber {
  static constexpr size_t kSize = 16;
  uint32_t l_srcsym = 0;
  uint16_t l_lnno = 0;
  uint32_t l_paddr = 0;
  uint16_t l_flags = 0;
  uint32_t l_fcnndx = 0;
};

struct TCoffRelocation {
  static constexpr size_t kSize = 12;
  uint32_t r_vaddr = 0;
  uint32_t r_symndx = 0;
  int16_t r_offset = 0;
  uint16_t r_type = 0;
};

struct TCoffSymbolEntry {
  static constexpr size_t kSize = 18;
  // Either the name (NUL-padded, not terminated when it fills all 8 bytes) or, when the first 4
  // bytes are 0, a string-table reference in the last 4.
  std::array<uint8_t, 8> n_name{};
  uint32_t n_value = 0;
  int16_t n_scnum = 0;
  uint16_t n_type = 0;
  uint8_t n_sclass = 0;
  uint8_t n_numaux = 0;

  bool IsStringReference() const { return !n_name[0] && !n_name[1] && !n_name[2] && !n_name[3]; }
  uint32_t StringOffset() const;
  std::string InlineName() const;
};

// Auxiliary entries are kept as they are; their meaning depends on the symbol's class.
using TCoffAuxEntry = std::array<uint8_t, 18>;

struct TCoffExtHeader {
  static constexpr size_t kSize = 26;
  uint16_t magic = 0;
  // String-table reference of the list file's name.
  uint32_t f_offslstfile = 0;
  uint32_t f_lstlnnoptr = 0;
  uint32_t f_nlstlnno = 0;
  uint32_t f_fninfoptr = 0;
  uint32_t f_nfninfo = 0;
  uint32_t f_flags = 0;
};

struct TCoffListLine {
  static constexpr size_t kSize = 8;
  uint32_t line = 0;
  uint32_t address = 0;
};

// How a function is reached from its parent.
enum TCoffFunctionRelation : uint8_t {
  kFunctionInlinedIn = 1,
  kFunctionJumpedToFrom = 2,
  kFunctionInterruptRoutine = 3,
};

struct TCoffFunctionInfo {
  static constexpr size_t kSize = 9;
  uint32_t symbol = 0;
  uint8_t type = 0;
  uint32_t parent = 0;
};

// Decoders: each reads exactly T::kSize bytes.
TCoffFileHeader DecodeFileHeader(const uint8_t* bytes);
TCoffOptHeader DecodeOptHeader(const uint8_t* bytes);
TCoffSectionHeader DecodeSectionHeader(const uint8_t* bytes);
TCoffLineNumber DecodeLineNumber(const uint8_t* bytes);
TCoffRelocation DecodeRelocation(const uint8_t* bytes);
TCoffSymbolEntry DecodeSymbolEntry(const uint8_t* bytes);
TCoffExtHeader DecodeExtHeader(const uint8_t* bytes);
TCoffListLine DecodeListLine(const uint8_t* bytes);
TCoffFunctionInfo DecodeFunctionInfo(const uint8_t* bytes);

// The section name as text (up to the first NUL).
std::string SectionName(const TCoffSectionHeader& header);

}  // namespace tethra
