// The debugger commands: the unit resets the target into its debug executive and then halts,
// runs and single-steps it, and reaches its memories through the executive. Memory commands need
// a halted target; a target the executive does not hold is answered with 0xFF.
#include <algorithm>
#include <cmath>

#include "sim/core/commandparts.h"

namespace tethra::sim {

namespace {

constexpr uint8_t kStatusCode = 0xD0;
constexpr uint8_t kHaltedState = 0;
constexpr uint8_t kRunningState = 1;
constexpr uint8_t kResetFlavours = 3;  // the reset parameters the executive knows

TDebugCore* Core(TUnitContext& unit) {
  return unit.target ? &unit.target->Debug() : nullptr;
}

// The executive holds the target (halted or running).
TDebugCore* Debugging(TUnitContext& unit) {
  TDebugCore* core = Core(unit);
  return core && core->State() != TRunState::kNotDebugging ? core : nullptr;
}

TDebugCore* Halted(TUnitContext& unit) {
  TDebugCore* core = Core(unit);
  return core && core->Halted() ? core : nullptr;
}

std::string Status(uint8_t state, uint32_t pc) {
  return char(state) + Le24(pc);
}

// The unit's own clock as the executive's speed count is taken against it, in MHz: a unit with
// a bootloader runs at 40 MHz, and so does a slot loader's slave; older ones by their hardware
// revision.
double ReferenceMHz(const TUnitContext& unit) {
  if (unit.hasBootloader || unit.throughSlave)
    return 40.0;
  const uint8_t revision = unit.model.revision;
  if (revision >= 32 && revision <= 95)
    return 20.0;
  if ((revision >= 96 && revision <= 127) || (revision >= 160 && revision <= 191))
    return 40.0;
  return 3.68;
}

bool CountFits(size_t count, size_t header) {
  return count + header <= kMaxReplyPayload;
}

TCommandResult ReadRam(TUnitContext& unit, std::string_view p, bool words) {
  TDebugCore* core = Halted(unit);
  const uint32_t address = Address16(p);
  const size_t count = uint8_t(p[2]);
  if (!core || !CountFits(count, 2))
    return Bad();
  if (words && (!core->WordRegisters() || address % 2 != 0 || count % 2 != 0))
    return Bad();
  std::string data;
  if (!core->ReadRam(address, count, data))
    return Bad();
  return Reply(0xE0, std::string(p.substr(0, 2)) + data);
}

}  // namespace

std::string TargetStatus(const TUnitContext& unit) {
  const TDebugCore* core = unit.target ? &unit.target->Debug() : nullptr;
  if (!core || core->State() == TRunState::kNotDebugging)
    return Status(kRunningState, kStillRunning);
  return Status(core->Running() ? kRunningState : kHaltedState, core->ReportedPc());
}

TCommandResult HoldReset(TUnitContext& unit, std::string_view) {
  unit.targetHeldInReset = true;
  unit.mclr = TMclrLevel::kVss;
  if (TDebugCore* core = Core(unit))
    core->Leave();
  return Reply(kStatusCode, Status(kHaltedState, 0));
}

TCommandResult ReleaseReset(TUnitContext& unit, std::string_view) {
  unit.targetHeldInReset = false;
  unit.mclr = TMclrLevel::kVdd;
  return Reply(kStatusCode, Status(kRunningState, 0));
}

TCommandResult ResetIntoDebugger(TUnitContext& unit, std::string_view p) {
  if (uint8_t(p[0]) >= kResetFlavours)
    return Bad();
  unit.targetHeldInReset = false;
  unit.mclr = TMclrLevel::kVdd;
  TDebugCore* core = Core(unit);
  // Without a target nothing answers the executive's call and nothing halts; a chip without
  // its executive in place runs its program as after any reset.
  if (core && unit.target->DebugEntryInPlace())
    core->ResetIntoDebugger();
  else if (core)
    core->ResetAndRunFree();
  return Reply(kStatusCode, TargetStatus(unit));
}

TCommandResult HaltTarget(TUnitContext& unit, std::string_view) {
  TDebugCore* core = Debugging(unit);
  if (!core)
    return Bad();
  core->Halt();
  return Reply(kStatusCode, TargetStatus(unit));
}

TCommandResult ContinueTarget(TUnitContext& unit, std::string_view p) {
  TDebugCore* core = Halted(unit);
  const uint8_t stream = uint8_t(p[3]);
  if (!core || stream > 1)
    return Bad();
  core->Continue(Address24(p), stream == 1);
  // With the stream on the link belongs to the program until it stops or the host breaks in;
  // otherwise the executive confirms that the target runs.
  if (core->Streaming())
    return Silent();
  return Reply(kStatusCode, TargetStatus(unit));
}

TCommandResult SingleStep(TUnitContext& unit, std::string_view) {
  TDebugCore* core = Halted(unit);
  if (!core)
    return Bad();
  core->Step();
  return Reply(kStatusCode, TargetStatus(unit));
}

TCommandResult CheckDebugger(TUnitContext& unit, std::string_view) {
  if (!Debugging(unit))
    return Bad();
  return Reply(kStatusCode, TargetStatus(unit));
}

TCommandResult ReadRam8(TUnitContext& unit, std::string_view p) {
  return ReadRam(unit, p, false);
}

TCommandResult ReadRam16(TUnitContext& unit, std::string_view p) {
  return ReadRam(unit, p, true);
}

TCommandResult WriteRam(TUnitContext& unit, std::string_view p) {
  TDebugCore* core = Halted(unit);
  if (!core || !core->WriteRam(Address16(p), p.substr(2)))
    return Bad();
  return Done();
}

TCommandResult DebugReadEeprom(TUnitContext& unit, std::string_view p) {
  const size_t count = uint8_t(p[2]);
  if (!Halted(unit) || !CountFits(count, 2) || unit.target->Chip().eepromBytes == 0)
    return Bad();
  std::string data;
  unit.target->ReadEeprom(Address16(p), count, data);
  return Reply(0xE2, std::string(p.substr(0, 2)) + data);
}

TCommandResult DebugWriteEeprom(TUnitContext& unit, std::string_view p) {
  if (!Halted(unit) || unit.target->Chip().eepromBytes == 0)
    return Bad();
  double busyMs = 0;
  unit.target->WriteEeprom(Address16(p), p.substr(2), busyMs);
  return Done(busyMs);
}

TCommandResult DebugWriteRom(TUnitContext& unit, std::string_view p) {
  double busyMs = 0;
  // The executive rewrites whole cells: what it writes replaces what was there.
  if (!Halted(unit) || !unit.target->WriteRom(Address24(p), p.substr(3), true, busyMs))
    return Bad();
  return Done(busyMs);
}

TCommandResult DebugReadRom(TUnitContext& unit, std::string_view p) {
  const size_t count = uint8_t(p[3]);
  if (!Halted(unit) || !CountFits(count, 3) || count % size_t(unit.target->bytesPerCell()) != 0)
    return Bad();
  std::string data;
  if (!unit.target->ReadRom(Address24(p), count, data))
    return Bad();
  return Reply(0xC4, std::string(p.substr(0, 3)) + data);
}

TCommandResult ReadTargetSpeed(TUnitContext& unit, std::string_view) {
  TDebugCore* core = Halted(unit);
  if (!core)
    return Bad();
  // The executive counts the target's clock against the unit's: 0 when the target's clock stands.
  const double mhz = core->ClockMHz();
  const long count = mhz <= 0 ? 0 : std::lround(32.0 * ReferenceMHz(unit) / mhz);
  return Reply(0x97, Le16(uint32_t(std::clamp(count, 0L, 0xFFFFL))));
}

TCommandResult ReadStack(TUnitContext& unit, std::string_view p) {
  TDebugCore* core = Halted(unit);
  const size_t count = uint8_t(p[2]);
  std::string data;
  if (!core || !CountFits(count, 3) || !core->ReadStack(Address16(p), count, data))
    return Bad();
  return Reply(0xE6, std::string(p.substr(0, 3)) + data);
}

TCommandResult WriteStack(TUnitContext& unit, std::string_view p) {
  TDebugCore* core = Halted(unit);
  if (!core || !core->WriteStack(Address16(p), p.substr(2)))
    return Bad();
  return Done();
}

}  // namespace tethra::sim
