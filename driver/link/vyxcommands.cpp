#include "driver/link/vyxcommands.h"

#include <algorithm>
#include <array>

#include "common/hextext.h"
#include "driver/link/FerryU.h"
#include "driver/link/accessmode.h"
#include "driver/link/baudcodes.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr int T = kBaseResponseTimeoutMs;
constexpr uint8_t kDone = 0x07;
// How often a request that may be repeated is sent again after a garbled exchange.
constexpr int kRepeatRounds = 3;

IDevicePort& PortOf(TIcdLink& link) {
  if (!link.Port)
    throw EICDException(texts::kNoCommunication);
  return *link.Port;
}

std::string Byte(uint8_t value) {
  return std::string(1, static_cast<char>(value));
}
std::string Address16(uint32_t address) {
  return Byte(address & 0xFF) + Byte((address >> 8) & 0xFF);
}
std::string Address24(uint32_t address) {
  return Address16(address) + Byte((address >> 16) & 0xFF);
}
uint8_t At(const std::string& bytes, size_t index) {
  return index < bytes.size() ? static_cast<uint8_t>(bytes[index]) : 0;
}
uint32_t Pc24(const std::string& status) {
  return At(status, 1) | (At(status, 2) << 8) | (At(status, 3) << 16);
}

// Runs a command; an ICD failure underneath gets the command's prefix and is raised again.
template <typename Body>
auto Prefixed(const char* prefix, Body body) -> decltype(body()) {
  try {
    return body();
  } catch (EICDException& error) {
    error.AddPrefix(prefix);
    throw;
  }
}

// Sends a request and returns the payload of the expected reply.
std::string Request(TIcdLink& link, uint8_t code, const std::string& payload, uint8_t replyCode,
                    int timeoutMs) {
  VYXPacket request, reply;
  MakePacket(request, code, payload);
  Exchange(PortOf(link), request, replyCode, timeoutMs, reply);
  uint8_t received = 0;
  std::string replyPayload;
  SplitPacket(reply, received, replyPayload);
  return replyPayload;
}

bool AnyReply(const std::string&) {
  return true;
}

// Sends a request that the unit and the chip take more than once with the same outcome: a read,
// the same block written again to the same address, an erase, a mode or supply setting. On a
// noisy line a request whose acknowledgement never came (its frame or the unit's NAK garbled), or
// whose reply does not fit it (fits false: a stale or damaged answer), is not final: the line is
// resynchronised and the very same request sent again, at most kRepeatRounds times, before the
// last failure stands. A unit that stayed silent twice in a row is not asked again (it is gone,
// not garbled). Whatever the exchange itself already retried (no reply, other codes, a refusal)
// and a failure of the port are final at once.
template <typename Fits>
std::string RepeatableRequest(TIcdLink& link, uint8_t code, const std::string& payload,
                              uint8_t replyCode, int timeoutMs, Fits fits) {
  bool silentBefore = false;
  for (int round = 0;; ++round) {
    const bool last = round == kRepeatRounds;
    try {
      std::string reply = Request(link, code, payload, replyCode, timeoutMs);
      if (fits(reply))
        return reply;
      if (last)
        throw EICDException(texts::kReturnedAddressWrong);
      silentBefore = false;
    } catch (const EICDVYXNoAck&) {
      const bool silent = ReceivedBytes().empty();
      if (last || (silent && silentBefore))
        throw;
      silentBefore = silent;
    }
    PortOf(link).SetDisturbed(true);
  }
}

std::string RepeatableRequest(TIcdLink& link, uint8_t code, const std::string& payload,
                              uint8_t replyCode, int timeoutMs) {
  return RepeatableRequest(link, code, payload, replyCode, timeoutMs, AnyReply);
}

void Send(TIcdLink& link, uint8_t code, const std::string& payload, int ackTimeoutMs) {
  VYXPacket request;
  MakePacket(request, code, payload);
  SendPacket(PortOf(link), request, ackTimeoutMs);
}

std::string Expect(TIcdLink& link, uint8_t code, int timeoutMs) {
  VYXPacket reply;
  ExpectResponse(PortOf(link), code, timeoutMs, reply);
  uint8_t received = 0;
  std::string payload;
  SplitPacket(reply, received, payload);
  return payload;
}

bool EchoesRequest(const std::string& reply, const std::string& requested, size_t dataCount) {
  return reply.compare(0, requested.size(), requested) == 0 &&
         reply.size() == requested.size() + dataCount;
}

void CheckEchoedAddress(const std::string& reply, const std::string& requested, size_t dataCount) {
  if (!EchoesRequest(reply, requested, dataCount))
    throw EICDException(texts::kReturnedAddressWrong);
}

// A target status reply (code 0xD0): state byte, then the 24-bit PC.
std::string TargetStatus(TIcdLink& link, uint8_t code) {
  return Request(link, code, "", 0xD0, T);
}

// A bootloader, or a slot loader's master, takes ICD ROM addresses in three bytes.
bool InBootloader(const TIcdLink& link) {
  return link.IcdBootloaderSeen || link.HawkBootloaderSeen || SlotLoaderInUse(link) != nullptr;
}

std::string FormatVersion(uint8_t major, uint8_t minor) {
  return UpperHex(major, 1) + "." + UpperHex(minor, 2);
}

}  // namespace

std::string ReportFirmwareVersion(TIcdLink& link) {
  return Prefixed(texts::kCannotGetFirmwareVersion, [&] {
    Send(link, 0x10, "", 1000);
    VYXPacket reply;
    ResponseCodeSet accepted;
    accepted.set(0x90).set(0xA1).set(0xA3);
    ExpectResponseIn(PortOf(link), accepted, 20000, reply);
    uint8_t code = 0;
    std::string payload;
    SplitPacket(reply, code, payload);
    link.FirmwareMajor = At(payload, 0);
    link.FirmwareMinor = At(payload, 1);
    link.FirmwareVersion = link.FirmwareMajor;
    return FormatVersion(link.FirmwareMajor, link.FirmwareMinor);
  });
}

void ChangeBaudRate(TIcdLink& link, uint32_t baud, int timeoutMs) {
  if (const TLoaderBase* loader = SlotLoaderInUse(link)) {
    // The loader takes another rate only once its firmware runs, and at most its own limit.
    if (link.ConnectionState == SlotLoader && !loader->FirmwareStarted())
      return;
    baud = std::min(baud, loader->MaxBaudRate());
  }
  const std::optional<uint8_t> code = BaudCodeFor(baud);
  if (!code)
    throw EICDInvalidBaudRate(texts::kInvalidBaudRate + std::to_string(baud));
  try {
    Prefixed(texts::kChangeBaudRateFailed,
             [&] { Request(link, 0x11, Byte(*code), 0x91, timeoutMs); });
  } catch (const EICDException&) {
    // A slot loader that refuses the rate keeps its line as it is.
    if (link.ConnectionState == SlotLoader)
      return;
    throw;
  }
  WaitMs(100);
  PortOf(link).SetBaudRate(baud);
  WaitMs(100);
}

void TestRS232Link(TIcdLink& link, int timeoutMs) {
  std::string pattern;
  for (int i = 0; i < 64; ++i)
    pattern += Byte(static_cast<uint8_t>(5 * i));
  std::string reply;
  try {
    reply = Request(link, 0x12, pattern, 0x92, timeoutMs);
  } catch (const EICDException& error) {
    throw EICDVYXRS232LinkFailed(texts::kRs232TestFailed + error.Message());
  }
  const char* reason = nullptr;
  if (reply.size() != 65) {
    reason = texts::kRs232WrongLength;
  } else if (reply[0] != 0) {
    reason = texts::kRs232BadData;
  } else if (reply.substr(1) != pattern) {
    reason = texts::kRs232Mismatch;
  }
  if (reason != nullptr)
    throw EICDVYXRS232LinkFailed(std::string(texts::kRs232Failed) + reason);
}

std::string SetSignalStates(TIcdLink& link, const std::string& directionsAndData) {
  return Prefixed(texts::kCannotSetSignals,
                  [&] { return Request(link, 0x14, directionsAndData.substr(0, 6), 0x95, T); });
}

std::string ReportSignalStates(TIcdLink& link) {
  return Prefixed(texts::kCannotReportSignals,
                  [&] { return RepeatableRequest(link, 0x15, "", 0x95, 2 * T); });
}

void WriteICDDataEEPROM(TIcdLink& link, const memdata& block) {
  Request(link, 0x17, Byte(block.Address & 0xFF) + block.Data, kDone, 300);
}

memdata ReadICDDataEEPROM(TIcdLink& link, uint8_t address, uint8_t count) {
  const std::string reply = RepeatableRequest(link, 0x18, Byte(address) + Byte(count), 0xE3, 300);
  return memdata{.Address = At(reply, 0), .Data = reply.size() > 1 ? reply.substr(1) : ""};
}

FamilySet GetSupportedTargetFamily(TIcdLink& link) {
  if (TLoaderBase* loader = SlotLoaderInUse(link))
    return FamiliesFromIcdAnswer(loader->Family());
  const uint8_t answer = Prefixed(texts::kCannotGetTargetFamily, [&] {
    return At(RepeatableRequest(link, 0x1A, "", 0xE5, T), 0);
  });
  return FamiliesFromIcdAnswer(answer);
}

uint8_t GetMaxPacketSize(TIcdLink& link) {
  try {
    return At(Request(link, 0x1B, "", 0xE7, T), 0);
  } catch (const EICDException&) {
    return 0;  // firmware that does not know the command
  }
}

void StartFirmwareReload(TIcdLink& link, int timeoutMs) {
  if (link.ConnectionState != FirmwareReloadNeeded && link.ConnectionState != BootloaderWaiting) {
    ChangeBaudRate(link, 19200, 1000);
  }
  Prefixed(texts::kCannotStartReload, [&] { Request(link, 0x31, "", 0xB1, timeoutMs); });
}

void WriteICDROM(TIcdLink& link, const memdata& block) {
  const uint32_t address = static_cast<uint32_t>(block.Address);
  std::string payload = InBootloader(link) ? Address24(address) : Address16(address);
  payload += block.Data.substr(0, block.Data.size() & ~size_t{1});
  Prefixed(texts::kCannotWriteIcdRom, [&] { Request(link, 0x32, payload, kDone, 4 * T); });
}

void FinishFirmwareReload(TIcdLink& link) {
  Prefixed(texts::kCannotFinishReload, [&] { Send(link, 0x33, "", 1000); });
  try {
    Expect(link, kDone, T);
  } catch (const EICDException&) {
    // The unit restarts into its new firmware and may not confirm.
  }
}

memdata ReadICDROM(TIcdLink& link, uint32_t address, uint8_t count) {
  const std::string reply = Request(link, 0x34, Address24(address) + Byte(count), 0x38, 300);
  return memdata{
      .Address = static_cast<int32_t>(At(reply, 0) | (At(reply, 1) << 8) | (At(reply, 2) << 16)),
      .Data = reply.size() > 3 ? reply.substr(3) : ""};
}

void EraseICDROM(TIcdLink& link, uint32_t address, uint8_t blocks) {
  Request(link, 0x3A, Address24(address) + Byte(blocks), kDone, 4000);
}

void StartFirmware(TIcdLink& link) {
  const uint8_t expected = link.HawkBootloaderSeen ? 0xA1 : 0x90;
  Prefixed(texts::kCannotStartFirmware, [&] { Request(link, 0xB0, "", expected, 3000); });
}

void ProgrammingVoltageOn(TIcdLink& link, bool threeVolt) {
  RepeatableRequest(link, 0x40, Byte(threeVolt ? 1 : 0), kDone, 1000);
}

void ProgrammingVoltageOff(TIcdLink& link) {
  if (TLoaderBase* loader = SlotLoaderInUse(link)) {
    loader->VppOff();
    return;
  }
  RepeatableRequest(link, 0x47, "", kDone, 1000);
}

void SetTargetROMAccess(TIcdLink& link, IcdAlgorithm code) {
  const std::string mode = Byte(static_cast<uint8_t>(AccessModeFor(code)));
  try {
    RepeatableRequest(link, 0x41, mode, kDone, 2000);
  } catch (const EICDException&) {
    Prefixed(texts::kSetRomAccessFailed, [&] { RepeatableRequest(link, 0x41, mode, kDone, 2000); });
  }
}

void WriteTargetROM(TIcdLink& link, const memdata& block, int timeoutMs) {
  const std::string payload = Address24(static_cast<uint32_t>(block.Address)) + block.Data;
  Prefixed(texts::kWriteRomFailed,
           [&] { RepeatableRequest(link, 0x42, payload, kDone, timeoutMs); });
}

void EraseTarget(TIcdLink& link, uint8_t eraseType) {
  const std::string payload = eraseType <= 2 ? Byte(eraseType) : std::string();
  Prefixed(texts::kEraseTargetFailed, [&] { RepeatableRequest(link, 0x43, payload, kDone, 2000); });
}

memdata ReadTargetROM(TIcdLink& link, uint32_t address, uint8_t count) {
  if (TLoaderBase* loader = SlotLoaderInUse(link))
    return loader->LoaderReadROM(address, count);
  return Prefixed(texts::kReadRomFailed, [&] {
    const std::string requested = Address24(address);
    const std::string reply =
        RepeatableRequest(link, 0x44, requested + Byte(count), 0xC4, 1000,
                          [&](const std::string& r) { return EchoesRequest(r, requested, count); });
    return memdata{.Address = static_cast<int32_t>(address), .Data = reply.substr(3)};
  });
}

void WriteTargetDataEEPROM(TIcdLink& link, const memdata& block) {
  const std::string payload = Address16(static_cast<uint32_t>(block.Address)) + block.Data;
  Prefixed(texts::kWriteEepromFailed, [&] { RepeatableRequest(link, 0x45, payload, kDone, 2000); });
}

memdata ReadTargetDataEEPROM(TIcdLink& link, uint16_t address, uint8_t count) {
  return Prefixed(texts::kReadEepromFailed, [&] {
    const std::string requested = Address16(address);
    const std::string reply =
        RepeatableRequest(link, 0x46, requested + Byte(count), 0xE2, 2000,
                          [&](const std::string& r) { return r.compare(0, 2, requested) == 0; });
    return memdata{.Address = address, .Data = reply.substr(2)};
  });
}

void HoldReset(TIcdLink& link) {
  if (At(TargetStatus(link, 0x50), 0) != 0) {
    throw EICDException(texts::kResetNotHeld);
  }
}

void ReleaseReset(TIcdLink& link) {
  if (At(TargetStatus(link, 0x51), 0) != 1) {
    throw EICDException(texts::kResetNotReleased);
  }
}

void ResetIntoDebugger(TIcdLink& link, uint8_t parameter) {
  Send(link, 0x52, Byte(parameter), 1000);
  WaitMs(500);
  const std::string status = Expect(link, 0xD0, 2 * T);
  if (At(status, 0) != 0)
    throw EICDDebugNotHalted(texts::kNotHaltedAfterReset);
  const std::string pc = status.substr(std::min<size_t>(1, status.size()));
  if (pc.size() != 3 || pc[1] != 0 || pc[2] != 0 || static_cast<uint8_t>(pc[0]) > 2) {
    throw EICDDebugNotReset(texts::kTargetNotReset);
  }
}

uint32_t HaltTarget(TIcdLink& link) {
  const std::string status = TargetStatus(link, 0x53);
  if (At(status, 0) != 0)
    throw EICDDebugNotHalted(texts::kTargetNotHalted);
  return Pc24(status);
}

void ContinueTarget(TIcdLink& link, uint32_t pc, bool userStream) {
  Send(link, 0x54, Address24(pc) + Byte(userStream ? 1 : 0), 1000);
}

uint32_t SingleStep(TIcdLink& link) {
  return Pc24(TargetStatus(link, 0x55));
}

uint32_t CheckDebugger(TIcdLink& link) {
  return Pc24(TargetStatus(link, 0x56));
}

memdata DebugReadRAM8(TIcdLink& link, uint16_t address, uint8_t count) {
  const std::string reply = Request(link, 0x60, Address16(address) + Byte(count), 0xE0, 50000);
  return memdata{.Address = address, .Data = reply.size() > 2 ? reply.substr(2) : ""};
}

void DebugWriteRAM(TIcdLink& link, const memdata& block) {
  Request(link, 0x61, Address16(static_cast<uint32_t>(block.Address)) + block.Data, kDone, T);
}

memdata DebugReadDataEEPROM(TIcdLink& link, uint16_t address, uint8_t count) {
  const std::string reply = Request(link, 0x62, Address16(address) + Byte(count), 0xE2, 3 * T);
  return memdata{.Address = address, .Data = reply.size() > 2 ? reply.substr(2) : ""};
}

void DebugWriteDataEEPROM(TIcdLink& link, const memdata& block) {
  const std::string payload = Address16(static_cast<uint32_t>(block.Address)) + block.Data;
  Request(link, 0x63, payload, kDone, 5000 + 10 * static_cast<int>(payload.size()));
}

void DebugWriteROM(TIcdLink& link, const memdata& block) {
  const std::string payload = Address24(static_cast<uint32_t>(block.Address)) + block.Data;
  Prefixed(texts::kWriteRomFailed, [&] { Request(link, 0x64, payload, kDone, 5000); });
}

memdata DebugReadROM(TIcdLink& link, uint32_t address, uint8_t count) {
  return Prefixed(texts::kReadRomFailed, [&] {
    const std::string requested = Address24(address);
    const std::string reply = Request(link, 0x65, requested + Byte(count), 0xC4, 5000);
    CheckEchoedAddress(reply, requested, count);
    return memdata{.Address = static_cast<int32_t>(address), .Data = reply.substr(3)};
  });
}

uint16_t DebugReadTargetSpeed(TIcdLink& link) {
  return Prefixed(texts::kTargetSpeedFailed, [&] {
    const std::string reply = Request(link, 0x66, "", 0x97, T);
    return static_cast<uint16_t>(At(reply, 0) | (At(reply, 1) << 8));
  });
}

memdata DebugReadStack(TIcdLink& link, uint16_t address, uint8_t count) {
  return Prefixed(texts::kReadRomFailed, [&] {
    const std::string requested = Address16(address) + Byte(count);
    const std::string reply = Request(link, 0x67, requested, 0xE6, 2000);
    CheckEchoedAddress(reply, requested, count);
    return memdata{.Address = address, .Data = reply.substr(3)};
  });
}

void DebugWriteStack(TIcdLink& link, const memdata& block) {
  const std::string payload = Address16(static_cast<uint32_t>(block.Address)) + block.Data;
  Prefixed(texts::kWriteRomFailed, [&] { Request(link, 0x68, payload, kDone, T); });
}

memdata DebugReadRAM16(TIcdLink& link, uint16_t address, uint8_t count) {
  const uint8_t even = static_cast<uint8_t>(count + (count & 1));
  const std::string reply = Request(link, 0x69, Address16(address) + Byte(even), 0xE0, 50000);
  return memdata{.Address = address, .Data = reply.size() > 2 ? reply.substr(2) : ""};
}

void ToggleClkData(TIcdLink& link) {
  Prefixed(texts::kToggleClkdataFailed, [&] { Request(link, 0x1C, "", kDone, 200); });
}

void SetHawkPinoutAndVdd(TIcdLink& link, uint8_t pinout, uint8_t vddLow, uint8_t vddHigh) {
  Prefixed(texts::kSetPinoutFailed,
           [&] { Request(link, 0x20, Byte(pinout) + Byte(vddLow) + Byte(vddHigh), kDone, 20000); });
}

void HawkDeactivate(TIcdLink& link, uint8_t status) {
  Prefixed(texts::kDeactivateSocketFailed, [&] { Request(link, 0x21, Byte(status), kDone, 2000); });
}

void SetHawkVpp(TIcdLink& link, uint8_t selection) {
  Prefixed(texts::kSelectVppFailed, [&] { Request(link, 0x22, Byte(selection), kDone, 2000); });
}

void HawkSetStatus(TIcdLink& link, uint8_t status) {
  Prefixed(texts::kSetLedFailed, [&] { Request(link, 0x23, Byte(status), kDone, 2000); });
}

uint16_t HawkReadTargetVdd(TIcdLink& link, uint8_t source) {
  return Prefixed(texts::kReadVddFailed, [&] {
    const std::string reply = Request(link, 0x24, Byte(source), 0xA2, 200);
    return static_cast<uint16_t>(At(reply, 0) | (At(reply, 1) << 8));
  });
}

void HawkButtonControl(TIcdLink& link, bool enabled) {
  Prefixed(texts::kSetLedFailed, [&] { Request(link, 0x25, Byte(enabled ? 1 : 0), kDone, 2000); });
}

void ConfigurePinout(TIcdLink& link) {
  Prefixed(texts::kConfigurePinoutFailed, [&] { Request(link, 0x26, "", kDone, 200); });
}

uint8_t PollHawkButton(TIcdLink& link) {
  VYXPacket packet;
  if (!ReceivePacket(PortOf(link), packet, 3))
    return 0;
  uint8_t code = 0;
  std::string payload;
  SplitPacket(packet, code, payload);
  if (code != kButtonReportCode)
    return 0;
  return static_cast<uint8_t>(1 - At(payload, 0));  // status 0 means pressed
}

}  // namespace tethra
