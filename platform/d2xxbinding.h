// The run-time binding of FTDI's D2XX library (libftd2xx.so, or the library named by
// $TETHRA_D2XX_LIBRARY): its entry points looked up by name, the library version and which
// program-data layout it takes, and the last error a D2XX call reported. Nothing here raises: a
// missing library leaves the binding unloaded, and the link that needs it says so in its own terms.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d2xxabi.h"

namespace tethra {

namespace d2xx {

// The bound entry points, one member per entry of TETHRA_D2XX_ENTRY_POINTS.
struct TD2XXFunctions {
#define TETHRA_D2XX_DECLARE_ENTRY(member, symbol, need, Function) \
  EntryPoint<Function> member = nullptr;
  TETHRA_D2XX_ENTRY_POINTS(TETHRA_D2XX_DECLARE_ENTRY)
#undef TETHRA_D2XX_DECLARE_ENTRY
};

}  // namespace d2xx

// Chooses the backend and binds every entry point: the library $TETHRA_D2XX_LIBRARY names when
// it is set (nothing else then), else FTDI's libftd2xx.so when it is installed, else the kernel's
// FTDI driver (platform/ftdikernel). $TETHRA_D2XX_LIBRARY=ftdi_sio names the kernel's driver, for
// a machine that has FTDI's library but should not use it. True when all but the optional entry
// points were found. Runs once when the driver library is loaded; a second call while loaded does
// nothing.
bool LoadD2XX();
inline constexpr const char* kKernelBackendName = "ftdi_sio";
bool D2XXLoaded();
// Which backend was bound: "library PATH" or "kernel driver ftdi_sio (ROOT/ttyUSB*)"; empty while
// nothing is bound.
std::string D2XXBackendText();
bool D2XXKernelBackend();
// Releases the library (when the driver library is unloaded).
void UnloadD2XX();
// The bound entry points; only valid while D2XXLoaded().
const d2xx::TD2XXFunctions& D2XX();

// The library's version (0x00MMmmbb), 0 without FT_GetLibraryVersion. Asked again until a
// non-zero version is known, then kept.
uint32_t D2XXLibraryVersion();
// Libraries before 3.0.0 take the program data without the signature and version words.
inline constexpr uint32_t kFirstSignatureLayoutVersion = 0x30000;
bool IsOldD2XXLibrary(uint32_t version);
// The version as "major.minor.build" ("3.01.15" style: minor and build in two hex digits).
std::string D2XXVersionText(uint32_t version);

// The error reporter: the last non-zero status and its text ("Device Not Found." ...). One per
// process, as the driver keeps one D2XX library for all its units.
void ReportD2XXError(const std::string& operationText, d2xx::FT_STATUS status);
d2xx::FT_STATUS LastD2XXErrorCode();
const std::string& LastD2XXErrorText();
// The operation text given with the last error ("Unable to open", ...).
const std::string& LastD2XXErrorOperation();
std::string D2XXStatusText(d2xx::FT_STATUS status);
// What the backend knows about its call that is failing (which device, the system's error): the
// next reported error's text carries it in brackets after the status text. Each call of the
// kernel backend sets it, empty when it has nothing to add.
void SetD2XXErrorDetail(const std::string& detail);
// Checks one call's status: true for FT_OK; anything else is reported with the text.
bool D2XXCallOk(d2xx::FT_STATUS status, const std::string& operationText);

}  // namespace tethra
