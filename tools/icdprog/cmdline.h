// icdprog's command line: how the ICD is reached, the modes, the output, and the operations in
// the order they run.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace icdprog {

enum class TOperationKind {
  kProgram,
  kVerify,
  kRead,
  kErase,
  kBlankCheck,
  kId,
  kConfig,
  kChecksum,
  kVdd,
  kRun,
  kHalt,
  kInfo,
  kTestComm,
  kProductionTest,
  kRaw,
  kReset,
  kStep,
  kGo,
  kReadRam,
  kWriteRam,
  kCalibrate,
};

enum class TArgumentKind {
  kNone,
  kFile,
  kRegion,
  kRevision,
  kRawCommand,
  kStepCount,  // [N]
  kUntil,      // [--until ADDRESS] [--timeout SECONDS]
  kRamRange,   // ADDRESS[:COUNT]
  kRamWrite,   // ADDRESS=VALUE
};

struct TOperationInfo {
  TOperationKind kind;
  const char* name;
  TArgumentKind argument;
  const char* synopsis;  // the name with its argument, for --help
  const char* help;
};

// Every operation, in the order --help lists them.
const std::vector<TOperationInfo>& Operations();
const TOperationInfo& OperationInfo(TOperationKind kind);

// Memory regions of erase and blank-check.
enum class TRegion { kProgram, kEeprom, kAll };
const char* RegionName(TRegion region);

struct TOperation {
  TOperationKind kind;
  std::string file;                 // program, verify, read
  TRegion region = TRegion::kAll;   // erase, blank-check
  std::optional<uint8_t> revision;  // production-test: the ICD's revision byte; none: read it
  uint8_t rawCode = 0;              // raw: the command number
  std::string rawData;              // raw: its data, escapes resolved
  uint32_t steps = 1;               // step
  std::optional<uint32_t> until;    // go: the program address to stop at
  // go: how long the target may run before it is halted and the operation fails as timed out.
  std::optional<uint32_t> timeoutSeconds;
  uint16_t ramAddress = 0;    // read-ram, write-ram
  uint16_t ramCount = 1;      // read-ram
  uint8_t ramValue = 0;       // write-ram
  std::string Label() const;  // "program sample.hex", "erase all", "id"
};

enum class TConnectionKind { kNone, kSerial, kPort, kUsb, kSim };

struct TCommandLine {
  TConnectionKind connection = TConnectionKind::kNone;
  bool usb = false;       // the USB library (--usb), also for a simulated unit
  int serialPort = 0;     // --serial N
  std::string device;     // --port DEVICE
  std::string usbDevice;  // --usb DESCRIPTION[#SERIAL]; empty: the library's default
  std::string simPart;    // --sim PART
  int simSlots = 0;       // --sim-slots N: the simulated USB unit is a slot loader with N slots
  // --sim-fail-slots N[,N...]: the simulated loader's slots (from 1) whose writes never reach
  // their chip.
  std::vector<int> simFailSlots;
  // --slot N (one slot) or --slots all (every slot the loader has): the operations run once in
  // each slot of a slot loader. Empty and not all: no slot is selected.
  std::vector<int> slots;
  bool allSlots = false;
  std::string fixture;  // --fixture DEVICE: the production test fixture's port
  std::optional<uint32_t> baud;
  std::optional<uint8_t> eraseMode;    // 0 chip, 1 written, 2 none
  std::optional<uint8_t> programMode;  // 1 normal, 0 fast
  std::optional<uint8_t> burnMode;     // bits: 1 program, 2 EEPROM, 4 configuration
  std::string part;                    // --part NAME
  // --serial-from FILE: program burns the next serial number of this counter or list file as
  // the program file's serial-number directive (;BURNTIME) places it.
  std::string serialFrom;
  // --accept-data-outside-chip: a file's data where the chip has no memory is left out with a
  // note instead of failing the operation.
  bool acceptDataOutsideChip = false;
  // --debug: program writes the debug executive with the file, so that reset can halt the chip.
  bool debugDownload = false;
  bool json = false;
  int verbosity = 0;  // -1 quiet, 0 normal, 1 verbose
  std::string logFile;
  std::string library;  // --library FILE; empty: the one beside the program
  bool help = false;
  bool version = false;
  std::vector<TOperation> operations;
};

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises TUsageError with a message that says what is wrong and how to put it right.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();

// The data of a raw command as typed: \xHH is the byte HH, \n a line break, two backslashes one
// backslash; everything else stands for itself. Raises TUsageError on a broken escape.
std::string RawCommandData(const std::string& typed);

}  // namespace icdprog
