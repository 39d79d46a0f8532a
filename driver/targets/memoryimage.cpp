#include "driver/targets/memoryimage.h"

#include <string>

namespace tethra {
namespace {

uint16_t SumOfWords(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sum += static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
  }
  return static_cast<uint16_t>(sum);
}

}  // namespace

size_t TotalBytes(const TStoredMemList& blocks) {
  size_t total = 0;
  for (const StoredMem& block : blocks) {
    total += block.Data.size();
  }
  return total;
}

void AddLoadedBytes(TStoredMemList& blocks, int32_t address, const std::string& data) {
  if (!blocks.empty()) {
    StoredMem& last = blocks.back();
    const int64_t end = int64_t(last.Address) + int64_t(last.Data.size());
    if (end == address && last.Data.size() + data.size() <= kJoinedBlockLimit) {
      last.Data += data;
      return;
    }
  }
  blocks.emplace_back(address, data);
}

void TMemoryImage::ClearProgram() {
  ProgramBlocks.clear();
  BreakpointRows.clear();
}

void TMemoryImage::Clear() {
  ClearEeprom();
  ClearProgram();
  Normalised = false;
  ConfigNormalised = false;
  ConfigFragments.clear();
  DebugBlocks.clear();
  StackBlocks.clear();
}

uint16_t TMemoryImage::ProgramChecksum() const {
  uint16_t sum = 0;
  for (const StoredMem& block : ProgramBlocks) {
    sum += SumOfWords(block.Data);
  }
  return static_cast<uint16_t>(sum + SumOfWords(Configuration.Data));
}

size_t TMemoryImage::ProgramSize() const {
  return TotalBytes(ProgramBlocks);
}
size_t TMemoryImage::EepromSize() const {
  return TotalBytes(EepromBlocks);
}
size_t TMemoryImage::StackSize() const {
  return TotalBytes(StackBlocks);
}

}  // namespace tethra
