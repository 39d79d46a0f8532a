#include "driver/interface/calibration.h"

#include "common/pc_dirs.h"
#include "driver/interface/debugworker.h"
#include "driver/interface/programmingflow.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/getpic.h"
#include "driver/targets/verificationresults.h"

namespace tethra {

namespace {

// Where the calibration value lives: the last program word of the four parts.
constexpr int32_t kCalibrationWordAddress = 1023;

// Writes the calibration program into the part and lets it run; false with the reason in msg.
bool RunCalibrationProgram(DriverSession& session, TDebugCapable& target, const std::string& file,
                           const MsgRef& msg) {
  if (TGetFileLoader::Instance().FindLoader(file) == nullptr) {
    msg.Write(texts::kInvalidCalibrationFile);
    return false;
  }
  if (!LoadFileInto(target, file, session.WarningCallback, msg))
    return false;
  target.ApplyReservedBits();
  target.PreserveFactoryConfig();
  target.DownloadDefault(TProgress(), false, false, true);
  target.WriteConfiguration();
  const TVerificationResults& results = TVerificationResults::Instance();
  if (results.HasEepromProblems() || results.HasProgramProblems()) {
    msg.Write(texts::kCalibrationVerifyErrors);
    return false;
  }
  target.SelectAlgorithm();
  ProgrammingVoltageOff(session.Link);
  ReleaseReset(session.Link);
  return true;
}

// The debug variant of the part runs the debug executive instead.
void StartDebugExecutive(TDebugCapable& target) {
  target.PreserveFactoryConfig();
  target.DownloadDebugExecutive(TProgress(), false, 100, 0, 100, 0, false);
  target.WriteConfiguration();
}

// The value found goes into the last program word, which must read back the same.
bool WriteCalibrationWord(TDebugCapable& target, uint16_t opcode, const MsgRef& msg) {
  const std::string bytes{char(opcode & 0xFF), char(opcode >> 8)};
  target.WriteProgramDirect(TProgress(), "", bytes, kCalibrationWordAddress);
  std::string check;
  target.ReadProgram(kCalibrationWordAddress, 2, check);
  target.RestoreFactoryConfig();
  if (check == bytes)
    return true;
  msg.Write(texts::kCalibrationNotWritten);
  return false;
}

}  // namespace

std::string CalibrationProgramName(const std::string& chipName) {
  if (chipName == "PIC12F629" || chipName == "PIC12F675")
    return texts::kPic12CalibrationProgram;
  if (chipName == "PIC16F630" || chipName == "PIC16F676")
    return texts::kPic16CalibrationProgram;
  return {};
}

bool CalibrateTarget(DriverSession& session, uint16_t* opcode, double* clock, bool icdChip,
                     const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_CALIBRATE_TARGET"};
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    std::string detection;
    TFPIC* found =
        TGetPic::Instance().DetectTarget(session.Link, session.Detection, true, detection);
    if (found == nullptr) {
      msg.Write(texts::kNoTargetShort);
      return false;
    }
    const std::string program = CalibrationProgramName(found->GetChipName());
    const std::string file = icdChip || program.empty() ? std::string() : GetUtilDir() + program;
    // The production parts have no debug-information record, yet their family's debugging
    // layer measures and sets their clock while the calibration program runs.
    TDebugCapable* target = dynamic_cast<TDebugCapable*>(found);
    // Detection left the target in programming access; every way out leaves it.
    TProgrammingSessionGuard sessionEnd(*found, session.Link, SessionEnd::FamilyEnd);
    if (target == nullptr)
      throw EICDException(texts::kCannotCalibrate);
    if (!icdChip || !file.empty()) {
      if (!RunCalibrationProgram(session, *target, file, msg))
        return false;
    } else {
      StartDebugExecutive(*target);
    }
    // From reset the program (or the executive) answers the ICD's clock and register accesses.
    target->ResetAndHalt();
    uint16_t word = 0;
    double mhz = 0;
    target->CalibrateOscillator(word, mhz);
    if (opcode != nullptr)
      *opcode = word;
    if (clock != nullptr)
      *clock = mhz;
    const bool written = WriteCalibrationWord(*target, word, msg);
    sessionEnd.Close(true);
    return written;
  });
}

}  // namespace tethra
