// Replacing the ICD's own firmware from a HEX file, in every connection state: through the unit's
// bootloader, through its running firmware's loader, through the loader a slot loader's master
// restarts into, or, for an ICD that still runs the Microchip firmware, first the vendor
// bootloader image and then the file. Also the start of the bootloader on the host's request.
#pragma once

#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

inline constexpr const char* kBootloaderImageName = "booload.hex";

// The vendor bootloader image next to the host program.
std::string BootloaderImagePath();

// Updates the ICD's firmware from the file (one stage: an ICD running the Microchip firmware gets
// the file through that firmware). False with the reason in message. A slot loader whose new
// master firmware runs but finds a slave without firmware has been updated: true, no message.
bool UpdateFirmware(DriverSession& session, const std::string& path, const TProgress& progress,
                    std::string& message);

// DBG_UPDATE_FIRMWARE: the command lock, the link guard and, for an ICD running the Microchip
// firmware, the two stages.
bool UpdateFirmwareExport(DriverSession& session, const std::string& fileName,
                          const TProgress& progress, const MsgRef& msg);

// DBG_UPDATE_SLAVE_FW: the lock under its own name, the link guard, then the slot loader's slaves
// of mask get the file (an ICD that answers nothing first gets the ICD firmware update instead).
bool UpdateSlaveFirmwareExport(DriverSession& session, const std::string& fileName, uint8_t mask,
                               const TProgress& progress, const MsgRef& msg);

// DBG_START_BOOTLOADER: tells the running vendor firmware to prepare for a reload.
bool StartBootloader(DriverSession& session, const MsgRef& msg);

}  // namespace tethra
