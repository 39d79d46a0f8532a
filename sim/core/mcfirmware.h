// A unit that still runs the Microchip MPLAB ICD firmware: ASCII commands ("$" + four hex digits +
// CR), two-byte replies paced by the PC's RTS line, the "$" the PC sends after each reply, and
// the "U"/"u" exchange with which the PC synchronises the line rate. The unit checks the
// handshake it sees and counts every breach, so a library that gets it wrong stands out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/simtarget.h"

namespace tethra::sim {

// The line rate the Microchip firmware runs at.
inline constexpr uint32_t kMcBaud = 19200;
// The version word it reports: major 2, minor 5, with bit 7 of the low byte set (a flag that is
// not part of the version).
inline constexpr uint16_t kMcVersionWord = 0x0285;

struct TMcCounters {
  uint64_t commands = 0;           // commands answered
  uint64_t handshakeErrors = 0;    // a command or sync byte while RTS was low, a reply not paced
  uint64_t missingAcks = 0;        // a command where the "$" after the last reply should be
  uint64_t unknownCommands = 0;    // values the firmware does not know (not answered)
  uint64_t syncs = 0;              // "U" answered with "u"
  uint64_t icdWritesFinished = 0;  // ICD-memory write sequences ended with 0x6308
};

class TMcFirmware {
 public:
  // A reset (DTR or power): the unit starts without a pending reply or write sequence.
  void Reset();
  void SetTarget(TSimTarget* target) { target_ = target; }

  // Bytes as the unit's UART received them; returns what the unit sends now.
  std::string Received(std::string_view bytes, bool rts);
  // The PC's RTS line changed; returns what the unit sends now (the paced second reply byte).
  std::string RtsChanged(bool rts);

  const TMcCounters& Counters() const { return counters_; }
  // The unit's own program memory as written through the ICD-memory sequence.
  const std::map<uint32_t, uint16_t>& IcdMemory() const { return icdMemory_; }
  // The word address each ICD-memory write sequence started at, in order.
  const std::vector<uint32_t>& IcdWriteStarts() const { return icdWriteStarts_; }
  uint32_t LastTargetProgramAddress() const { return programAddress_; }

 private:
  enum class TWrite : uint8_t { kNone, kIcdMemory, kTargetProgram, kTargetData };

  std::string Command(uint16_t value);
  std::string Reply(uint16_t value);
  void WriteTarget(TMemory memory, uint32_t index, uint32_t value);

  TSimTarget* target_ = nullptr;
  std::string line_;                 // characters of the command being received
  bool awaitingAck_ = false;         // a reply went out; the next byte must be "$"
  std::optional<char> pendingByte_;  // second reply byte, sent after the PC took the first
  bool sawRtsLow_ = false;
  TWrite write_ = TWrite::kNone;
  int icdSetupStep_ = 0;  // 0x4000+a, 0x6356, 0x6365 in that order
  uint32_t icdAddress_ = 0;
  uint32_t programAddress_ = 0;
  uint32_t dataAddress_ = 0;
  bool dataMode_ = false;
  std::map<uint32_t, uint16_t> icdMemory_;
  std::vector<uint32_t> icdWriteStarts_;
  TMcCounters counters_;
};

}  // namespace tethra::sim
