// The debugging operations: reset into the debugger, step, run until a stop, data memory reads
// and writes, and the oscillator calibration, each through the library's debugging exports.
#include <cstdio>
#include <string>
#include <vector>

#include "common/hextext.h"
#include "tools/icdprog/operations.h"

namespace icdprog {

namespace {

using tethra::host::TMessageBuffer;

// The library's DBG_STOP while a run waits; the idle callback calls it on a cancel.
TethraFn_DBG_STOP runningStop = nullptr;

void StopTheRun() {
  TethraShortText msg{};
  if (runningStop != nullptr)
    runningStop(msg, 255);
}

std::string ProgramAddress(uint32_t address) {
  return "0x" + tethra::UpperHex(address, address > 0xFFFF ? 6 : 4);
}

std::string Byte(uint8_t value) {
  return tethra::UpperHex(value, 2);
}

// A stop value carries 24 bits.
uint32_t StopAddress(int32_t stop) {
  return static_cast<uint32_t>(stop) & 0xFFFFFF;
}

// Clears the stop hook (and the time limit) however the run ends.
class TRunStopScope {
 public:
  TRunStopScope(TethraFn_DBG_STOP stop, uint32_t timeLimitSeconds) {
    runningStop = stop;
    SetRunStopper(StopTheRun);
    SetRunTimeLimit(timeLimitSeconds);
  }
  ~TRunStopScope() {
    SetRunStopper(nullptr);
    runningStop = nullptr;
  }
  TRunStopScope(const TRunStopScope&) = delete;
  TRunStopScope& operator=(const TRunStopScope&) = delete;
};

}  // namespace

void TOperations::Reset(TOutcome& outcome) {
  TMessageBuffer msg;
  if (!Need(Exports().DBG_RESET, "DBG_RESET")(msg.Buffer(), TMessageBuffer::kCapacity))
    FailWith(msg.Text());
  outcome.fields["halted"] = true;
  outcome.lines.push_back("the target is halted at its reset vector");
}

void TOperations::Step(const TOperation& operation, TOutcome& outcome) {
  const auto step = Need(Exports().DBG_STEP, "DBG_STEP");
  int32_t stop = 0;
  uint8_t status = 0;
  for (uint32_t i = 0; i < operation.steps; ++i) {
    TMessageBuffer msg;
    if (!step(&stop, &status, 0, msg.Buffer(), TMessageBuffer::kCapacity)) {
      outcome.fields["stepsDone"] = i;
      FailWith(msg.Text());
    }
  }
  const std::string pc = ProgramAddress(StopAddress(stop));
  outcome.fields["steps"] = operation.steps;
  outcome.fields["pc"] = pc;
  outcome.fields["debugStatus"] = "0x" + Byte(status);
  outcome.lines.push_back("pc " + pc);
}

void TOperations::Go(const TOperation& operation, TOutcome& outcome) {
  const auto go = Need(Exports().DBG_GO, "DBG_GO");
  const auto stop = Need(Exports().DBG_STOP, "DBG_STOP");
  if (operation.until) {
    TMessageBuffer msg;
    if (!Need(Exports().DBG_SET_BREAK, "DBG_SET_BREAK")(*operation.until, msg.Buffer(),
                                                        TMessageBuffer::kCapacity))
      FailWith(msg.Text());
  }
  int32_t stopValue = 0;
  uint8_t status = 0, breakReached = 0;
  TMessageBuffer msg;
  bool ran = false;
  bool timedOut = false;
  {
    TRunStopScope scope(stop, operation.timeoutSeconds.value_or(0));
    ran = go(&stopValue, &status, &breakReached, msg.Buffer(), TMessageBuffer::kCapacity) != 0;
    timedOut = RunTimedOut();
  }
  if (operation.until) {
    // The breakpoint belongs to this operation only.
    TMessageBuffer clearMsg;
    if (const auto clear = Exports().DBG_CLEAR_BREAK; clear != nullptr)
      clear(*operation.until, clearMsg.Buffer(), TMessageBuffer::kCapacity);
  }
  const std::string limit =
      timedOut ? std::to_string(*operation.timeoutSeconds) + " s" : std::string();
  if (!ran) {
    if (timedOut && !CancelRequested()) {
      outcome.fields["timedOut"] = true;
      throw EFailure(TExitCode::kTimedOut,
                     "timed out after " + limit +
                         ", and the target could not be halted: it may still be running: " +
                         PlainLines(msg.Text()));
    }
    FailWith(msg.Text());
  }
  const std::string pc = ProgramAddress(StopAddress(stopValue));
  // A stop that came while the time ran out still counts as the stop.
  timedOut = timedOut && breakReached == 0;
  outcome.fields["pc"] = pc;
  outcome.fields["breakReached"] = breakReached != 0;
  outcome.fields["debugStatus"] = "0x" + Byte(status);
  if (timedOut)
    outcome.fields["timedOut"] = true;
  outcome.lines.push_back((breakReached != 0 ? "stopped at "
                           : timedOut        ? "time limit reached, halted at "
                                             : "stopped on request at ") +
                          pc);
  if (CancelRequested())
    throw EFailure(TExitCode::kCancelled, "cancelled: the target was stopped at " + pc);
  if (timedOut)
    throw EFailure(TExitCode::kTimedOut,
                   "timed out after " + limit + ": the target was halted at " + pc);
}

void TOperations::ReadRam(const TOperation& operation, TOutcome& outcome) {
  std::vector<uint8_t> bytes(operation.ramCount, 0);
  TMessageBuffer msg;
  if (!Need(Exports().DBG_READ_RAM, "DBG_READ_RAM")(operation.ramAddress, operation.ramCount,
                                                    bytes.data(), msg.Buffer(),
                                                    TMessageBuffer::kCapacity))
    FailWith(msg.Text());
  const std::string address = "0x" + tethra::UpperHex(operation.ramAddress, 4);
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  std::string line = address + ":";
  for (uint8_t value : bytes) {
    values.push_back(Byte(value));
    line += " " + Byte(value);
  }
  outcome.fields["address"] = address;
  outcome.fields["bytes"] = values;
  outcome.lines.push_back(line);
}

void TOperations::WriteRam(const TOperation& operation, TOutcome& outcome) {
  const uint8_t value = operation.ramValue;
  TMessageBuffer msg;
  if (!Need(Exports().DBG_WRITE_RAM, "DBG_WRITE_RAM")(operation.ramAddress, 1, &value, msg.Buffer(),
                                                      TMessageBuffer::kCapacity))
    FailWith(msg.Text());
  const std::string address = "0x" + tethra::UpperHex(operation.ramAddress, 4);
  outcome.fields["address"] = address;
  outcome.fields["value"] = "0x" + Byte(value);
  outcome.lines.push_back(address + " = 0x" + Byte(value));
}

void TOperations::Calibrate(TOutcome& outcome) {
  uint16_t opcode = 0;
  double clock = 0;
  TMessageBuffer msg;
  // A production part (not the debug variant on an ICD header): the calibration program of
  // the util folder measures it.
  constexpr uint8_t kProductionPart = 0;
  if (!Need(Exports().DBG_CALIBRATE_TARGET, "DBG_CALIBRATE_TARGET")(
          &opcode, &clock, msg.Buffer(), TMessageBuffer::kCapacity, kProductionPart))
    FailWith(msg.Text());
  char text[64];
  std::snprintf(text, sizeof text, "calibration word 0x%04X, clock %.3f MHz", opcode, clock);
  outcome.fields["opcode"] = "0x" + tethra::UpperHex(opcode, 4);
  outcome.fields["clockMHz"] = clock;
  outcome.lines.push_back(text);
}

}  // namespace icdprog
