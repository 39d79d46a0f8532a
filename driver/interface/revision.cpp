#include "driver/interface/revision.h"

#include "driver/interface/guardedop.h"
#include "driver/link/buildkind.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr uint8_t kRevisionAddress = 0;
constexpr uint8_t kNoRevision = 255;
constexpr int kBaudRestoreMs = 500;

// After a reset the ICD runs at its reset rate; the USB build brings it back to the rate the
// session had.
void RestoreRate(TIcdLink& link, uint32_t baud) {
  if (kUsbBuild)
    ChangeBaudRate(link, baud, kBaudRestoreMs);
}

uint8_t FirstByte(const memdata& data) {
  return data.Data.empty() ? kNoRevision : uint8_t(data.Data[0]);
}

uint8_t ReadStoredRevision(TIcdLink& link) {
  const uint32_t baud = link.Port->BaudRate();
  try {
    CheckLink(link);
  } catch (const Exception&) {
    ResetICD(link);
    WaitForGreeting(link);
    const uint8_t revision = FirstByte(ReadICDDataEEPROM(link, kRevisionAddress, 1));
    RestoreRate(link, baud);
    return revision;
  }
  try {
    return FirstByte(ReadICDDataEEPROM(link, kRevisionAddress, 1));
  } catch (const Exception&) {
    return kNoRevision;  // nothing was read
  }
}

void WriteStoredRevision(TIcdLink& link, uint8_t revision) {
  const memdata block{kRevisionAddress, std::string(1, char(revision)), 0};
  const uint32_t baud = link.Port->BaudRate();
  try {
    WriteICDDataEEPROM(link, block);
  } catch (const Exception&) {
    ResetICD(link);
    WaitForGreeting(link);
    WriteICDDataEEPROM(link, block);
    RestoreRate(link, baud);
  }
}

void Store(uint8_t* target, uint8_t value) {
  if (target != nullptr)
    *target = value;
}

}  // namespace

bool ReadRevision(DriverSession& session, uint8_t* revision, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_READ_REVISION",
                                   .prefix = texts::kCouldNotReadRevision};
  return RunGuarded(session, operation, msg, [&] {
    TIcdLink& link = session.Link;
    switch (link.ConnectionState) {
      case VendorFirmware:
      case FirmwareReloadNeeded:
      case BootloaderWaiting:
        Store(revision, link.IcdBootloaderSeen ? link.HardwareRevision : ReadStoredRevision(link));
        return true;
      case Hawk:
      case SlotLoader:
        if (link.HawkBootloaderSeen)
          Store(revision, link.HardwareRevision);
        return true;
      default:
        msg.Write(texts::kUnsupportedKind);
        return false;
    }
  });
}

bool WriteRevision(DriverSession& session, uint8_t revision, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_WRITE_REVISION",
                                   .prefix = texts::kCouldNotWriteRevision};
  return RunGuarded(session, operation, msg, [&] {
    TIcdLink& link = session.Link;
    if (link.ConnectionState != VendorFirmware) {
      msg.Write(texts::kUnsupportedKind);
      return false;
    }
    if (!link.IcdBootloaderSeen && !link.HawkBootloaderSeen)
      WriteStoredRevision(link, revision);
    return true;
  });
}

}  // namespace tethra
