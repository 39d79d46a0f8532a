// The one way an export runs its worker: command lock, link guard, ICD-kind check, the worker,
// conversion of every escaping exception into a false result and a message, and release of the
// lock on every path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

enum class CommandLock {
  Take,         // takes the lock with the operation's name and releases it afterwards
  None,         // callable while another operation holds the lock
  ReleaseOnly,  // does not take the lock but clears it when done (the stop and read-back exports)
};

using KindPredicate = bool (*)(uint8_t connectionState);

struct GuardedOperation {
  std::string name;  // registered as the lock holder
  CommandLock lock = CommandLock::Take;
  bool requireLink = true;
  KindPredicate kind = nullptr;  // null: every kind of ICD
  std::string prefix;            // put in front of the message of an escaping exception
};

// The worker returns the export's result and writes its own fixed failure texts into msg.
using Worker = std::function<bool()>;

bool RunGuarded(DriverSession& session, const GuardedOperation& operation, const MsgRef& msg,
                const Worker& worker);

// Runs a worker and turns an escaping exception into prefix + its message and a false result.
bool RunConverting(const std::string& prefix, const MsgRef& msg, const Worker& worker);

}  // namespace tethra
