#include "driver/interface/notavailable.h"

#include "driver/link/texts.h"

namespace tethra {

bool AnswerNotAvailable(DriverSession& session, const std::string& exportName,
                        const PendingGuard& guard, const MsgRef& msg) {
  const GuardedOperation operation{
      .name = guard.lockName != nullptr ? guard.lockName : exportName,
      .lock = guard.lock,
      .requireLink = guard.requireLink,
      .kind = guard.kind,
  };
  return RunGuarded(session, operation, msg, [&] {
    msg.Write(exportName + texts::kNotAvailable);
    return false;
  });
}

}  // namespace tethra
