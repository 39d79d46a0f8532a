// The skeleton every programming worker shares: check the link, detect the target into
// programming access, run the flow's body, and leave programming mode again. The guard below owns
// that last step, so that a flow leaves programming mode the same way whether its body returns,
// raises, or the host cancels it; the few flows that end differently say so in their options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/interface/guardedop.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"
#include "driver/targets/fpic18.h"
#include "tethra.h"

namespace tethra {

// The host's progress callback as the family flows call it.
TProgress ProgressOf(TethraProgressCallback callback);

// The guarded operation of most programming exports: the lock in the export's name, a linked ICD
// of a debug-capable kind.
GuardedOperation StandardOperation(const char* name);

// How a flow leaves programming mode when its body returns. After an exception or a cancel every
// flow leaves it through the family's EndSession, whose own failure is not reported: the failure
// that ended the flow is what the host needs to read.
enum class SessionEnd : uint8_t {
  // The family's EndSession, whatever the body returned (verify, blank check, configuration read).
  FamilyEnd,
  // Work that was done ends with the programming-voltage-off command, and a failure of that
  // command is the flow's failure: after a download or an erase the host must learn that the
  // target may still be powered. A body that refused before working ends with EndSession.
  VoltageOffReported,
  // The family flow the body ran (Upload) has left programming mode itself; ending it again would
  // send the ICD a second voltage-off.
  LeftByFlow,
};

// Holds a target in programming mode for the length of a flow's body.
class TProgrammingSessionGuard {
 public:
  TProgrammingSessionGuard(TFPIC& target, TIcdLink& link, SessionEnd end)
      : target_(target), link_(link), end_(end) {}
  // Not closed (an exception or a cancel left the body): the family's EndSession.
  ~TProgrammingSessionGuard();
  TProgrammingSessionGuard(const TProgrammingSessionGuard&) = delete;
  TProgrammingSessionGuard& operator=(const TProgrammingSessionGuard&) = delete;

  // The body returned with workDone as its result: leaves programming mode as end says. A
  // reported voltage-off that fails raises, and the guard still ends the session on the way out.
  void Close(bool workDone);

 private:
  TFPIC& target_;
  TIcdLink& link_;
  SessionEnd end_;
  bool closed_ = false;
};

// What the host reads when detection finds no target, given detection's own reason.
using NotDetectedText = std::function<std::string(const std::string& reason)>;

// A fixed text in place of detection's reason.
NotDetectedText FixedText(const char* text);

struct ProgrammingFlow {
  // Whether the link is checked before detection (the erase goes to detection at once).
  bool checkLink = true;
  // Null: detection's own reason.
  NotDetectedText notDetected;
  SessionEnd end = SessionEnd::FamilyEnd;
};

// Checks the link when asked and detects the target; keepSession leaves it in programming access.
// None: the not-detected text is written to msg.
TFPIC* DetectForFlow(DriverSession& session, bool checkLink, bool keepSession,
                     const NotDetectedText& notDetected, const MsgRef& msg);

// The body works on the detected target in programming access; it returns the export's result
// and writes its own failure texts.
using FlowBody = std::function<bool(TFPIC& target)>;

// Checks the link, detects the target into programming access, runs the body under the session
// guard and closes the session as the flow says. False without a target.
bool RunProgrammingFlow(DriverSession& session, const ProgrammingFlow& flow, const MsgRef& msg,
                        const FlowBody& body);

// Loads the file into the target through the loader its extension selects; false with the reason
// in msg (an empty reason is written on success, as the loaders report). A file that loads but
// holds no data, ends without its end record or holds data the chip has no memory for is put to
// the host's warning callback, one warning each; a stop answer (1) fails the load with the
// warning as the reason, before anything is written to the chip.
bool LoadFileInto(TFPIC& target, const std::string& fileName, TethraWarningCallback warning,
                  const MsgRef& msg);

// The warnings a load report gives reason for, in the order they are put to the host.
std::vector<std::string> LoadWarnings(const TLoadReport& report, const std::string& fileName);
// The host's warning callback as a family object asks it (caption "ICD Warning"): true when the
// host answers stop; none without a callback.
TWarningHook HostWarning(TethraWarningCallback warning);
// Puts each warning to the host's callback (none: the image is used as it is); false, with the
// warning in msg, when the host answers one with stop.
bool HostAcceptsLoad(TethraWarningCallback warning, const TLoadReport& report,
                     const std::string& fileName, const MsgRef& msg);

}  // namespace tethra
