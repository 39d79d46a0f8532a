// The slot loader's master: a unit that greets with 0xE8 and drives a row of slave slots, each
// with a target chip of its own (or none) and a slave processor with its own firmware. The host
// reaches the slots through one forwarding command (0xAB) whose first payload byte is a
// sub-command; the slave answers each raw-sent request with a single handshake byte (0x06 or
// 0x07) and its results with packets of code 0x09. While a slot is selected the master forwards
// the ordinary target commands to that slot's chip. Anything else the host sends is recorded as
// a protocol error, which tests read back, and answered with 0xFF.
//
// The slot entry of the status packet (0xA3) is five bytes: slave firmware major and minor
// version, the slave's hardware revision, and the 16-bit sum of its firmware flash (0xFFFF, and
// 0xFF for the version, while the flash holds no firmware).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/simchip.h"
#include "sim/core/simtarget.h"

namespace tethra::sim {

struct TSlotOptions {
  std::optional<TChipDefinition> chip;  // none: the slot is empty
  uint8_t firmwareMajor = 1;
  uint8_t firmwareMinor = 2;
  bool firmwareInvalid = false;  // the slave's firmware must be reloaded
  bool failsToProgram = false;   // the slot's slave reports writes done that never reach the chip
  bool carriesIntoNext = false;  // what is written through this slot reaches the next one too
};

// The slave firmware's own flash, as the loader writes it in 64-byte blocks.
inline constexpr size_t kSlaveFlashBytes = 0x8000;
inline constexpr size_t kSlaveFlashBlock = 64;
// Where a slave firmware image keeps its version (major, minor).
inline constexpr uint32_t kSlaveVersionAddress = 0x0010;
inline constexpr uint8_t kSlaveHardwareRevision = 0x01;
inline constexpr uint8_t kLoaderResult = 0x09;
inline constexpr uint8_t kForwardCommand = 0xAB;
inline constexpr uint8_t kNoSlot = 0xFF;

// One thing the master sends: a single byte, or a packet (code, payload).
struct TLoaderOutput {
  bool packet = false;
  uint8_t code = 0;
  std::string payload;
};

struct TSimSlot {
  std::unique_ptr<TSimTarget> target;
  std::vector<uint8_t> slaveFlash;
  TSlotOptions options;
  bool written = false;  // target memory written since the last voltage-off report
};

class TSimSlotLoader {
 public:
  TSimSlotLoader(const std::vector<TSlotOptions>& slots, uint8_t major, uint8_t minor,
                 uint8_t hardwareRevision);

  void Reset();
  std::string Greeting() const;  // payload of the 0xE8 greeting
  std::string Status() const;    // payload of the 0xA3 status packet
  bool Started() const { return started_; }
  void Start() { started_ = true; }

  // A forwarding command's sub-command and arguments.
  std::vector<TLoaderOutput> Forward(std::string_view payload);
  // The host's lone 0x06 byte: the go-ahead a waiting sub-command 0x40 needs.
  std::vector<TLoaderOutput> HostAck();
  // Programming voltage off while a slot is selected: the handshake, then which slots were
  // written since the last report.
  std::vector<TLoaderOutput> VppOffReport();
  // The raw "programming voltage on" of the master.
  std::vector<TLoaderOutput> VppOn();

  // The slot the ordinary target commands reach (none without a selection), and the slots their
  // writes reach.
  TSimSlot* Selected();
  void MarkWritten();
  bool SelectedFails() const;
  std::optional<uint8_t> SelectedIndex() const { return selected_; }
  uint8_t Mask() const { return mask_; }
  bool Compatibility() const { return compatibility_; }
  bool VppOnState() const { return vppOn_; }

  size_t SlotCount() const { return slots_.size(); }
  TSimSlot& Slot(size_t index) { return slots_.at(index); }
  const TSimSlot& Slot(size_t index) const { return slots_.at(index); }
  // What the host sent that the loader does not take, one line each.
  const std::vector<std::string>& Errors() const { return errors_; }
  void AddError(const std::string& error) { errors_.push_back(error); }

 private:
  std::vector<TLoaderOutput> Error(const std::string& error);
  std::vector<TLoaderOutput> SelectSlots(uint8_t mode, uint8_t value);
  std::vector<TLoaderOutput> WriteSlaves(uint32_t address, std::string_view data);
  std::vector<TLoaderOutput> VerifySlaves(uint32_t address, std::string_view data);
  std::vector<TLoaderOutput> EraseSlaves(uint32_t address, uint8_t blocks);
  std::string SlotEntry(const TSimSlot& slot) const;

  std::vector<TSimSlot> slots_;
  uint8_t major_, minor_, hardwareRevision_;
  bool started_ = false;
  std::optional<uint8_t> selected_;
  uint8_t mask_ = 0;
  uint8_t slavesHeld_ = 0;
  bool awaitingGo_ = false;
  bool vppOn_ = false;
  bool compatibility_ = false;
  std::vector<std::string> errors_;
};

}  // namespace tethra::sim
