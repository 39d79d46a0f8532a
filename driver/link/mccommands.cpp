#include "driver/link/mccommands.h"

#include <cstdio>

#include "driver/link/icdexceptions.h"
#include "driver/link/mcll.h"
#include "driver/link/vyxll.h"
#include "driver/link/texts.h"

namespace tethra {

namespace {

constexpr int kStepMs = 1000;
constexpr int kEnterProgrammingMs = 2000;
constexpr int kRestartPauseMs = 100;
constexpr int kResyncPauseMs = 500;

constexpr uint16_t kInit = 0x6300;
constexpr uint16_t kVersion = 0x7F00;
constexpr uint16_t kIcdAddress = 0x4000;
constexpr uint16_t kIcdWriteStep2 = 0x6356;
constexpr uint16_t kIcdWriteStep3 = 0x6365;
constexpr uint16_t kIcdWriteFinish = 0x6308;
constexpr uint16_t kTargetStart = 0x7005;
constexpr uint16_t kTargetStartStep2 = 0x7020;
constexpr uint16_t kEnterProgramming = 0x7000;
constexpr uint16_t kTargetAddress = 0x2000;
constexpr uint16_t kTargetWord = 0x8000;
constexpr uint16_t kTargetDataStart = 0x7006;
constexpr uint16_t kTargetFinish = 0x7001;
constexpr uint16_t kDataReplyBase = 0x3F00;

IDevicePort& PortOf(TIcdLink& link) {
  if (!link.Port)
    throw EICDException(texts::kNoCommunication);
  return *link.Port;
}

template <typename Body>
auto Prefixed(const char* prefix, Body body) -> decltype(body()) {
  try {
    return body();
  } catch (EICDException& error) {
    error.AddPrefix(prefix);
    throw;
  }
}

void SendExpect(IDevicePort& port, uint16_t value, int timeoutMs) {
  MCSend(port, value);
  MCExpect(port, value, timeoutMs);
}

uint16_t SendRead(IDevicePort& port, uint16_t value, int timeoutMs) {
  MCSend(port, value);
  return MCReadWord(port, timeoutMs, value);
}

// Command values carry a 16-bit field; addresses and words are cut to it as the ICD takes them.
uint16_t Plus(uint16_t base, int32_t value) {
  return static_cast<uint16_t>(base + value);
}

// Low byte first.
uint16_t WordAt(const std::string& bytes, size_t index) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[index]) |
                               static_cast<uint8_t>(bytes[index + 1]) << 8);
}

}  // namespace

TMCPositions& MCPositions() {
  static TMCPositions positions;
  return positions;
}

void MCInitICD(TIcdLink& link, int timeoutMs) {
  Prefixed(texts::kMcInitFailed, [&] { SendExpect(PortOf(link), kInit, timeoutMs); });
}

std::string MCReadFirmwareVersion(TIcdLink& link, int timeoutMs) {
  return Prefixed(texts::kMcFirmwareVersionFailed, [&] {
    const uint16_t word = SendRead(PortOf(link), kVersion, timeoutMs);
    char text[16];
    std::snprintf(text, sizeof text, "%X.%.2X", word >> 8, word & 0x7F);
    return std::string(text);
  });
}

void MCChangeBaud(TIcdLink& link, uint32_t baud) {
  IDevicePort& port = PortOf(link);
  const uint32_t previous = port.BaudRate();
  port.SetBaudRate(baud);
  port.SetRTS(true);
  bool answered = false;
  for (int attempt = 0; attempt < kMCSyncTries; ++attempt) {
    port.WriteByte('U');
    const std::string reply = MCRead(port, 1, kMCSyncReplyMs);
    if (reply == "u") {
      port.SetRTS(true);
      return;
    }
    answered = answered || !reply.empty();
  }
  port.SetBaudRate(previous);
  if (answered)
    throw EICDCannotChangeBaudRate(texts::kMcBaudRateFailed);
  throw EICDnoresponse(texts::kMcNoResponse);
}

void MCSync(TIcdLink& link) {
  try {
    SendExpect(PortOf(link), kInit, 500);
    return;
  } catch (const EICDException&) {
  }
  try {
    ResetICD(link);
    MCChangeBaud(link, PortOf(link).BaudRate());
    MCInitICD(link, 500);
    WaitMs(kResyncPauseMs);
  } catch (const EICDException&) {
    // The operation that follows finds out whether the ICD answers.
  }
}

void MCStartTargetReload(TIcdLink& link, int32_t address) {
  Prefixed(texts::kMcStartTargetReload, [&] {
    IDevicePort& port = PortOf(link);
    SendExpect(port, kTargetStart, kStepMs);
    SendRead(port, kTargetStartStep2, kStepMs);
    SendRead(port, kEnterProgramming, kEnterProgrammingMs);
    SendExpect(port, kTargetStart, kStepMs);
    SendRead(port, Plus(kTargetAddress, address), kStepMs);
    MCPositions().nextProgramAddress = address;
  });
}

void MCFinishTargetReload(TIcdLink& link) {
  Prefixed(texts::kMcFinishTargetReload, [&] { SendExpect(PortOf(link), kTargetFinish, kStepMs); });
}

void MCWriteTargetProgram(TIcdLink& link, const memdata& block) {
  if (block.Data.empty())
    return;
  Prefixed(texts::kMcWriteProgram, [&] {
    if (block.Address != MCPositions().nextProgramAddress) {
      MCFinishTargetReload(link);
      MCStartTargetReload(link, block.Address);
    }
    IDevicePort& port = PortOf(link);
    for (size_t i = 0; i + 1 < block.Data.size(); i += 2) {
      const uint16_t word = WordAt(block.Data, i);
      MCSend(port, Plus(kTargetWord, word));
      MCExpect(port, word, kStepMs);
      ++MCPositions().nextProgramAddress;
    }
  });
}

void MCStartWriteData(TIcdLink& link, int32_t address) {
  Prefixed(texts::kMcStartDataWrite, [&] {
    MCPositions().nextDataAddress = address;
    IDevicePort& port = PortOf(link);
    SendRead(port, kEnterProgramming, kStepMs);
    SendExpect(port, kTargetDataStart, kStepMs);
    SendRead(port, Plus(kTargetAddress, address), kStepMs);
  });
}

void MCFinishWriteData(TIcdLink& link) {
  Prefixed(texts::kMcFinishDataWrite, [&] { SendExpect(PortOf(link), kTargetFinish, kStepMs); });
}

void MCWriteTargetData(TIcdLink& link, const memdata& block) {
  if (block.Data.empty())
    return;
  Prefixed(texts::kMcWriteData, [&] {
    if (block.Address != MCPositions().nextDataAddress) {
      MCFinishWriteData(link);
      MCStartWriteData(link, block.Address);
    }
    IDevicePort& port = PortOf(link);
    // Data EEPROM bytes travel as words; only the low byte of each is written.
    for (size_t i = 0; i + 1 < block.Data.size(); i += 2) {
      const uint8_t value = static_cast<uint8_t>(block.Data[i]);
      MCSend(port, Plus(kTargetWord, value));
      MCExpect(port, Plus(kDataReplyBase, value), kStepMs);
      ++MCPositions().nextDataAddress;
    }
  });
}

void MCStartWriteICD(TIcdLink& link, int32_t address) {
  Prefixed(texts::kMcStartIcdWrite, [&] {
    IDevicePort& port = PortOf(link);
    SendRead(port, Plus(kIcdAddress, address), kStepMs);
    SendExpect(port, kIcdWriteStep2, kStepMs);
    SendExpect(port, kIcdWriteStep3, kStepMs);
    MCPositions().nextIcdAddress = address;
  });
}

void MCFinishWriteICD(TIcdLink& link) {
  Prefixed(texts::kMcFinishIcdWrite, [&] { SendExpect(PortOf(link), kIcdWriteFinish, kStepMs); });
}

void MCWriteICD(TIcdLink& link, const memdata& block) {
  if (block.Data.empty())
    return;
  Prefixed(texts::kMcWriteIcd, [&] {
    if (block.Address != MCPositions().nextIcdAddress) {
      WaitMs(kRestartPauseMs);
      MCFinishWriteICD(link);
      WaitMs(kRestartPauseMs);
      MCStartWriteICD(link, block.Address);
      WaitMs(kRestartPauseMs);
    }
    IDevicePort& port = PortOf(link);
    for (size_t i = 0; i + 1 < block.Data.size(); i += 2) {
      const uint16_t word = WordAt(block.Data, i);
      SendExpect(port, word, kStepMs);
      ++MCPositions().nextIcdAddress;
    }
  });
}

}  // namespace tethra
