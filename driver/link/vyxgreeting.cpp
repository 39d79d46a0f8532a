#include "driver/link/vyxgreeting.h"

#include <exception>

#include "driver/interface/icdexceptions.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr int kGreetingTimeoutMs = 4000;
constexpr int kBootloaderGreetingTimeoutMs = 1000;
constexpr uint8_t kStartFirmwareCode = 0xB0;
constexpr const char* kNeedsReloadText = "The VYX firmware needs reloading";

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
uint8_t StartFromBootloader(DriverSession& session, bool& seenFlag, int replyTimeoutMs,
                            uint8_t expected) {
  IDevicePort& port = *session.Port;
  VYXPacket start;
  MakePacket(start, kStartFirmwareCode, "");
  try {
    SendPacket(port, start, 1000);
  } catch (const EICDVYXNoAck&) {
    seenFlag = true;
    throw EICDVYXNewFirmwareNeedsReloading(kNeedsReloadText);
  }
  VYXPacket reply;
  const bool received = ReceivePacket(port, reply, replyTimeoutMs);
  seenFlag = true;
  std::string payload;
  if (received && CodeOf(reply, payload) == expected)
    return expected;
  throw EICDVYXNewFirmwareNeedsReloading(kNeedsReloadText);
}

uint8_t WaitForBootloader(DriverSession& session, uint8_t expected, const char* bad,
                          const char* none) {
  IDevicePort& port = *session.Port;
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

uint8_t WaitForGreeting(DriverSession& session) {
  if (!session.Port)
    throw EICDException("No communication has been established");
  IDevicePort& port = *session.Port;
  VYXPacket packet;
  if (!ReceivePacket(port, packet, kGreetingTimeoutMs)) {
    RaiseNoGreeting(port, packet, "Bad response from the device.", "No response from the device.");
  }
  std::string payload;
  const uint8_t code = CodeOf(packet, payload);
  switch (code) {
    case kGreetingHawkBootloader:
      session.HardwareRevision = payload.size() > 2 ? static_cast<uint8_t>(payload[2]) : 0;
      return StartFromBootloader(session, session.HawkBootloaderSeen, 50000, kGreetingHawkFirmware);
    case kGreetingIcdBootloader:
      session.HardwareRevision = payload.size() > 2 ? static_cast<uint8_t>(payload[2]) : 0;
      return StartFromBootloader(session, session.IcdBootloaderSeen, 7000, kGreetingFirmware);
    case kGreetingFirmware:
      return code;
    case kGreetingNeedsReload:
      throw EICDVYXFirmwareNeedsReloading(kNeedsReloadText);
    case kGreetingLoader:
      session.ConnectionState = SlotLoader;
      // This build has no loader that could take the unit over.
      session.IcdBootloaderSeen = true;
      throw EICDVYXNewFirmwareNeedsReloading(kNeedsReloadText);
    default:
      throw EICDVYXBadRsp("Bad response from the ICD.");
  }
}

uint8_t WaitForICDBootloader(DriverSession& session) {
  return WaitForBootloader(session, kGreetingIcdBootloader, "Bad response from the ICD.",
                           "No response from the ICD.");
}

uint8_t WaitForHawkBootloader(DriverSession& session) {
  return WaitForBootloader(session, kGreetingHawkBootloader, "Bad response from the Hawk.",
                           "No response from the Hawk.");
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
