// The binary interface of FTDI's D2XX library as the 64-bit Linux library has it: the types, status
// codes and flags its entry points take, the program-data record FT_EE_Read fills, and the entry
// points themselves. Both sides of that interface use this header: the driver's run-time binding
// and the simulated library, which must lay every byte out as the real one does.
//
// Declared from FTDI's published programmer's guide (DWORD and ULONG are 32 bits on 64-bit Linux,
// handles and string pointers 64). Each list of fields or entry points is written once, below, and
// everything that walks one is generated from it, so the two program-data layouts and the binding
// cannot drift apart.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tethra::d2xx {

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

// The EEPROM fields of the program data, in the library's order, as FIELD(type, name): the
// common and FT232B fields, then those structure version 1 adds for the FT2232C, then those
// version 2 adds for the FT232R.
#define TETHRA_D2XX_PROGRAM_DATA_FIELDS(FIELD) \
  TETHRA_D2XX_FT232B_FIELDS(FIELD)             \
  TETHRA_D2XX_FT2232C_FIELDS(FIELD)            \
  TETHRA_D2XX_FT232R_FIELDS(FIELD)

#define TETHRA_D2XX_FT232B_FIELDS(FIELD) \
  FIELD(WORD, VendorId)                  \
  FIELD(WORD, ProductId)                 \
  FIELD(char*, Manufacturer)             \
  FIELD(char*, ManufacturerId)           \
  FIELD(char*, Description)              \
  FIELD(char*, SerialNumber)             \
  FIELD(WORD, MaxPower)                  \
  FIELD(WORD, PnP)                       \
  FIELD(WORD, SelfPowered)               \
  FIELD(WORD, RemoteWakeup)              \
  FIELD(UCHAR, Rev4)                     \
  FIELD(UCHAR, IsoIn)                    \
  FIELD(UCHAR, IsoOut)                   \
  FIELD(UCHAR, PullDownEnable)           \
  FIELD(UCHAR, SerNumEnable)             \
  FIELD(UCHAR, USBVersionEnable)         \
  FIELD(WORD, USBVersion)

#define TETHRA_D2XX_FT2232C_FIELDS(FIELD) \
  FIELD(UCHAR, Rev5)                      \
  FIELD(UCHAR, IsoInA)                    \
  FIELD(UCHAR, IsoInB)                    \
  FIELD(UCHAR, IsoOutA)                   \
  FIELD(UCHAR, IsoOutB)                   \
  FIELD(UCHAR, PullDownEnable5)           \
  FIELD(UCHAR, SerNumEnable5)             \
  FIELD(UCHAR, USBVersionEnable5)         \
  FIELD(WORD, USBVersion5)                \
  FIELD(UCHAR, AIsHighCurrent)            \
  FIELD(UCHAR, BIsHighCurrent)            \
  FIELD(UCHAR, IFAIsFifo)                 \
  FIELD(UCHAR, IFAIsFifoTar)              \
  FIELD(UCHAR, IFAIsFastSer)              \
  FIELD(UCHAR, AIsVCP)                    \
  FIELD(UCHAR, IFBIsFifo)                 \
  FIELD(UCHAR, IFBIsFifoTar)              \
  FIELD(UCHAR, IFBIsFastSer)              \
  FIELD(UCHAR, BIsVCP)

#define TETHRA_D2XX_FT232R_FIELDS(FIELD) \
  FIELD(UCHAR, UseExtOsc)                \
  FIELD(UCHAR, HighDriveIOs)             \
  FIELD(UCHAR, EndpointSize)             \
  FIELD(UCHAR, PullDownEnableR)          \
  FIELD(UCHAR, SerNumEnableR)            \
  FIELD(UCHAR, InvertTXD)                \
  FIELD(UCHAR, InvertRXD)                \
  FIELD(UCHAR, InvertRTS)                \
  FIELD(UCHAR, InvertCTS)                \
  FIELD(UCHAR, InvertDTR)                \
  FIELD(UCHAR, InvertDSR)                \
  FIELD(UCHAR, InvertDCD)                \
  FIELD(UCHAR, InvertRI)                 \
  FIELD(UCHAR, Cbus0)                    \
  FIELD(UCHAR, Cbus1)                    \
  FIELD(UCHAR, Cbus2)                    \
  FIELD(UCHAR, Cbus3)                    \
  FIELD(UCHAR, Cbus4)                    \
  FIELD(UCHAR, RIsD2XX)

#define TETHRA_D2XX_DECLARE_FIELD(type, name) type name;

// The program data as current libraries take it: two signature words (0 and 0xFFFFFFFF) and a
// structure version in front of the fields.
struct FtProgramData {
  DWORD Signature1;
  DWORD Signature2;
  DWORD Version;
  TETHRA_D2XX_PROGRAM_DATA_FIELDS(TETHRA_D2XX_DECLARE_FIELD)
};

// The layout of older libraries: the same fields without the signature and version words.
struct FtProgramDataOld {
  TETHRA_D2XX_PROGRAM_DATA_FIELDS(TETHRA_D2XX_DECLARE_FIELD)
};

#undef TETHRA_D2XX_DECLARE_FIELD

// 64-bit layouts (the 32-bit library's current structure is 88 bytes).
static_assert(sizeof(FtProgramData) == 104);
static_assert(offsetof(FtProgramData, VendorId) == 12);
static_assert(offsetof(FtProgramData, Manufacturer) == 16);
static_assert(offsetof(FtProgramData, USBVersion) == 62);
static_assert(offsetof(FtProgramData, RIsD2XX) == 102);
static_assert(sizeof(FtProgramDataOld) == 96);
static_assert(offsetof(FtProgramDataOld, Manufacturer) == 8);
static_assert(offsetof(FtProgramDataOld, RIsD2XX) == 94);

// Copies every EEPROM field from one layout to the other (or the same), field by field, so that
// neither layout depends on the other's padding. The signature and version words stay as they are.
template <typename From, typename To>
void CopyProgramDataFields(const From& from, To& to) {
#define TETHRA_D2XX_COPY_FIELD(type, name) to.name = from.name;
  TETHRA_D2XX_PROGRAM_DATA_FIELDS(TETHRA_D2XX_COPY_FIELD)
#undef TETHRA_D2XX_COPY_FIELD
}

// The entry points, as ENTRY(member, symbol, need, function type): the binding keeps each in a
// member of that name, looked up as the symbol; the simulated library defines each symbol with
// that type. FT_ListDevices is bound twice: asking for the number of devices, and for one device's
// text. Without FT_SetEventNotification a wait for data asks the queue at a short period;
// without FT_SetLatencyTimer the bridge keeps its own latency timer (16 ms by default).
enum class EntryNeed : uint8_t { kRequired, kOptional };

#define TETHRA_D2XX_ENTRY_POINTS(ENTRY)                                                           \
  ENTRY(GetLibraryVersion, FT_GetLibraryVersion, EntryNeed::kOptional, FT_STATUS(DWORD* version)) \
  ENTRY(EE_Read, FT_EE_Read, EntryNeed::kRequired, FT_STATUS(FT_HANDLE, void* data))              \
  ENTRY(EE_Program, FT_EE_Program, EntryNeed::kRequired, FT_STATUS(FT_HANDLE, void* data))        \
  ENTRY(SetDivisor, FT_SetDivisor, EntryNeed::kRequired, FT_STATUS(FT_HANDLE, USHORT divisor))    \
  ENTRY(Open, FT_Open, EntryNeed::kRequired, FT_STATUS(int index, FT_HANDLE* handle))             \
  ENTRY(Close, FT_Close, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                              \
  ENTRY(Read, FT_Read, EntryNeed::kRequired,                                                      \
        FT_STATUS(FT_HANDLE, void* buffer, DWORD count, DWORD* read))                             \
  ENTRY(Write, FT_Write, EntryNeed::kRequired,                                                    \
        FT_STATUS(FT_HANDLE, void* buffer, DWORD count, DWORD* written))                          \
  ENTRY(SetBaudRate, FT_SetBaudRate, EntryNeed::kRequired, FT_STATUS(FT_HANDLE, ULONG baud))      \
  ENTRY(SetDataCharacteristics, FT_SetDataCharacteristics, EntryNeed::kRequired,                  \
        FT_STATUS(FT_HANDLE, UCHAR wordLength, UCHAR stopBits, UCHAR parity))                     \
  ENTRY(SetFlowControl, FT_SetFlowControl, EntryNeed::kRequired,                                  \
        FT_STATUS(FT_HANDLE, USHORT mode, UCHAR xon, UCHAR xoff))                                 \
  ENTRY(ResetDevice, FT_ResetDevice, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                  \
  ENTRY(SetDtr, FT_SetDtr, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                            \
  ENTRY(ClrDtr, FT_ClrDtr, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                            \
  ENTRY(SetRts, FT_SetRts, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                            \
  ENTRY(ClrRts, FT_ClrRts, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                            \
  ENTRY(GetModemStatus, FT_GetModemStatus, EntryNeed::kRequired,                                  \
        FT_STATUS(FT_HANDLE, ULONG* status))                                                      \
  ENTRY(SetChars, FT_SetChars, EntryNeed::kRequired,                                              \
        FT_STATUS(FT_HANDLE, UCHAR event, UCHAR eventEnable, UCHAR error, UCHAR errorEnable))     \
  ENTRY(Purge, FT_Purge, EntryNeed::kRequired, FT_STATUS(FT_HANDLE, ULONG mask))                  \
  ENTRY(SetTimeouts, FT_SetTimeouts, EntryNeed::kRequired,                                        \
        FT_STATUS(FT_HANDLE, ULONG readMs, ULONG writeMs))                                        \
  ENTRY(GetQueueStatus, FT_GetQueueStatus, EntryNeed::kRequired,                                  \
        FT_STATUS(FT_HANDLE, DWORD* count))                                                       \
  ENTRY(ListDevices, FT_ListDevices, EntryNeed::kRequired,                                        \
        FT_STATUS(void* arg1, void* arg2, DWORD flags))                                           \
  ENTRY(ListDevicesByIndex, FT_ListDevices, EntryNeed::kRequired,                                 \
        FT_STATUS(void* index, void* buffer, DWORD flags))                                        \
  ENTRY(OpenEx, FT_OpenEx, EntryNeed::kRequired,                                                  \
        FT_STATUS(void* arg, DWORD flags, FT_HANDLE* handle))                                     \
  ENTRY(SetBreakOff, FT_SetBreakOff, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                  \
  ENTRY(SetBreakOn, FT_SetBreakOn, EntryNeed::kRequired, FT_STATUS(FT_HANDLE))                    \
  ENTRY(GetStatus, FT_GetStatus, EntryNeed::kRequired,                                            \
        FT_STATUS(FT_HANDLE, DWORD* rxQueue, DWORD* txQueue, DWORD* events))                      \
  ENTRY(SetEventNotification, FT_SetEventNotification, EntryNeed::kOptional,                      \
        FT_STATUS(FT_HANDLE, DWORD mask, void* event))                                            \
  ENTRY(SetLatencyTimer, FT_SetLatencyTimer, EntryNeed::kOptional,                                \
        FT_STATUS(FT_HANDLE, UCHAR timerMs))                                                      \
  ENTRY(GetLatencyTimer, FT_GetLatencyTimer, EntryNeed::kOptional,                                \
        FT_STATUS(FT_HANDLE, UCHAR* timerMs))

// A pointer to an entry point of the given function type.
template <typename Function>
using EntryPoint = std::add_pointer_t<Function>;

}  // namespace tethra::d2xx
