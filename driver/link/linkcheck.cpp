#include "driver/link/linkcheck.h"

#include "driver/link/FerryU.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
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

void Recover(TIcdLink& link, uint32_t baud) {
  try {
    if (TLoaderBase* loader = SlotLoaderInUse(link)) {
      // The loader greets as it is reset; its firmware is started again, and the line goes back
      // to the rate it ran at.
      loader->Reset(true);
      loader->StartFirmware();
    } else {
      ResetICD(link);
      WaitForGreeting(link);
    }
    ChangeBaudRate(link, baud, 1000);
  } catch (const EICDVYXNewFirmwareNeedsReloading&) {
    link.IcdFirmwareText = texts::kUnknownNew;
  } catch (const EICDVYXFirmwareNeedsReloading&) {
    link.IcdFirmwareText = texts::kUnknown;
  }
}

}  // namespace

void CheckLink(TIcdLink& link) {
  if (!link.Port)
    throw EICDException(texts::kNoCommunication);
  IDevicePort& port = *link.Port;
  const uint32_t baud = port.BaudRate();
  try {
    if (TLoaderBase* loader = SlotLoaderInUse(link)) {
      if (!loader->Answers())
        throw Exception("");
    } else {
      Probe(port);
    }
  } catch (const EICDVYXDifferentCommand&) {
    // The unit answers, with a code this library does not know as a version.
    link.IcdFirmwareText = texts::kUnknown;
  } catch (...) {
    Recover(link, baud);
  }
}

}  // namespace tethra
