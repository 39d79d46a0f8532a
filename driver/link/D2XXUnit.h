// The run-time binding of FTDI's D2XX library (libftd2xx.so, or the library named by
// $TETHRA_D2XX_LIBRARY): its entry points looked up by name, the last-error reporter, the library
// version and the EEPROM read with the program-data layout the library expects.
//
// The D2XX types below follow FTDI's published programmer's guide for the 64-bit Linux library
// (DWORD and ULONG are 32 bits there, handles and string pointers 64).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tethra {

namespace d2xx {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;

enum Status : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
};

// FT_OpenEx and FT_ListDevices flags.
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;
inline constexpr DWORD FT_LIST_ALL = 0x20000000;

inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;

// FT_SetEventNotification: the library signals the handle's condition when bytes arrive.
inline constexpr DWORD FT_EVENT_RXCHAR = 1;
struct EVENT_HANDLE {
  pthread_cond_t eCondVar;
  pthread_mutex_t eMutex;
  int iVar;
};

// FT_GetModemStatus bits (low byte).
inline constexpr ULONG FT_MODEM_CTS = 0x10;
inline constexpr ULONG FT_MODEM_DSR = 0x20;

// FT_SetDataCharacteristics and FT_SetFlowControl values.
inline constexpr UCHAR FT_BITS_8 = 8;
inline constexpr UCHAR FT_STOP_BITS_1 = 0;
inline constexpr UCHAR FT_STOP_BITS_2 = 2;
inline constexpr UCHAR FT_PARITY_NONE = 0;
inline constexpr USHORT FT_FLOW_NONE = 0x0000;
inline constexpr USHORT FT_FLOW_RTS_CTS = 0x0100;
inline constexpr USHORT FT_FLOW_DTR_DSR = 0x0200;
inline constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;

// The EEPROM fields FT_EE_Read fills, as current libraries take them: two signature words
// (0 and 0xFFFFFFFF) and a structure version in front (version 2 adds the FT232R fields).
struct FtProgramData {
  DWORD Signature1;
  DWORD Signature2;
  DWORD Version;
  WORD VendorId;
  WORD ProductId;
  char* Manufacturer;
  char* ManufacturerId;
  char* Description;
  char* SerialNumber;
  WORD MaxPower;
  WORD PnP;
  WORD SelfPowered;
  WORD RemoteWakeup;
  // FT232B
  UCHAR Rev4;
  UCHAR IsoIn;
  UCHAR IsoOut;
  UCHAR PullDownEnable;
  UCHAR SerNumEnable;
  UCHAR USBVersionEnable;
  WORD USBVersion;
  // FT2232C (version 1)
  UCHAR Rev5;
  UCHAR IsoInA;
  UCHAR IsoInB;
  UCHAR IsoOutA;
  UCHAR IsoOutB;
  UCHAR PullDownEnable5;
  UCHAR SerNumEnable5;
  UCHAR USBVersionEnable5;
  WORD USBVersion5;
  UCHAR AIsHighCurrent;
  UCHAR BIsHighCurrent;
  UCHAR IFAIsFifo;
  UCHAR IFAIsFifoTar;
  UCHAR IFAIsFastSer;
  UCHAR AIsVCP;
  UCHAR IFBIsFifo;
  UCHAR IFBIsFifoTar;
  UCHAR IFBIsFastSer;
  UCHAR BIsVCP;
  // FT232R (version 2)
  UCHAR UseExtOsc;
  UCHAR HighDriveIOs;
  UCHAR EndpointSize;
  UCHAR PullDownEnableR;
  UCHAR SerNumEnableR;
  UCHAR InvertTXD;
  UCHAR InvertRXD;
  UCHAR InvertRTS;
  UCHAR InvertCTS;
  UCHAR InvertDTR;
  UCHAR InvertDSR;
  UCHAR InvertDCD;
  UCHAR InvertRI;
  UCHAR Cbus0;
  UCHAR Cbus1;
  UCHAR Cbus2;
  UCHAR Cbus3;
  UCHAR Cbus4;
  UCHAR RIsD2XX;
};

// The layout of older libraries: the same fields without the signature and version words.
struct FtProgramDataOld {
  WORD VendorId;
  WORD ProductId;
  char* Manufacturer;
  char* ManufacturerId;
  char* Description;
  char* SerialNumber;
  WORD MaxPower;
  WORD PnP;
  WORD SelfPowered;
  WORD RemoteWakeup;
  UCHAR Rev4;
  UCHAR IsoIn;
  UCHAR IsoOut;
  UCHAR PullDownEnable;
  UCHAR SerNumEnable;
  UCHAR USBVersionEnable;
  WORD USBVersion;
  UCHAR Rev5;
  UCHAR IsoInA;
  UCHAR IsoInB;
  UCHAR IsoOutA;
  UCHAR IsoOutB;
  UCHAR PullDownEnable5;
  UCHAR SerNumEnable5;
  UCHAR USBVersionEnable5;
  WORD USBVersion5;
  UCHAR AIsHighCurrent;
  UCHAR BIsHighCurrent;
  UCHAR IFAIsFifo;
  UCHAR IFAIsFifoTar;
  UCHAR IFAIsFastSer;
  UCHAR AIsVCP;
  UCHAR IFBIsFifo;
  UCHAR IFBIsFifoTar;
  UCHAR IFBIsFastSer;
  UCHAR BIsVCP;
  UCHAR UseExtOsc;
  UCHAR HighDriveIOs;
  UCHAR EndpointSize;
  UCHAR PullDownEnableR;
  UCHAR SerNumEnableR;
  UCHAR InvertTXD;
  UCHAR InvertRXD;
  UCHAR InvertRTS;
  UCHAR InvertCTS;
  UCHAR InvertDTR;
  UCHAR InvertDSR;
  UCHAR InvertDCD;
  UCHAR InvertRI;
  UCHAR Cbus0;
  UCHAR Cbus1;
  UCHAR Cbus2;
  UCHAR Cbus3;
  UCHAR Cbus4;
  UCHAR RIsD2XX;
};

// 64-bit layouts (the 32-bit library's current structure is 88 bytes).
static_assert(sizeof(FtProgramData) == 104);
static_assert(offsetof(FtProgramData, Manufacturer) == 16);
static_assert(offsetof(FtProgramData, USBVersion) == 62);
static_assert(sizeof(FtProgramDataOld) == 96);
static_assert(offsetof(FtProgramDataOld, Manufacturer) == 8);

// Room for each string FT_EE_Read writes; the library does not check sizes.
inline constexpr size_t kEepromStringRoom = 256;

// The entry points, looked up by name.
struct TD2XXFunctions {
  FT_STATUS (*GetLibraryVersion)(DWORD* version) = nullptr;  // optional
  FT_STATUS (*EE_Read)(FT_HANDLE, void* data) = nullptr;
  FT_STATUS (*EE_Program)(FT_HANDLE, void* data) = nullptr;
  FT_STATUS (*SetDivisor)(FT_HANDLE, USHORT divisor) = nullptr;
  FT_STATUS (*Open)(int index, FT_HANDLE* handle) = nullptr;
  FT_STATUS (*Close)(FT_HANDLE) = nullptr;
  FT_STATUS (*Read)(FT_HANDLE, void* buffer, DWORD count, DWORD* read) = nullptr;
  FT_STATUS (*Write)(FT_HANDLE, void* buffer, DWORD count, DWORD* written) = nullptr;
  FT_STATUS (*SetBaudRate)(FT_HANDLE, ULONG baud) = nullptr;
  FT_STATUS(*SetDataCharacteristics)
  (FT_HANDLE, UCHAR wordLength, UCHAR stopBits, UCHAR parity) = nullptr;
  FT_STATUS (*SetFlowControl)(FT_HANDLE, USHORT mode, UCHAR xon, UCHAR xoff) = nullptr;
  FT_STATUS (*ResetDevice)(FT_HANDLE) = nullptr;
  FT_STATUS (*SetDtr)(FT_HANDLE) = nullptr;
  FT_STATUS (*ClrDtr)(FT_HANDLE) = nullptr;
  FT_STATUS (*SetRts)(FT_HANDLE) = nullptr;
  FT_STATUS (*ClrRts)(FT_HANDLE) = nullptr;
  FT_STATUS (*GetModemStatus)(FT_HANDLE, ULONG* status) = nullptr;
  FT_STATUS(*SetChars)
  (FT_HANDLE, UCHAR event, UCHAR eventEnable, UCHAR error, UCHAR errorEnable) = nullptr;
  FT_STATUS (*Purge)(FT_HANDLE, ULONG mask) = nullptr;
  FT_STATUS (*SetTimeouts)(FT_HANDLE, ULONG readMs, ULONG writeMs) = nullptr;
  FT_STATUS (*GetQueueStatus)(FT_HANDLE, DWORD* count) = nullptr;
  // FT_ListDevices, bound twice: asking for the number of devices, and for one device's text.
  FT_STATUS (*ListDevices)(void* arg1, void* arg2, DWORD flags) = nullptr;
  FT_STATUS (*ListDevicesByIndex)(void* index, void* buffer, DWORD flags) = nullptr;
  FT_STATUS (*OpenEx)(void* arg, DWORD flags, FT_HANDLE* handle) = nullptr;
  FT_STATUS (*SetBreakOff)(FT_HANDLE) = nullptr;
  FT_STATUS (*SetBreakOn)(FT_HANDLE) = nullptr;
  FT_STATUS (*GetStatus)(FT_HANDLE, DWORD* rxQueue, DWORD* txQueue, DWORD* events) = nullptr;
  // Optional: without it a wait for data asks the queue at a short period.
  FT_STATUS (*SetEventNotification)(FT_HANDLE, DWORD mask, void* event) = nullptr;
};

}  // namespace d2xx

// Loads the library and binds every entry point; true when all but the optional ones
// (FT_GetLibraryVersion, FT_SetEventNotification) were found. Runs once when the driver library is
// loaded; a second call while loaded does nothing.
bool LoadD2XX();
bool D2XXLoaded();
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

// What the enumeration needs from a device's EEPROM.
struct TD2EepromInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string manufacturer;
  std::string manufacturerId;
  std::string description;
  std::string serialNumber;
  uint32_t structureVersion = 0;
  uint16_t usbVersion = 0;
};

// FT_EE_Read on an open device, in the layout the loaded library takes.
d2xx::FT_STATUS ReadDeviceEEPROM(d2xx::FT_HANDLE handle, TD2EepromInfo& info);

// FT_ListDevices by index for the description; on success it becomes CurrentDeviceDescription().
// Failures are reported as "GetFTDeviceDescription".
d2xx::FT_STATUS GetDeviceDescription(int index);
const std::string& CurrentDeviceDescription();
inline constexpr size_t kDeviceDescriptionLength = 49;

// The error reporter: the last non-zero status and its text ("Device Not Found." ...).
void ReportD2XXError(const std::string& operationText, d2xx::FT_STATUS status);
d2xx::FT_STATUS LastD2XXErrorCode();
const std::string& LastD2XXErrorText();
// The operation text given with the last error ("Unable to open", ...).
const std::string& LastD2XXErrorOperation();
std::string D2XXStatusText(d2xx::FT_STATUS status);
// Checks one call's status: true for FT_OK; anything else is reported with the text.
bool D2XXCallOk(d2xx::FT_STATUS status, const std::string& operationText);

// The communication log's plain line writer, as the D2XX code uses it: lines go nowhere until
// the log installs its writer.
using TD2LineWriter = void (*)(const std::string& line);
void SetD2LineWriter(TD2LineWriter writer);
void LogD2Line(const std::string& line);

}  // namespace tethra
