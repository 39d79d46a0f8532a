// The memory block passed between file readers, the image and the ICD commands.
#pragma once

#include <cstdint>
#include <string>

namespace tethra {

struct memdata {
  int32_t Address = 0;  // unit depends on the address space the block is in
  std::string Data;     // bytes in memory order, low byte of a word first
  uint8_t Kind = 0;     // HEX record type for blocks read from a HEX file, else 0
};

}  // namespace tethra
