#include "driver/interface/guardedop.h"

#include <exception>

#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "platform/diagnostics.h"

namespace tethra {

namespace {

constexpr TDiagnostics kDiag("export");

// Clears the command lock when the operation ends, whichever way it ends.
class LockRelease {
 public:
  LockRelease(DriverSession& session, bool active) : session_(session), active_(active) {}
  ~LockRelease() {
    if (active_)
      LeaveCommand(session_);
  }
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  DriverSession& session_;
  bool active_;
};

}  // namespace

bool RunConverting(const std::string& prefix, const MsgRef& msg, const Worker& worker) {
  try {
    return worker();
  } catch (const Exception& error) {
    msg.Write(prefix + error.Message());
  } catch (const std::exception& error) {
    msg.Write(prefix + error.what());
  } catch (...) {
    msg.Write(prefix + texts::kUnknownError);
  }
  return false;
}

bool RunGuarded(DriverSession& session, const GuardedOperation& operation, const MsgRef& msg,
                const Worker& worker) {
  kDiag.Spew(operation.name);
  if (operation.lock == CommandLock::Take && !EnterCommand(session, operation.name, msg)) {
    return false;
  }
  LockRelease release(session, operation.lock != CommandLock::None);
  if (operation.requireLink && !RequireLink(session, msg))
    return false;
  if (operation.kind != nullptr && !operation.kind(session.Link.ConnectionState)) {
    msg.Write(texts::kUnsupportedKind);
    return false;
  }
  return RunConverting(operation.prefix, msg, worker);
}

}  // namespace tethra
