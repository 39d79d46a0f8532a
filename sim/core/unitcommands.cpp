#include "sim/core/unitcommands.h"

#include "sim/core/commandparts.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tethra::sim {

namespace {

constexpr size_t kLinkTestBytes = 64;

// How the firmware moves a family's program space: bytes per cell and address step per cell.
struct TCellShape {
  size_t bytes;
  uint32_t step;
};
TCellShape ShapeOf(TFamily family) {
  switch (family) {
    case TFamily::kPic16:
      return {2, 1};
    case TFamily::kPic18:
      return {1, 1};
    case TFamily::kDspic:
      return {3, 2};
  }
  return {1, 1};
}

// With no chip listening, the data line stays at its pull-up: every bit the algorithm clocks in
// is 1 (14 bits per word for the PIC16 algorithms).
std::string FloatingBus(TFamily family, size_t count) {
  std::string data(count, char(0xFF));
  if (family == TFamily::kPic16)
    for (size_t i = 1; i < count; i += 2)
      data[i] = char(0x3F);
  return data;
}

// A target enters programming mode only on a programming voltage that really reaches MCLR, and
// hears the ICD only over a clock line that is connected.
bool Listening(const TUnitContext& unit) {
  const bool vppReaches = unit.vppOn && !unit.board.vppPumpDead;
  return unit.target && unit.access && !unit.board.clockLineDead &&
         unit.target->Responds(*unit.access, vppReaches);
}
bool Programming(const TUnitContext& unit) {
  return Listening(unit) && unit.target->RunsAlgorithm(*unit.access);
}

uint8_t AnalogCount(double volts, double voltsPerCount) {
  return uint8_t(std::clamp(std::lround(volts / voltsPerCount), 0L, 255L));
}

constexpr size_t kPortB = 1;
constexpr uint8_t kRtsPin = 0x10;  // port B pin 4
constexpr uint8_t kCtsPin = 0x20;  // port B pin 5

// What the port pins read: outputs their levels, inputs their pull-ups, and port B pin 4 the
// host's RTS through the inverting line driver.
std::array<uint8_t, 3> PinReadings(const TUnitContext& unit) {
  const std::array<uint8_t, 3> levels = OutputLevels(unit);
  std::array<uint8_t, 3> readings{};
  for (size_t port = 0; port < 3; ++port)
    readings[port] = uint8_t(levels[port] | unit.portDirection[port]);
  const bool rtsReaches = !unit.board.rtsWireBroken && (unit.portDirection[kPortB] & kRtsPin) != 0;
  if (rtsReaches && unit.board.hostRts)
    readings[kPortB] &= uint8_t(~kRtsPin);
  if (const std::optional<uint8_t> pin = unit.board.stuckPin; pin && *pin / 8 < 3)
    readings[*pin / 8] &= uint8_t(~(1u << (*pin % 8)));  // shorted to ground: it reads low too
  return readings;
}

double HeaderVdd(const TUnitContext& unit) {
  if (unit.board.vddSenseBroken)
    return 0.0;
  if (unit.target)
    return unit.target->Chip().vdd;
  return unit.board.headerVdd.value_or(0.0);
}

double GeneratedVpp(const TUnitContext& unit) {
  if (!unit.vppOn || unit.board.vppPumpDead)
    return 0.0;
  return unit.threeVolt ? kVppThreeVolt : kVppFiveVolt;
}

std::string SignalStates(const TUnitContext& unit) {
  const std::array<uint8_t, 3> readings = PinReadings(unit);
  std::string states(readings.begin(), readings.end());
  states.push_back(char(AnalogCount(HeaderVdd(unit), kVddVoltsPerCount)));
  states.push_back(char(AnalogCount(GeneratedVpp(unit), kVppVoltsPerCount)));
  return states;
}

uint8_t VersionCode(const TUnitContext& unit) {
  return unit.hawk ? 0xA1 : 0x90;
}
std::string VersionBytes(const TIcdModel& model) {
  return {char(model.firmwareMajor), char(model.firmwareMinor), char(model.firmwareBuild)};
}

// ---- link and maintenance commands ----

TCommandResult FirmwareVersion(TUnitContext& unit, std::string_view) {
  return Reply(VersionCode(unit), VersionBytes(unit.model));
}

TCommandResult ChangeBaudRate(TUnitContext& unit, std::string_view p) {
  const uint32_t baud = BaudForCode(uint8_t(p[0]));
  if (baud == 0)
    return Bad();
  unit.pendingBaud = baud;
  return Reply(0x91, std::string(p));
}

TCommandResult TestLink(TUnitContext&, std::string_view p) {
  if (p.size() + 1 > kMaxReplyPayload)
    return Bad();
  bool intact = p.size() == kLinkTestBytes;
  for (size_t i = 0; intact && i < p.size(); ++i)
    intact = uint8_t(p[i]) == uint8_t(5 * i);
  return Reply(0x92, char(intact ? 0 : 1) + std::string(p));
}

TCommandResult SetSignals(TUnitContext& unit, std::string_view p) {
  for (size_t port = 0; port < 3; ++port) {
    unit.portDirection[port] = uint8_t(p[port]);
    unit.portData[port] = uint8_t(p[3 + port]);
  }
  return Reply(0x95, SignalStates(unit));
}

TCommandResult ReportSignals(TUnitContext& unit, std::string_view) {
  return Reply(0x95, SignalStates(unit));
}

TCommandResult WriteIcdEeprom(TUnitContext& unit, std::string_view p) {
  const size_t address = uint8_t(p[0]);
  const std::string_view data = p.substr(1);
  if (address + data.size() > kIcdEepromBytes)
    return Bad();
  std::copy(data.begin(), data.end(), unit.eeprom.begin() + long(address));
  return Done();
}

TCommandResult ReadIcdEeprom(TUnitContext& unit, std::string_view p) {
  const size_t address = uint8_t(p[0]);
  const size_t count = uint8_t(p[1]);
  if (address + count > kIcdEepromBytes)
    return Bad();
  std::string reply(1, p[0]);
  reply.append(unit.eeprom.begin() + long(address), unit.eeprom.begin() + long(address + count));
  return Reply(0xE3, reply);
}

TCommandResult SupportedFamily(TUnitContext& unit, std::string_view) {
  return Reply(0xE5, std::string(1, char(unit.model.families)));
}

TCommandResult MaxPacketSize(TUnitContext& unit, std::string_view) {
  if (unit.model.maxPacket == 0)
    return Bad();
  return Reply(0xE7, std::string(1, char(unit.model.maxPacket)));
}

TCommandResult StartFirmwareInFirmware(TUnitContext&, std::string_view) {
  return Bad();
}

// ---- target programming commands ----

TCommandResult VoltageOn(TUnitContext& unit, std::string_view p) {
  if (uint8_t(p[0]) > 1)
    return Bad();
  unit.vppOn = true;
  unit.mclr = TMclrLevel::kVpp;
  unit.threeVolt = p[0] == 1;
  if (unit.target)  // programming mode takes the chip from the debug executive
    unit.target->Debug().Leave();
  return Done();
}

TCommandResult SetAccess(TUnitContext& unit, std::string_view p) {
  const std::optional<TAccessMode> mode = FindAccessMode(uint8_t(p[0]));
  if (!mode || (unit.model.families & uint8_t(mode->family)) == 0)
    return Bad();
  unit.access = mode;
  return Done();
}

TCommandResult WriteRom(TUnitContext& unit, std::string_view p) {
  if (!unit.access)
    return Bad();
  const uint32_t address = Address24(p);
  const std::string_view data = p.substr(3);
  const TCellShape shape = ShapeOf(unit.access->family);
  if (address % shape.step != 0 || data.size() % shape.bytes != 0)
    return Bad();
  double busyMs = 0;
  if (Programming(unit) &&
      !unit.target->WriteRom(address, data, unit.access->eraseBeforeWrite, busyMs))
    return Bad();
  return Done(busyMs);
}

TCommandResult Erase(TUnitContext& unit, std::string_view p) {
  if (!unit.access || uint8_t(p[0]) > uint8_t(TEraseType::kBulk))
    return Bad();
  double busyMs = 0;
  if (Programming(unit))
    unit.target->Erase(TEraseType(p[0]), busyMs);
  return Done(busyMs);
}

TCommandResult ReadRom(TUnitContext& unit, std::string_view p) {
  if (!unit.access)
    return Bad();
  const uint32_t address = Address24(p);
  const size_t count = uint8_t(p[3]);
  const TCellShape shape = ShapeOf(unit.access->family);
  if (address % shape.step != 0 || count % shape.bytes != 0 || count + 3 > kMaxReplyPayload)
    return Bad();
  std::string data;
  if (!Listening(unit))
    data = FloatingBus(unit.access->family, count);
  else if (!unit.target->ReadRom(address, count, data))
    return Bad();
  return Reply(0xC4, std::string(p.substr(0, 3)) + data);
}

TCommandResult WriteDataEeprom(TUnitContext& unit, std::string_view p) {
  if (!unit.access)
    return Bad();
  double busyMs = 0;
  if (Programming(unit))
    unit.target->WriteEeprom(Address16(p), p.substr(2), busyMs);
  return Done(busyMs);
}

TCommandResult ReadDataEeprom(TUnitContext& unit, std::string_view p) {
  if (!unit.access)
    return Bad();
  const size_t count = uint8_t(p[2]);
  if (count + 2 > kMaxReplyPayload)
    return Bad();
  std::string data(count, char(0xFF));
  if (Listening(unit))
    unit.target->ReadEeprom(Address16(p), count, data);
  return Reply(0xE2, std::string(p.substr(0, 2)) + data);
}

TCommandResult VoltageOff(TUnitContext& unit, std::string_view) {
  unit.vppOn = false;
  unit.mclr = unit.targetHeldInReset ? TMclrLevel::kVss : TMclrLevel::kVdd;
  unit.threeVolt = false;
  unit.access.reset();  // ends the programming session
  return Done();
}

// ---- the firmware's command table ----

struct TCommand {
  uint8_t code;
  THandler handler;
  int minPayload;  // payload length accepted: minPayload..maxPayload
  int maxPayload;
  bool hawkOnly = false;  // the Hawk's socket and panel commands
};

constexpr int kAny = 254;

constexpr std::array kFirmwareCommands = {
    TCommand{0x10, FirmwareVersion, 0, 0},
    TCommand{0x11, ChangeBaudRate, 1, 1},
    TCommand{0x12, TestLink, 0, kAny},
    TCommand{0x14, SetSignals, 6, 6},
    TCommand{0x15, ReportSignals, 0, 0},
    TCommand{0x17, WriteIcdEeprom, 1, kAny},
    TCommand{0x18, ReadIcdEeprom, 2, 2},
    TCommand{0x1A, SupportedFamily, 0, 0},
    TCommand{0x1B, MaxPacketSize, 0, 0},
    TCommand{0x1C, ToggleClockData, 0, 0, true},
    TCommand{0x20, SetPinoutAndVdd, 3, 3, true},
    TCommand{0x21, Deactivate, 1, 1, true},
    TCommand{0x22, SelectVpp, 1, 1, true},
    TCommand{0x23, SetStatusLeds, 1, 1, true},
    TCommand{0x24, ReadTargetVdd, 1, 1, true},
    TCommand{0x25, ButtonControl, 1, 1, true},
    TCommand{0x26, ConfigurePinout, 0, 0, true},
    TCommand{0x31, StartReload, 0, 0},
    TCommand{0x40, VoltageOn, 1, 1},
    TCommand{0x41, SetAccess, 1, 1},
    TCommand{0x42, WriteRom, 3, kAny},
    TCommand{0x43, Erase, 1, 1},
    TCommand{0x44, ReadRom, 4, 4},
    TCommand{0x45, WriteDataEeprom, 2, kAny},
    TCommand{0x46, ReadDataEeprom, 3, 3},
    TCommand{0x47, VoltageOff, 0, 0},
    TCommand{0x50, HoldReset, 0, 0},
    TCommand{0x51, ReleaseReset, 0, 0},
    TCommand{0x52, ResetIntoDebugger, 1, 1},
    TCommand{0x53, HaltTarget, 0, 0},
    TCommand{0x54, ContinueTarget, 4, 4},
    TCommand{0x55, SingleStep, 0, 0},
    TCommand{0x56, CheckDebugger, 0, 0},
    TCommand{0x60, ReadRam8, 3, 3},
    TCommand{0x61, WriteRam, 3, kAny},
    TCommand{0x62, DebugReadEeprom, 3, 3},
    TCommand{0x63, DebugWriteEeprom, 3, kAny},
    TCommand{0x64, DebugWriteRom, 4, kAny},
    TCommand{0x65, DebugReadRom, 4, 4},
    TCommand{0x66, ReadTargetSpeed, 0, 0},
    TCommand{0x67, ReadStack, 3, 3},
    TCommand{0x68, WriteStack, 3, kAny},
    TCommand{0x69, ReadRam16, 3, 3},
    TCommand{0xB0, StartFirmwareInFirmware, 0, 0},
};

// The firmware's own loader: it takes a new image and little else.
constexpr std::array kFirmwareLoaderCommands = {
    TCommand{0x31, StartReload, 0, 0},
    TCommand{0x32, WriteIcdRom, 4, kAny},
    TCommand{0x33, FinishReload, 0, 0},
};

// A bootloader: the ICD ROM and "start firmware".
constexpr std::array kBootloaderCommands = {
    TCommand{0x31, StartReload, 0, 0},  TCommand{0x32, WriteIcdRom, 5, kAny},
    TCommand{0x33, FinishReload, 0, 0}, TCommand{0x34, ReadIcdRom, 4, 4},
    TCommand{0x3A, EraseIcdRom, 4, 4},  TCommand{0xB0, StartFirmwareFromLoader, 0, 0},
};

template <size_t N>
TCommandResult Run(const std::array<TCommand, N>& table, TUnitContext& unit, uint8_t code,
                   std::string_view payload) {
  for (const TCommand& command : table) {
    if (command.code != code)
      continue;
    const int size = int(payload.size());
    if (size < command.minPayload || size > command.maxPayload)
      return Bad();
    if (command.hawkOnly && !unit.model.hawk)
      return Bad();
    return command.handler(unit, payload);
  }
  return Bad();
}

}  // namespace

const char* UnitModeName(TUnitMode mode) {
  switch (mode) {
    case TUnitMode::kHeldInReset:
      return "held in reset";
    case TUnitMode::kFirmware:
      return "firmware";
    case TUnitMode::kBootloader:
      return "bootloader";
    case TUnitMode::kStuckBootloader:
      return "stuck in bootloader";
    case TUnitMode::kNeedsReload:
      return "needs reload";
    case TUnitMode::kSilent:
      return "silent";
    case TUnitMode::kStopped:
      return "stopped";
    case TUnitMode::kMicrochip:
      return "Microchip firmware";
  }
  return "?";
}

std::array<uint8_t, 3> OutputLevels(const TUnitContext& unit) {
  std::array<uint8_t, 3> levels{};
  for (size_t port = 0; port < 3; ++port)
    levels[port] = uint8_t(unit.portData[port] & ~unit.portDirection[port]);
  if (const std::optional<uint8_t> pin = unit.board.stuckPin; pin && *pin / 8 < 3)
    levels[*pin / 8] &= uint8_t(~(1u << (*pin % 8)));
  return levels;
}

bool CtsLine(const TUnitContext& unit) {
  if (unit.board.ctsWireBroken)
    return false;
  const bool driven = (unit.portDirection[kPortB] & kCtsPin) == 0;
  // An input floats at its pull-up, which the line driver turns into a low CTS.
  return driven && (OutputLevels(unit)[kPortB] & kCtsPin) == 0;
}

uint32_t BaudForCode(uint8_t code) {
  static constexpr std::array<uint32_t, 8> kRates = {9600, 19200, 38400,  57600,
                                                     0,    0,     115200, 250000};
  return code < kRates.size() ? kRates[code] : 0;
}

TCommandResult ExecuteCommand(TUnitContext& unit, uint8_t code, std::string_view payload) {
  switch (unit.mode) {
    case TUnitMode::kFirmware:
      return Run(kFirmwareCommands, unit, code, payload);
    case TUnitMode::kBootloader:
    case TUnitMode::kStuckBootloader:
      return Run(kBootloaderCommands, unit, code, payload);
    case TUnitMode::kNeedsReload:
      return Run(kFirmwareLoaderCommands, unit, code, payload);
    case TUnitMode::kHeldInReset:
    case TUnitMode::kSilent:
    case TUnitMode::kStopped:
    case TUnitMode::kMicrochip:  // packets mean nothing to the Microchip firmware
      break;
  }
  return TCommandResult{.reply = false};
}

}  // namespace tethra::sim
