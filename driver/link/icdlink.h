// The link record: what the link and the target operations need to know about the one ICD the
// library talks to. The session owns it; everything below the exported interface takes this record
// instead of the session, so the lower layers never see the host's settings, callbacks or lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/link/deviceport.h"
#include "driver/link/texts.h"

namespace tethra {

class TLoaderBase;

// What the last identification of the ICD found. The numbers are fixed: operations test them.
enum ConnectionState : uint8_t {
  NoResponse = 0,
  VendorFirmware = 1,
  FirmwareReloadNeeded = 2,
  BadResponse = 3,
  Hawk = 4,
  BootloaderWaiting = 5,
  SlotLoader = 6,
  GangLoader = 7,
};

bool IsDebugCapableKind(uint8_t state);
bool IsHawkKind(uint8_t state);
bool IsHawkOrSlotKind(uint8_t state);

struct TIcdLink {
  std::unique_ptr<IDevicePort> Port;
  uint8_t ConnectionState = NoResponse;
  uint8_t HardwareRevision = 0;
  // What the firmware reported about itself, as DBG_GET_ICD_INFO shows it.
  std::string IcdFirmwareText = texts::kUnknown;
  // The version the firmware last reported, and its major number as the comparable version.
  uint8_t FirmwareMajor = 0;
  uint8_t FirmwareMinor = 0;
  double FirmwareVersion = 0.0;
  // Which bootloader greeted since the last reset: its revision byte replaces the ICD's own.
  bool IcdBootloaderSeen = false;
  bool HawkBootloaderSeen = false;
  // The slot loader that took the unit over (driver/link/FerryU.h); it works through Port and
  // goes with it (DropPort).
  std::shared_ptr<TLoaderBase> SlotLoader;
  // A slot loader made now runs in its maximum-compatibility mode (the host did not declare
  // which software it supports).
  bool LoaderCompatibility = false;

  // Frees the device port and the slot loader that works through it.
  void DropPort();
};

// The slot loader counts while the unit is one (states 6 and 7), and in states 2 and 5 when it
// was made before (its slaves or its firmware are being reloaded).
TLoaderBase* SlotLoaderInUse(const TIcdLink& link);

}  // namespace tethra
