// The answer of the export whose work this library does not do yet: the slave firmware update.
// It keeps the guard its finished form will have (command lock, link and ICD kind), so
// that a host meets the same busy, link and kind answers before and after the work exists; past
// the guard it answers false with a text that names the export and says only that it is not
// available here. Nothing is sent to the ICD and nothing is claimed about the ICD or the target.
#pragma once

#include <string>

#include "driver/interface/guardedop.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

struct PendingGuard {
  CommandLock lock = CommandLock::Take;
  bool requireLink = true;
  KindPredicate kind = nullptr;
  const char* lockName = nullptr;  // registered instead of the export's name where the two differ
};

// The guard of a locked export on a linked ICD of any kind.
inline constexpr PendingGuard kLockLink{};

// Runs the guard, then answers false with the export's "not available" text.
bool AnswerNotAvailable(DriverSession& session, const std::string& exportName,
                        const PendingGuard& guard, const MsgRef& msg);

}  // namespace tethra
