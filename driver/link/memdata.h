// The memory block passed between file readers, the image and the ICD commands, and its form
// in the image lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tethra {

struct memdata {
  int32_t Address = 0;  // unit depends on the address space the block is in
  std::string Data;     // bytes in memory order, low byte of a word first
  uint8_t Kind = 0;     // HEX record type for blocks read from a HEX file, else 0
};

// One block held in an image list. The lists own their blocks.
struct StoredMem {
  int32_t Address = 0;
  std::string Data;

  StoredMem() = default;
  StoredMem(int32_t address, std::string data) : Address(address), Data(std::move(data)) {}
  StoredMem(int32_t address, std::initializer_list<uint8_t> bytes)
      : Address(address), Data(bytes.begin(), bytes.end()) {}
  explicit StoredMem(const memdata& block) : Address(block.Address), Data(block.Data) {}
  memdata ToMemdata() const { return memdata{Address, Data, 0}; }
};

using TStoredMemList = std::vector<StoredMem>;

}  // namespace tethra
