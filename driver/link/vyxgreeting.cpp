#include "driver/link/vyxgreeting.h"

#include <exception>

#include "driver/link/FerryU.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr int kGreetingTimeoutMs = 4000;
constexpr int kBootloaderGreetingTimeoutMs = 1000;
constexpr uint8_t kStartFirmwareCode = 0xB0;

uint8_t CodeOf(const VYXPacket& packet, std::string& payload) {
  uint8_t code = 0;
  SplitPacket(packet, code, payload);
  return code;
}

// Nothing usable arrived: garbage is a bad response, silence no response.
[[noreturn]] void RaiseNoGreeting(IDevicePort& port, const VYXPacket& packet, const char* bad,
                                  const char* none) {
  if (!packet.data.empty())
    throw EICDVYXBadRsp(bad);
  RaiseNoResponse(port, none);
}

// A bootloader greeted: tell it to start the firmware and wait for the firmware's own greeting.
uint8_t StartFromBootloader(TIcdLink& link, bool& seenFlag, int replyTimeoutMs, uint8_t expected) {
  IDevicePort& port = *link.Port;
  VYXPacket start;
  MakePacket(start, kStartFirmwareCode, "");
  try {
    SendPacket(port, start, 1000);
  } catch (const EICDVYXNoAck&) {
    seenFlag = true;
    throw EICDVYXNewFirmwareNeedsReloading(texts::kNeedsReloadText);
  }
  VYXPacket reply;
  const bool received = ReceivePacket(port, reply, replyTimeoutMs);
  seenFlag = true;
  std::string payload;
  if (received && CodeOf(reply, payload) == expected)
    return expected;
  throw EICDVYXNewFirmwareNeedsReloading(texts::kNeedsReloadText);
}

uint8_t WaitForBootloader(TIcdLink& link, uint8_t expected, const char* bad, const char* none) {
  IDevicePort& port = *link.Port;
  VYXPacket packet;
  if (!ReceivePacket(port, packet, kBootloaderGreetingTimeoutMs)) {
    RaiseNoGreeting(port, packet, bad, none);
  }
  std::string payload;
  if (CodeOf(packet, payload) != expected)
    throw EICDVYXBadRsp(bad);
  return expected;
}

}  // namespace

uint8_t WaitForGreeting(TIcdLink& link) {
  if (!link.Port)
    throw EICDException(texts::kNoCommunication);
  IDevicePort& port = *link.Port;
  VYXPacket packet;
  if (!ReceivePacket(port, packet, kGreetingTimeoutMs)) {
    RaiseNoGreeting(port, packet, texts::kDeviceGreetingBad, texts::kDeviceGreetingMissing);
  }
  std::string payload;
  const uint8_t code = CodeOf(packet, payload);
  switch (code) {
    case kGreetingHawkBootloader:
      link.HardwareRevision = payload.size() > 2 ? static_cast<uint8_t>(payload[2]) : 0;
      return StartFromBootloader(link, link.HawkBootloaderSeen, 50000, kGreetingHawkFirmware);
    case kGreetingIcdBootloader:
      link.HardwareRevision = payload.size() > 2 ? static_cast<uint8_t>(payload[2]) : 0;
      return StartFromBootloader(link, link.IcdBootloaderSeen, 7000, kGreetingFirmware);
    case kGreetingFirmware:
      return code;
    case kGreetingNeedsReload:
      throw EICDVYXFirmwareNeedsReloading(texts::kNeedsReloadText);
    case kGreetingLoader:
      link.ConnectionState = SlotLoader;
      // The loader takes the unit over; the serial build has none, and a loader that cannot
      // take the greeting leaves a unit whose firmware must be reloaded.
      try {
        AttachSlotLoader(link, SlotLoader)
            .AcceptGreeting(std::string(1, static_cast<char>(code)) + payload +
                            std::string(1, static_cast<char>(packet.checksum)));
      } catch (const std::exception&) {
        link.IcdBootloaderSeen = true;
        throw EICDVYXNewFirmwareNeedsReloading(texts::kNeedsReloadText);
      }
      return code;
    default:
      throw EICDVYXBadRsp(texts::kIcdGreetingBad);
  }
}

uint8_t WaitForICDBootloader(TIcdLink& link) {
  return WaitForBootloader(link, kGreetingIcdBootloader, texts::kIcdGreetingBad,
                           texts::kIcdGreetingMissing);
}

uint8_t WaitForHawkBootloader(TIcdLink& link) {
  return WaitForBootloader(link, kGreetingHawkBootloader, texts::kHawkGreetingBad,
                           texts::kHawkGreetingMissing);
}

uint8_t ConnectionStateForGreeting(uint8_t code) {
  switch (code) {
    case kGreetingHawkFirmware:
      return Hawk;
    case kGreetingLoader:
      return SlotLoader;
    case kGreetingFirmware:
      return VendorFirmware;
    default:
      return BadResponse;
  }
}

uint8_t ConnectionStateForGreetingFailure() {
  try {
    throw;
  } catch (const EICDVYXNoRsp&) {
    return NoResponse;
  } catch (const EICDVYXBadRsp&) {
    return BadResponse;
  } catch (const EICDVYXNewFirmwareNeedsReloading&) {
    return BootloaderWaiting;
  } catch (const EICDVYXFirmwareNeedsReloading&) {
    return FirmwareReloadNeeded;
  }
}

}  // namespace tethra
