// The memory image a family object keeps: its block lists, the configuration and the bytes queued
// by the modify operations, with the helpers that measure and checksum it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/targets/virtualchip.h"

namespace tethra {

// The memories a download, a verify, an upload or a saved HEX file covers (the burn mode).
inline constexpr uint8_t kBurnProgram = 1;
inline constexpr uint8_t kBurnEeprom = 2;
inline constexpr uint8_t kBurnConfig = 4;
inline constexpr uint8_t kBurnAll = kBurnProgram | kBurnEeprom | kBurnConfig;

struct TMemoryImage {
  TStoredMemList EepromBlocks;
  TStoredMemList ProgramBlocks;
  // 64-byte program rows as changed by software breakpoints of the 16-bit family, by row index.
  TStoredMemList BreakpointRows;
  // Program memory as downloaded for debugging.
  TStoredMemList DebugBlocks;
  // Hardware return-stack contents handed to the stack write.
  TStoredMemList StackBlocks;
  // All configuration words as one byte string, with their address.
  memdata Configuration;
  // Configuration pieces collected while a file is loaded, merged into Configuration afterwards.
  TStoredMemList ConfigFragments;
  // Program blocks (respectively the configuration address) are already in chip space.
  bool Normalised = false;
  bool ConfigNormalised = false;
  // Bytes queued by the modify operations, merged in before the next download.
  StoredMem PendingProgram;
  StoredMem PendingEeprom;

  void ClearEeprom() { EepromBlocks.clear(); }
  // Breakpoint rows describe program rows, so they go with the program list.
  void ClearProgram();
  // Empties every list that describes loaded or read contents; Configuration and the pending
  // blocks are kept.
  void Clear();

  // Sum of the little-endian 16-bit words of every program block and of the configuration bytes;
  // an odd trailing byte of a block does not count.
  uint16_t ProgramChecksum() const;
  size_t ProgramSize() const;
  size_t EepromSize() const;
  size_t StackSize() const;
};

size_t TotalBytes(const TStoredMemList& blocks);

// A block that file loading joins records into grows to at most this many bytes.
inline constexpr size_t kJoinedBlockLimit = 1024;

// Files bytes loaded from a file into a list: joined to the last block when they continue it
// (up to kJoinedBlockLimit), so that a file of many short records is held in few blocks rather
// than one heap block per record.
void AddLoadedBytes(TStoredMemList& blocks, int32_t address, const std::string& data);

// Lays bytes queued by a modify operation over the write blocks of a list whose addresses count
// unitBytes bytes each (2 for a 14-bit part's program words, else 1). Queued bytes that fall in a
// block replace its bytes; the others continue the block that ends where they start, or form a new
// block placed before the first block above it (starting one byte early with 0xFF when padOddStart
// and its address is odd). Every block that grew past blockBytes is then cut into blocks of at most
// blockBytes, so that each still fits in one write packet, whatever the queued bytes' size and
// place.
void MergeQueuedBytes(TStoredMemList& blocks, const StoredMem& queued, int32_t unitBytes,
                      int32_t blockBytes, bool padOddStart);

}  // namespace tethra
