// The operations of icdprog, each a short sequence of library calls through the bound exports:
// what it found goes into an outcome (lines for standard output, fields for --json), and a
// failure is raised as EFailure with the exit status its cause calls for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/icdprog/cmdline.h"
#include "tools/icdprog/connection.h"
#include "tools/icdprog/exitcodes.h"
#include "tools/icdprog/progress.h"

namespace icdprog {

struct TOutcome {
  std::vector<std::string> lines;  // results for standard output
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
};

class TOperations {
 public:
  TOperations(TConnection& connection, TProgress& progress)
      : connection_(connection), progress_(progress) {}

  // The part, burn, erase and program modes of the command line, before the first operation.
  void ApplyModes(const TCommandLine& line, TOutcome& outcome);
  // program also writes the debug executive (--debug).
  void SetDebugDownload(bool on) { debugDownload_ = on; }
  // program burns the next serial number of this counter or list file (--serial-from).
  void SetSerialSource(const std::string& file) { serialFrom_ = file; }
  // Runs one operation; outcome keeps what was found even when it raises.
  void Run(const TOperation& operation, TOutcome& outcome);

 private:
  void Program(const TOperation& operation, TOutcome& outcome);
  // serialnumbers.cpp: program with a serial number from --serial-from's file, then verify.
  void ProgramWithSerial(const TOperation& operation, const TethraShortText& name,
                         TOutcome& outcome);
  bool Download(const TethraShortText& name, std::string& message);
  void Verify(const TOperation& operation, TOutcome& outcome);
  void Read(const TOperation& operation, TOutcome& outcome);
  void Erase(const TOperation& operation, TOutcome& outcome);
  void BlankCheck(const TOperation& operation, TOutcome& outcome);
  void Id(TOutcome& outcome);
  void Config(TOutcome& outcome);
  void Checksum(TOutcome& outcome);
  void Vdd(TOutcome& outcome);
  void Run(TOutcome& outcome);
  void Halt(TOutcome& outcome);
  void Info(TOutcome& outcome);
  void TestComm(TOutcome& outcome);
  // productiontest.cpp
  void ProductionTest(const TOperation& operation, TOutcome& outcome);
  uint8_t StoredRevision();
  void Raw(const TOperation& operation, TOutcome& outcome);
  // debugging.cpp
  void Reset(TOutcome& outcome);
  void Step(const TOperation& operation, TOutcome& outcome);
  void Go(const TOperation& operation, TOutcome& outcome);
  void ReadRam(const TOperation& operation, TOutcome& outcome);
  void WriteRam(const TOperation& operation, TOutcome& outcome);
  void Calibrate(TOutcome& outcome);

  // The verification report the library holds (and clears by handing it out).
  std::string TakeVerificationReport();
  // Ends a verifying operation: a non-empty report is a mismatch.
  void ExpectNoDifferences(const std::string& what, TOutcome& outcome);
  std::string TargetName(std::string& message);

  const tethra::host::TDriverExports& Exports() const { return connection_.Library().Exports(); }
  // The export, or EFailure naming the library that lacks it.
  template <typename F>
  F Need(F fn, const char* name) const;

  TConnection& connection_;
  TProgress& progress_;
  bool debugDownload_ = false;
  std::string serialFrom_;
};

template <typename F>
F TOperations::Need(F fn, const char* name) const {
  if (fn == nullptr)
    throw EFailure(
        TExitCode::kOperationFailed,
        "the driver library " + connection_.Library().Path() + " does not offer " + name);
  return fn;
}

// The exit status a false result of the library stands for: by what icdprog knows (a cancel, the
// target-error callback), else by the few driver texts of drivertexts.h the message starts with.
TExitCode ClassifyFailure(const std::string& message);
// The library's message as EFailure with the exit status ClassifyFailure gives it.
[[noreturn]] void FailWith(const std::string& message);
// The library's line breaks ("\r\n", "\n\r") as plain "\n", without a trailing one.
std::string PlainLines(const std::string& text);

}  // namespace icdprog
