// A target chip on the end of the programming cable: its memories as cells (a program word, a
// configuration byte or word, an EEPROM byte) at the addresses of its family, and what its flash
// does when the programmer writes, erases and reads it. Each family lays out the address space and
// decides which bits protect what; the rules common to all live here:
//   - unerased flash can only lose bits: a write ANDs the new value into the cell, unless the
//     algorithm erases the row first;
//   - an erase restores the blank values and switches the protection of what it erased off;
//   - protected memory reads as zeros and ignores writes;
//   - an address the chip does not implement reads as zero and ignores writes.
// Whether the chip listens at all (programming mode, the right family) is the unit's question:
// see Responds().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/accessmodes.h"
#include "sim/core/debugcore.h"
#include "sim/core/simchip.h"

namespace tethra::sim {

// kCalibrationBackup: the baseline parts' backup copy of the oscillator calibration word, kept
// in the test area beside the user IDs. kDebugVector: the word at 0x2004 of the 14-bit parts
// with in-circuit debugging, where the chip goes when it halts (a jump to the debug executive).
enum class TMemory : uint8_t {
  kProgram,
  kUserId,
  kConfig,
  kDeviceId,
  kEeprom,
  kCalibrationBackup,
  kDebugVector
};
inline constexpr size_t kMemoryKinds = 7;

// The erase types of the "erase the target" command.
enum class TEraseType : uint8_t { kProgram = 0, kEeprom = 1, kBulk = 2 };

class TSimTarget {
 public:
  static std::unique_ptr<TSimTarget> Create(const TChipDefinition& chip);
  virtual ~TSimTarget() = default;

  const TChipDefinition& Chip() const { return chip_; }
  TFamily Family() const { return chip_.family; }

  // The chip is in programming mode: the access mode drives its family and it was entered the way
  // the chip needs (high voltage on MCLR, or the key sequence of a low-voltage part).
  bool Responds(const TAccessMode& mode, bool vppOn) const;
  // The access mode's algorithm is the one this chip is programmed with, so writes and erases
  // take effect; under any other algorithm the chip ignores them.
  bool RunsAlgorithm(const TAccessMode& mode) const;

  // The program space as the programmer reads and writes it: bytesPerCell() bytes per cell, low
  // byte first, cells addressStep() apart. False: a request the chip cannot take (an address
  // between cells, data that is not whole cells). busyMs receives the flash time taken.
  bool ReadRom(uint32_t address, size_t count, std::string& out) const;
  bool WriteRom(uint32_t address, std::string_view data, bool eraseFirst, double& busyMs);
  bool ReadEeprom(uint32_t address, size_t count, std::string& out) const;
  bool WriteEeprom(uint32_t address, std::string_view data, double& busyMs);
  void Erase(TEraseType type, double& busyMs);

  // The debug executive's side of the chip (register file, PC, run state).
  TDebugCore& Debug() { return debug_; }
  // A reset into the debugger halts the chip: on the parts that run their program, only when
  // the executive, the debug vector and the DEBUG configuration bits are in place.
  virtual bool DebugEntryInPlace() const { return true; }
  const TDebugCore& Debug() const { return debug_; }

  int bytesPerCell() const { return bytesPerCell_; }
  int addressStep() const { return addressStep_; }

  // Inspection: cells as stored, without protection or programming mode.
  size_t CellCount(TMemory memory) const { return cells_[Index(memory)].size(); }
  uint32_t Cell(TMemory memory, size_t index) const { return cells_[Index(memory)].at(index); }
  void SetCell(TMemory memory, size_t index, uint32_t value);
  uint32_t Blank(TMemory memory, size_t index) const;
  // The address of a cell in the program space (EEPROM: the address of the EEPROM commands).
  uint32_t AddressOf(TMemory memory, size_t index) const;
  bool IsProtected(TMemory memory, size_t index) const { return ProtectedCell(memory, index); }
  // The bytes of the program space from address, as stored (no protection applied).
  std::string PeekRom(uint32_t address, size_t count) const;
  // Stores data over the cells from address (whole cells, implemented addresses only).
  bool PokeRom(uint32_t address, std::string_view data);

 protected:
  struct TLocation {
    TMemory memory;
    size_t index;
  };

  TSimTarget(const TChipDefinition& chip, int bytesPerCell, int addressStep, uint32_t cellMask);
  // Sets up cells: program, user ID and device ID counts come from the family.
  void Layout(size_t programCells, size_t userIdCells, std::vector<uint32_t> deviceId);

  virtual std::optional<TLocation> Locate(uint32_t address) const = 0;
  virtual uint32_t CellAddress(TMemory memory, size_t index) const = 0;
  virtual std::optional<size_t> EepromIndex(uint32_t address) const;
  // Default: the chip's protection bits cover the whole program memory and data EEPROM.
  virtual bool ProtectedCell(TMemory memory, size_t index) const;
  // Default: configuration cells are flash and can only lose bits.
  virtual void WriteConfigCell(size_t index, uint32_t value, bool eraseFirst);
  // Bits of configuration cell index that switch protection on when cleared.
  virtual uint32_t ProtectionBits(size_t index) const;
  // After a program-memory erase: program protection off.
  virtual void ReleaseProgramProtection();
  // Configuration cells that a write replaces, except that protection bits only go on.
  void WriteConfigKeepingProtection(size_t index, uint32_t value);
  // Program-memory protection is off when every bit of the group is 1.
  bool GroupSet(const TProtectionBits& bits) const;
  uint32_t ConfigMask(size_t index) const;
  void ReleaseProtection(const TProtectionBits& bits);

  static size_t Index(TMemory memory) { return static_cast<size_t>(memory); }
  std::vector<uint32_t>& Cells(TMemory memory) { return cells_[Index(memory)]; }
  const std::vector<uint32_t>& Cells(TMemory memory) const { return cells_[Index(memory)]; }

  TChipDefinition chip_;
  uint32_t cellMask_;

 private:
  uint32_t ReadCell(uint32_t address) const;
  void WriteCell(uint32_t address, uint32_t value, bool eraseFirst);
  void EraseMemory(TMemory memory);

  int bytesPerCell_;
  int addressStep_;
  std::array<std::vector<uint32_t>, kMemoryKinds> cells_;
  TDebugCore debug_;
};

// The family layouts (pic16target.cpp, pic18target.cpp, dspictarget.cpp).
std::unique_ptr<TSimTarget> MakePic16Target(const TChipDefinition& chip);
std::unique_ptr<TSimTarget> MakePic18Target(const TChipDefinition& chip);
std::unique_ptr<TSimTarget> MakeDspicTarget(const TChipDefinition& chip);

}  // namespace tethra::sim
