// Which of the two builds of the driver library this code is compiled into.
#pragma once

#ifndef TETHRA_USB
#error "TETHRA_USB must be defined: 0 for the serial build, 1 for the USB build"
#endif

namespace tethra {

// true in libtethrau (units on USB), false in libtethra (units on a COM port).
inline constexpr bool kUsbBuild = TETHRA_USB != 0;

// What DBG_NAME answers; the settings section of the library is named after it.
inline constexpr const char* kLibraryName = kUsbBuild ? "ICD-USB" : "ICD-Serial";

}  // namespace tethra
