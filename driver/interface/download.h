// The download workers: the vendor firmware's download of a HEX or COFF file into the detected
// target, and the download through an ICD that still runs the Microchip firmware.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

// exportName is registered as the lock holder: the export that runs the download. debugDownload
// (may be null) asks for a download for debugging; the flow may clear or set it. eraseFlag is
// false only for DBG_DOWNLOAD_TO_TARGET1 without erase.
bool DownloadToTarget(DriverSession& session, const char* exportName, const std::string& fileName,
                      uint8_t* debugDownload, const TProgress& progress, const MsgRef& msg,
                      bool eraseFlag);

}  // namespace tethra
