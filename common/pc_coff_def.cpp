#include "common/pc_coff_def.h"

#include <algorithm>

namespace tethra {
namespace {

uint16_t Get16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Get32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

uint32_t TCoffSymbolEntry::StringOffset() const {
  return Get32(n_name.data() + 4);
}

std::string TCoffSymbolEntry::InlineName() const {
  auto end = std::find(n_name.begin(), n_name.end(), 0);
  return std::string(n_name.begin(), end);
}

TCoffFileHeader DecodeFileHeader(const uint8_t* b) {
  return TCoffFileHeader{Get16(b),      Get16(b + 2),  Get32(b + 4), Get32(b + 8),
                         Get32(b + 12), Get16(b + 16), Get16(b + 18)};
}

TCoffOptHeader DecodeOptHeader(const uint8_t* b) {
  return TCoffOptHeader{Get16(b), Get16(b + 2), Get32(b + 4), Get32(b + 8), Get32(b + 12)};
}

TCoffSectionHeader DecodeSectionHeader(const uint8_t* b) {
  TCoffSectionHeader header;
  std::copy(b, b + 8, header.s_name.begin());
  header.s_paddr = Get32(b + 8);
  header.s_vaddr = Get32(b + 12);
  header.s_size = Get32(b + 16);
  header.s_scnptr = Get32(b + 20);
  header.s_relptr = Get32(b + 24);
  header.s_lnnoptr = Get32(b + 28);
  header.s_nreloc = Get16(b + 32);
  header.s_nlnno = Get16(b + 34);
  header.s_flags = Get32(b + 36);
  return header;
}

TCoffLineNumber DecodeLineNumber(const uint8_t* b) {
  return TCoffLineNumber{Get32(b), Get16(b + 4), Get32(b + 6), Get16(b + 10), Get32(b + 12)};
}

TCoffRelocation DecodeRelocation(const uint8_t* b) {
  return TCoffRelocation{Get32(b), Get32(b + 4), static_cast<int16_t>(Get16(b + 8)), Get16(b + 10)};
}

TCoffSymbolEntry DecodeSymbolEntry(const uint8_t* b) {
  TCoffSymbolEntry entry;
  std::copy(b, b + 8, entry.n_name.begin());
  entry.n_value = Get32(b + 8);
  entry.n_scnum = static_cast<int16_t>(Get16(b + 12));
  entry.n_type = Get16(b + 14);
  entry.n_sclass = b[16];
  entry.n_numaux = b[17];
  return entry;
}

TCoffExtHeader DecodeExtHeader(const uint8_t* b) {
  return TCoffExtHeader{Get16(b),      Get32(b + 2),  Get32(b + 6), Get32(b + 10),
                        Get32(b + 14), Get32(b + 18), Get32(b + 22)};
}

TCoffListLine DecodeListLine(const uint8_t* b) {
  return TCoffListLine{Get32(b), Get32(b + 4)};
}

TCoffFunctionInfo DecodeFunctionInfo(const uint8_t* b) {
  return TCoffFunctionInfo{Get32(b), b[4], Get32(b + 5)};
}

std::string SectionName(const TCoffSectionHeader& header) {
  auto end = std::find(header.s_name.begin(), header.s_name.end(), '\0');
  return std::string(header.s_name.begin(), end);
}

}  // namespace tethra
