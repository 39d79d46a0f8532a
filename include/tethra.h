/*
 * tethra.h - the exported C interface of the ICD driver libraries.
 *
 * libtethra.so (serial-attached units) and libtethrau.so (USB-attached units) export the same
 * names with the same parameters. Hosts load a library with dlopen() and bind each name with
 * dlsym(); the typedefs below (TethraFn_<name>) give the pointer type for every export.
 *
 * Conventions:
 *  - Boolean and byte arguments and results are uint8_t (1 = true, 0 = false).
 *  - A text is a ShortText: a 256-byte buffer holding a length byte L and then L characters.
 *    Text inputs are copied by the library before use.
 *  - Most functions end with a message pair (msg, msgCapacity): the caller's ShortText and the
 *    largest length it may hold (at most 255). The library writes it only when it has something to
 *    report, cutting the text to 255 characters and then to the capacity. It never clears it first.
 *  - Results written through pointers ("var" parameters) are only written where documented.
 *  - Callbacks are plain C function pointers in the platform's C calling convention.
 */
#ifndef TETHRA_H
#define TETHRA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TETHRA_BUILDING_LIBRARY)
#define TETHRA_API __attribute__((visibility("default")))
#else
#define TETHRA_API
#endif

/* A length-prefixed text of up to 255 characters. */
#define TETHRA_SHORTTEXT_SIZE 256
typedef uint8_t TethraShortText[TETHRA_SHORTTEXT_SIZE];

/* ConnectionState values reported by the library. */
enum {
  TETHRA_STATE_NO_RESPONSE = 0,
  TETHRA_STATE_VENDOR_FIRMWARE = 1,
  TETHRA_STATE_FIRMWARE_RELOAD_NEEDED = 2,
  TETHRA_STATE_BAD_RESPONSE = 3,
  TETHRA_STATE_HAWK = 4,
  TETHRA_STATE_BOOTLOADER_WAITING = 5,
  TETHRA_STATE_SLOT_LOADER = 6,
  TETHRA_STATE_GANG_LOADER = 7
};

/* ---- Callbacks -------------------------------------------------------------------------------- */

/* Asked while an operation runs; an answer of exactly 1 stops the operation. */
typedef uint8_t (*TethraWarningCallback)(const uint8_t* message, const uint8_t* caption);
/* Called with code 255 when no target chip can be identified. */
typedef void (*TethraTargetErrorCallback)(uint8_t code);
/* Progress of a long flow (position usually 0-100); answering 0 asks a cancelable flow to stop. */
typedef uint8_t (*TethraProgressCallback)(int32_t position, uint8_t cancelable,
                                          const uint8_t* text);
/* Receives every character that the target program sends through the debug executive. */
typedef void (*TethraOutputHandler)(uint8_t value);
/* Called on every pass of every wait, so that the host can process its pending events. */
typedef void (*TethraIdleCallback)(void);

/* ---- Records ---------------------------------------------------------------------------------- */

/* Passed to DBG_SET_SW_SUPPORT_INFO; accepted only with size == 48. */
typedef struct TethraSoftwareSupportInfo {
  uint32_t size;
  uint32_t hostWord;
  uint32_t capability1;
  uint32_t capability2;
  uint8_t reserved[32];
} TethraSoftwareSupportInfo;

/* One entry of the USB device list (DBG_GET_DEVICE_INFO); a list holds at most 129 entries. */
#define TETHRA_MAX_DEVICES 129
typedef struct TethraDeviceRecord {
  TethraShortText description; /* empty marks an entry to be dropped */
  TethraShortText serialNumber;
  uint32_t deviceIndex; /* position in the USB driver's own enumeration */
} TethraDeviceRecord;

/* DBG_GET_ICD_INFO's record: little-endian, laid out by byte offset:
 *   0 size (1656), 4 slot device word, 8 firmware text (ShortText of capacity 32),
 *   41 USB device description (ShortText), 300 slot loader information block or, without a slot
 *   loader, 304 firmware major, 305 firmware minor, 306 hardware revision. */
#define TETHRA_ICD_INFO_SIZE 1656
typedef struct TethraIcdInfo {
  uint8_t bytes[TETHRA_ICD_INFO_SIZE];
} TethraIcdInfo;

/* Request of DBG_UPDATE_SLAVE_FW. The progress callback is a full pointer, so on a 64-bit host
 * the record is 272 bytes long. */
typedef struct TethraSlaveFirmwareRequest {
  uint32_t reserved;
  TethraShortText fileName;
  uint32_t slotMask; /* the low byte selects the slots */
  TethraProgressCallback progress;
} TethraSlaveFirmwareRequest;

/* Reply of DBG_UPDATE_SLAVE_FW: the text serves as the function's message (capacity 255). */
typedef struct TethraSlaveFirmwareReply {
  uint32_t reserved;
  TethraShortText text;
} TethraSlaveFirmwareReply;

/* Written by DBG_LAUNCH_CONFIGURATION: the connection the control program chose. */
typedef struct TethraConnectionRecord {
  int32_t port;
  int32_t baud;
} TethraConnectionRecord;

/* DBG_GET_OPTIONS writes up to TETHRA_MAX_OPTIONS option lines into consecutive 256-byte slots;
 * the caller must supply that many slots (the table carries no capacity). */
#define TETHRA_MAX_OPTIONS 7

/* ---- The exports ------------------------------------------------------------------------------
 * Every export is listed once in TETHRA_EXPORTS(X): X(result type, name, parameter list). The list
 * declares the functions and the TethraFn_<name> pointer types used by hosts that bind by name. */

/* clang-format off */
#define TETHRA_MSG uint8_t *msg, int32_t msgCapacity

#define TETHRA_EXPORTS(X)                                                                          \
  /* Identity and host functions */                                                                \
  X(void, DBG_NAME, (uint8_t* result))                                                            \
  X(void, DBG_DLL_VERSION, (uint8_t* result))                                                     \
  X(uint8_t, DBG_LOCK, (void))                                                                     \
  X(uint8_t, DBG_SET_SW_SUPPORT_INFO, (const TethraSoftwareSupportInfo* info))                     \
  X(uint8_t, DBG_SET_WARNING_CALLBACK, (TethraWarningCallback callback, TETHRA_MSG))               \
  X(uint8_t, DBG_SET_TARGET_ERROR_CALLBACK, (TethraTargetErrorCallback callback, TETHRA_MSG))      \
  X(void, DBG_SET_IDLE_CALLBACK, (TethraIdleCallback callback))                                    \
  /* Connection settings */                                                                        \
  X(uint8_t, DBG_SET_DIRECTORY, (void))                                                            \
  X(uint8_t, DBG_GET_OPTIONS, (uint8_t* options, int32_t* count))                                \
  X(uint8_t, DBG_IS_PORT_AVALIBLE, (int32_t portNumber))                                           \
  /* Establishing communication */                                                                 \
  X(uint8_t, DBG_ESTABLISH_COMMUNICATION, (const uint8_t* settingsFile, TETHRA_MSG))               \
  X(uint8_t, DBG_ESTABLISH_COMMUNICATION1, (const uint8_t* settingsFile, TETHRA_MSG))              \
  X(uint8_t, DBG_DISCONNECT, (TETHRA_MSG))                                                         \
  X(uint8_t, DBG_GET_DEVICE_INFO, (int32_t* count, TethraDeviceRecord* devices))                 \
  X(uint8_t, DBG_WREN_CHECK, (void))                                                               \
  X(uint8_t, DBG_HAWK_CHECK, (void))                                                               \
  X(uint8_t, DBG_GET_ICD_INFO, (TethraIcdInfo* info))                                             \
  X(uint8_t, DBG_SET_SLOT, (int32_t slot, TETHRA_MSG))                                             \
  X(uint8_t, DBG_ICD_RESET, (TETHRA_MSG))                                                          \
  X(uint8_t, DBG_TEST_ICD, (TETHRA_MSG))                                                           \
  X(uint8_t, DBG_TEST_ICD1, (uint8_t* firmwareText, int32_t firmwareTextCapacity, TETHRA_MSG))    \
  X(uint8_t, DBG_TEST_COMM, (int32_t portNumber, TETHRA_MSG))                                      \
  /* Programming operations */                                                                     \
  X(uint8_t, DBG_DOWNLOAD_TO_TARGET,                                                               \
    (const uint8_t* fileName, uint8_t* debugDownload, TethraProgressCallback progress,             \
     TETHRA_MSG))                                                                                  \
  X(uint8_t, DBG_DOWNLOAD_TO_TARGET1,                                                              \
    (const uint8_t* fileName, uint8_t* debugDownload, TethraProgressCallback progress, TETHRA_MSG, \
     uint8_t eraseFlag))                                                                           \
  X(uint8_t, DBG_VERIFY_HEX_FILE,                                                                  \
    (const uint8_t* fileName, TethraProgressCallback progress, TETHRA_MSG))                        \
  X(uint8_t, DBG_GET_VERIFICATION_RESULTS,                                                         \
    (char* buffer, int32_t bufferSize, int32_t* needed, uint8_t* text))                            \
  X(uint8_t, DBG_ERASE_CHIP, (uint8_t eraseKind, TETHRA_MSG))                                      \
  X(uint8_t, DBG_VERIFY_BLANK,                                                                     \
    (int32_t region, uint8_t cancelable, TethraProgressCallback progress, TETHRA_MSG))             \
  X(uint8_t, DBG_READ_CONFIGURATION,                                                               \
    (uint8_t* rawText, int32_t rawTextCapacity, uint8_t* fuseText, int32_t fuseTextCapacity,      \
     TETHRA_MSG))                                                                                  \
  X(uint8_t, DBG_UPLOAD_FROM_TARGET,                                                               \
    (const uint8_t* fileName, TethraProgressCallback progress, TETHRA_MSG))                        \
  X(uint8_t, DBG_CALC_CHECKSUM,                                                                    \
    (uint16_t* checksum, TethraProgressCallback progress, TETHRA_MSG))                            \
  X(uint8_t, DBG_SET_ERASE_MODE, (uint8_t eraseMode, uint8_t programMode, TETHRA_MSG))             \
  X(uint8_t, DBG_SET_BURN_MODE, (uint8_t burnMode, TETHRA_MSG))                                    \
  X(uint8_t, DBG_SET_PROGRAMMING_VOLTAGE, (uint8_t on, TETHRA_MSG))                                \
  X(uint8_t, DBG_FORCE_CHIP, (const uint8_t* chipName, TETHRA_MSG))                                \
  X(uint8_t, DBG_GET_DEVICE_ID,                                                                    \
    (uint8_t families, uint8_t* idText, int32_t idTextCapacity, TETHRA_MSG))                      \
  X(uint8_t, DBG_READ_VDD, (uint8_t source, double* volts, TETHRA_MSG))                            \
  X(uint8_t, DBG_TEST_TARGET, (uint8_t* targetName, int32_t targetNameCapacity, TETHRA_MSG))      \
  X(uint8_t, DBG_GET_TARGET_NAME,                                                                  \
    (uint8_t* targetName, int32_t targetNameCapacity, uint8_t keepSession, TETHRA_MSG))           \
  X(uint8_t, DBG_GET_SUPPORTED_TARGETS, (uint8_t* targets, uint8_t* icdFamilies, TETHRA_MSG))    \
  X(uint8_t, DBG_CALIBRATE_TARGET,                                                                 \
    (uint16_t* opcode, double* clock, TETHRA_MSG, uint8_t icdChip))                               \
  X(uint8_t, DBG_SET18FJCHIP, (uint8_t jSeries, TETHRA_MSG))                                       \
  /* Debugging operations */                                                                       \
  X(uint8_t, DBG_RESET, (TETHRA_MSG))                                                              \
  X(uint8_t, DBG_GO, (int32_t* stop, uint8_t* debugStatus, uint8_t* breakReached, TETHRA_MSG))  \
  X(uint8_t, DBG_GO1,                                                                              \
    (int32_t* stop, uint8_t* debugStatus, uint8_t* breakReached, TETHRA_MSG,                    \
     uint8_t userStream))                                                                          \
  X(uint8_t, DBG_GO2,                                                                              \
    (int32_t* stop, uint16_t* debugStatus, uint8_t* breakReached, TETHRA_MSG,                   \
     uint8_t userStream))                                                                          \
  X(uint8_t, DBG_STEP, (int32_t* stop, uint8_t* debugStatus, uint8_t reserved, TETHRA_MSG))      \
  X(uint8_t, DBG_STEP2, (int32_t* stop, uint16_t* debugStatus, uint8_t reserved, TETHRA_MSG))    \
  X(uint8_t, DBG_STOP, (TETHRA_MSG))                                                               \
  X(uint8_t, DBG_HALT, (TETHRA_MSG))                                                               \
  X(uint8_t, DBG_RUN, (TETHRA_MSG))                                                                \
  X(uint8_t, DBG_MCLR_VDD, (TETHRA_MSG))                                                           \
  X(uint8_t, DBG_SET_BREAK, (uint32_t address, TETHRA_MSG))                                        \
  X(uint8_t, DBG_SET_BREAK1,                                                                       \
    (uint32_t address, TETHRA_MSG, uint8_t number, uint8_t passCount))                             \
  X(uint8_t, DBG_CLEAR_BREAK, (uint32_t address, TETHRA_MSG))                                      \
  X(uint8_t, DBG_CLEAR_BREAK1, (uint32_t address, TETHRA_MSG, uint8_t number))                     \
  X(uint8_t, DBG_SET_RAM_BREAK,                                                                    \
    (uint16_t address, uint8_t accessType, uint8_t passCount, TETHRA_MSG, uint8_t number,          \
     uint8_t value))                                                                               \
  X(uint8_t, DBG_CLEAR_RAM_BREAK, (uint16_t address, TETHRA_MSG, uint8_t number))                  \
  X(uint8_t, DBG_SET_BREAK_MODE, (uint8_t mode, TETHRA_MSG))                                       \
  X(uint8_t, DBG_READ_RAM, (uint16_t address, uint16_t count, uint8_t* buffer, TETHRA_MSG))        \
  X(uint8_t, DBG_WRITE_RAM, (uint16_t address, uint16_t count, const uint8_t* buffer, TETHRA_MSG)) \
  X(uint8_t, DBG_VALID_RAM, (uint16_t address, uint16_t count, uint8_t* buffer, TETHRA_MSG))       \
  X(uint8_t, DBG_READ_ROM,                                                                         \
    (uint8_t debugAccess, uint32_t address, uint32_t count, uint8_t* buffer, TETHRA_MSG))          \
  X(uint8_t, DBG_WRITE_ROM,                                                                        \
    (uint8_t debugAccess, uint32_t address, uint32_t count, const uint8_t* buffer, TETHRA_MSG))    \
  X(uint8_t, DBG_READ_EEPROM,                                                                      \
    (uint8_t debugAccess, uint16_t address, uint16_t count, uint8_t* buffer, TETHRA_MSG))          \
  X(uint8_t, DBG_WRITE_EEPROM,                                                                     \
    (uint8_t debugAccess, uint16_t address, uint16_t count, const uint8_t* buffer, TETHRA_MSG))    \
  X(uint8_t, DBG_MODIFY_ROM,                                                                       \
    (uint32_t address, uint32_t count, const uint8_t* buffer, TETHRA_MSG))                         \
  X(uint8_t, DBG_MODIFY_EEPROM,                                                                    \
    (uint16_t address, uint16_t count, const uint8_t* buffer, TETHRA_MSG))                         \
  X(uint8_t, DBG_READ_HSTACK, (uint16_t address, uint16_t count, uint8_t* buffer, TETHRA_MSG))     \
  X(uint8_t, DBG_WRITE_HSTACK,                                                                     \
    (uint16_t address, uint16_t count, const uint8_t* buffer, TETHRA_MSG))                         \
  X(uint8_t, DBG_READ_STACK, (uint16_t* depth, uint8_t* buffer, TETHRA_MSG))                     \
  X(uint8_t, DBG_SEND_TARGET_INPUT, (uint8_t value, TETHRA_MSG))                                   \
  X(uint8_t, DBG_SET_TARGET_OUTPUT, (TethraOutputHandler handler))                                 \
  X(uint8_t, DBG_GET_CLOCK_SPEED, (uint8_t redetect, double* speed, TETHRA_MSG))                   \
  /* Production tests and Hawk operations */                                                       \
  X(uint8_t, DBG_TEST_PRODUCTION,                                                                  \
    (uint8_t testNumber, uint8_t revision, uint8_t* firmwareText, int32_t firmwareTextCapacity,   \
     uint8_t* current, uint8_t* vdd, uint8_t* vpp, TETHRA_MSG))                                 \
  X(uint8_t, DBG_READ_REVISION, (uint8_t* revision, TETHRA_MSG))                                  \
  X(uint8_t, DBG_WRITE_REVISION, (uint8_t revision, TETHRA_MSG))                                   \
  X(uint8_t, DBG_HAWK_SET_TARGET, (uint8_t pinout, uint16_t vdd, TETHRA_MSG))                      \
  X(uint8_t, DBG_HAWK_DEACTIVATE, (uint8_t status, TETHRA_MSG))                                    \
  X(uint8_t, DBG_HAWK_BUTTON_PRESSED, (uint8_t* pressed, TETHRA_MSG))                             \
  X(uint8_t, DBG_HAWK_SET_STATUS, (uint8_t status, TETHRA_MSG))                                    \
  X(uint8_t, DBG_HAWK_BUTTON_CONTROL, (uint8_t enable, TETHRA_MSG))                                \
  X(uint8_t, DBG_HAWK_PRODUCTION, (TETHRA_MSG))                                                    \
  X(uint8_t, DBG_HAWK_PRODUCTION_TEST, (TETHRA_MSG))                                               \
  /* Maintenance and launch operations */                                                          \
  X(uint8_t, DBG_START_BOOTLOADER, (TETHRA_MSG))                                                   \
  X(uint8_t, DBG_UPDATE_FIRMWARE,                                                                  \
    (const uint8_t* fileName, TethraProgressCallback progress, TETHRA_MSG))                        \
  X(uint8_t, DBG_UPDATE_SLAVE_FW,                                                                  \
    (const TethraSlaveFirmwareRequest* request, TethraSlaveFirmwareReply* reply))                  \
  X(uint8_t, DBG_SEND_LL_COMMAND,                                                                  \
    (uint8_t code, const uint8_t* data, uint8_t* replyText, int32_t replyTextCapacity,             \
     TETHRA_MSG))                                                                                  \
  X(uint8_t, DBG_STARTLOG, (TETHRA_MSG))                                                           \
  X(uint8_t, DBG_FINISHLOG, (TETHRA_MSG))                                                          \
  X(uint8_t, DBG_LAUNCH_CONFIGURATION,                                                             \
    (const uint8_t* directory, TethraConnectionRecord* connection, TETHRA_MSG))                    \
  X(void, dbg_test_read_prog_data, (uint32_t start, uint32_t count, const uint8_t* fileName))

/* clang-format on */

#define TETHRA_DECLARE_EXPORT(result, name, params) TETHRA_API result name params;
#define TETHRA_DECLARE_POINTER(result, name, params) typedef result(*TethraFn_##name) params;
TETHRA_EXPORTS(TETHRA_DECLARE_EXPORT)
TETHRA_EXPORTS(TETHRA_DECLARE_POINTER)
#undef TETHRA_DECLARE_EXPORT
#undef TETHRA_DECLARE_POINTER

#ifdef __cplusplus
}
#endif

#endif /* TETHRA_H */
