#include "sim/core/mcfirmware.h"

#include <cctype>
#include <cstdlib>

namespace tethra::sim {

namespace {

constexpr size_t kCommandDigits = 4;
constexpr char kPrefix = '$';
constexpr char kEnd = '\r';

constexpr uint16_t kInit = 0x6300;
constexpr uint16_t kVersion = 0x7F00;
constexpr uint16_t kIcdWriteStep2 = 0x6356;
constexpr uint16_t kIcdWriteStep3 = 0x6365;
constexpr uint16_t kIcdWriteFinish = 0x6308;
constexpr uint16_t kTargetStart = 0x7005;
constexpr uint16_t kTargetStartStep2 = 0x7020;
constexpr uint16_t kEnterProgramming = 0x7000;
constexpr uint16_t kTargetDataStart = 0x7006;
constexpr uint16_t kTargetFinish = 0x7001;
constexpr uint16_t kDataReplyBase = 0x3F00;
constexpr uint16_t kProgramWordMask = 0x3FFF;

bool InRange(uint16_t value, uint16_t base, uint16_t size) {
  return value >= base && value < base + size;
}

}  // namespace

void TMcFirmware::Reset() {
  line_.clear();
  awaitingAck_ = false;
  pendingByte_.reset();
  sawRtsLow_ = false;
  write_ = TWrite::kNone;
  icdSetupStep_ = 0;
  dataMode_ = false;
}

std::string TMcFirmware::Received(std::string_view bytes, bool rts) {
  std::string out;
  for (const char byte : bytes) {
    if (awaitingAck_) {
      awaitingAck_ = false;
      if (byte == kPrefix)
        continue;  // the PC took the reply
      ++counters_.missingAcks;
    }
    if (pendingByte_) {
      // The PC sends while the reply is not taken: it has not paced the reply with RTS.
      ++counters_.handshakeErrors;
      pendingByte_.reset();
    }
    if (line_.empty() && byte == 'U') {
      if (!rts) {
        ++counters_.handshakeErrors;
        continue;
      }
      ++counters_.syncs;
      out += 'u';
      continue;
    }
    if (line_.empty() && byte != kPrefix)
      continue;  // noise between commands
    line_ += byte;
    if (byte != kEnd && line_.size() <= kCommandDigits + 1)
      continue;
    const std::string text = line_;
    line_.clear();
    if (byte != kEnd || text.size() != kCommandDigits + 2)
      continue;  // not a command: the firmware waits for the next "$"
    bool hex = true;
    for (size_t i = 1; i <= kCommandDigits; ++i)
      hex = hex && std::isxdigit(static_cast<unsigned char>(text[i]));
    if (!hex)
      continue;
    if (!rts) {
      ++counters_.handshakeErrors;  // a command is written with RTS raised
      continue;
    }
    out += Command(
        static_cast<uint16_t>(std::strtoul(text.substr(1, kCommandDigits).c_str(), nullptr, 16)));
  }
  return out;
}

std::string TMcFirmware::RtsChanged(bool rts) {
  if (!pendingByte_)
    return {};
  if (!rts) {
    sawRtsLow_ = true;
    return {};
  }
  if (!sawRtsLow_)
    return {};
  // The PC lowered RTS to take the first byte and raised it again: the second one may go.
  std::string out(1, *pendingByte_);
  pendingByte_.reset();
  sawRtsLow_ = false;
  awaitingAck_ = true;
  return out;
}

std::string TMcFirmware::Reply(uint16_t value) {
  ++counters_.commands;
  pendingByte_ = static_cast<char>(value & 0xFF);
  sawRtsLow_ = false;
  return std::string(1, static_cast<char>(value >> 8));
}

void TMcFirmware::WriteTarget(TMemory memory, uint32_t index, uint32_t value) {
  if (target_ != nullptr && index < target_->CellCount(memory))
    target_->SetCell(memory, index, value);
}

std::string TMcFirmware::Command(uint16_t value) {
  if (write_ == TWrite::kIcdMemory) {
    if (value == kIcdWriteFinish) {
      write_ = TWrite::kNone;
      ++counters_.icdWritesFinished;
      return Reply(value);
    }
    icdMemory_[icdAddress_++] = value;
    return Reply(value);
  }
  if (InRange(value, 0x4000, 0x2000)) {
    icdAddress_ = value - 0x4000u;
    icdSetupStep_ = 1;
    return Reply(value);
  }
  if (value == kIcdWriteStep2 && icdSetupStep_ == 1) {
    icdSetupStep_ = 2;
    return Reply(value);
  }
  if (value == kIcdWriteStep3 && icdSetupStep_ == 2) {
    icdSetupStep_ = 0;
    write_ = TWrite::kIcdMemory;
    icdWriteStarts_.push_back(icdAddress_);
    return Reply(value);
  }
  icdSetupStep_ = 0;
  switch (value) {
    case kInit:
      write_ = TWrite::kNone;
      return Reply(value);
    case kVersion:
      return Reply(kMcVersionWord);
    case kTargetStart:
      dataMode_ = false;
      return Reply(value);
    case kTargetDataStart:
      dataMode_ = true;
      return Reply(value);
    case kTargetStartStep2:
    case kEnterProgramming:
      return Reply(value);
    case kTargetFinish:
      write_ = TWrite::kNone;
      return Reply(value);
    default:
      break;
  }
  if (InRange(value, 0x2000, 0x2000)) {
    const uint32_t address = value - 0x2000u;
    if (dataMode_) {
      dataAddress_ = address;
      write_ = TWrite::kTargetData;
    } else {
      programAddress_ = address;
      write_ = TWrite::kTargetProgram;
    }
    return Reply(value);
  }
  if (value >= 0x8000 && write_ == TWrite::kTargetProgram) {
    const uint16_t word = value & 0x7FFF;
    WriteTarget(TMemory::kProgram, programAddress_++, word & kProgramWordMask);
    return Reply(word);
  }
  if (value >= 0x8000 && write_ == TWrite::kTargetData) {
    const uint8_t byte = value & 0xFF;
    WriteTarget(TMemory::kEeprom, dataAddress_++, byte);
    return Reply(kDataReplyBase + byte);
  }
  ++counters_.unknownCommands;
  return {};
}

}  // namespace tethra::sim
