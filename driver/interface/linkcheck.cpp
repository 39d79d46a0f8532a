#include "driver/interface/linkcheck.h"

#include "driver/interface/icdexceptions.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr int kProbeAckTimeoutMs = 1000;
constexpr int kProbeReplyTimeoutMs = 750;

void Probe(IDevicePort& port) {
  VYXPacket request, reply;
  MakePacket(request, 0x10, "");
  SendPacket(port, request, kProbeAckTimeoutMs);
  ResponseCodeSet accepted;
  accepted.set(0x90).set(0xA1).set(0xA3);
  ExpectResponseIn(port, accepted, kProbeReplyTimeoutMs, reply);
}

void Recover(DriverSession& session, uint32_t baud) {
  try {
    ResetICD(session);
    WaitForGreeting(session);
    ChangeBaudRate(session, baud, 1000);
  } catch (const EICDVYXNewFirmwareNeedsReloading&) {
    session.IcdFirmwareText = "Unknownnew";
  } catch (const EICDVYXFirmwareNeedsReloading&) {
    session.IcdFirmwareText = "Unknown";
  }
}

}  // namespace

void CheckLink(DriverSession& session) {
  if (!session.Port)
    throw EICDException("No communication has been established");
  IDevicePort& port = *session.Port;
  const uint32_t baud = port.BaudRate();
  try {
    Probe(port);
  } catch (const EICDVYXDifferentCommand&) {
    // The unit answers, with a code this library does not know as a version.
    session.IcdFirmwareText = "Unknown";
  } catch (...) {
    Recover(session, baud);
  }
}

}  // namespace tethra
