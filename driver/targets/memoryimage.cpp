#include "driver/targets/memoryimage.h"

#include <algorithm>
#include <string>
#include <vector>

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

void MergeQueuedBytes(TStoredMemList& blocks, const StoredMem& queued, int32_t unitBytes,
                      int32_t blockBytes, bool padOddStart) {
  if (queued.Data.empty())
    return;
  const int64_t unit = std::max<int32_t>(1, unitBytes);
  // Byte positions: a block's bytes start at its address times unit.
  const int64_t first = int64_t{queued.Address} * unit;
  const int64_t size = static_cast<int64_t>(queued.Data.size());
  std::vector<bool> placed(queued.Data.size(), false);
  for (StoredMem& block : blocks) {
    const int64_t start = int64_t{block.Address} * unit;
    const int64_t from = std::max(start, first);
    const int64_t to = std::min(start + static_cast<int64_t>(block.Data.size()), first + size);
    for (int64_t at = from; at < to; ++at) {
      block.Data[static_cast<size_t>(at - start)] = queued.Data[static_cast<size_t>(at - first)];
      placed[static_cast<size_t>(at - first)] = true;
    }
  }
  // The bytes no block holds, run by run.
  for (int64_t i = 0; i < size;) {
    if (placed[static_cast<size_t>(i)]) {
      ++i;
      continue;
    }
    int64_t end = i;
    while (end < size && !placed[static_cast<size_t>(end)])
      ++end;
    const std::string run =
        queued.Data.substr(static_cast<size_t>(i), static_cast<size_t>(end - i));
    const int64_t at = first + i;
    auto continued = std::find_if(blocks.begin(), blocks.end(), [&](const StoredMem& block) {
      return int64_t{block.Address} * unit + static_cast<int64_t>(block.Data.size()) == at;
    });
    if (continued != blocks.end()) {
      continued->Data += run;
    } else {
      StoredMem block(static_cast<int32_t>(at / unit), run);
      if (padOddStart && unit == 1 && at % 2 != 0) {
        block.Address -= 1;
        block.Data.insert(block.Data.begin(), static_cast<char>(0xFF));
      }
      auto above = std::find_if(blocks.begin(), blocks.end(), [&](const StoredMem& other) {
        return other.Address > block.Address;
      });
      blocks.insert(above, std::move(block));
    }
    i = end;
  }
  // Cut what outgrew a write block; the cut falls on whole addresses.
  const size_t limit =
      static_cast<size_t>(std::max<int64_t>(unit, int64_t{blockBytes} / unit * unit));
  TStoredMemList cut;
  cut.reserve(blocks.size());
  for (StoredMem& block : blocks) {
    if (block.Data.size() <= limit) {
      cut.push_back(std::move(block));
      continue;
    }
    for (size_t offset = 0; offset < block.Data.size(); offset += limit)
      cut.emplace_back(block.Address + static_cast<int32_t>(static_cast<int64_t>(offset) / unit),
                       block.Data.substr(offset, limit));
  }
  blocks = std::move(cut);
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
