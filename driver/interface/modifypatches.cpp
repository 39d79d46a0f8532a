#include "driver/interface/modifypatches.h"

#include <functional>
#include <string>

#include "driver/interface/programmingflow.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"
#include "driver/targets/getpic.h"

namespace tethra {

namespace {

using QueuePatch = std::function<void(TFPIC& target, const std::string& bytes)>;

// Queues count bytes of buffer with the current target; without one the patch is refused.
bool QueueOnCurrentTarget(DriverSession& session, const char* name, const char* prefix,
                          uint32_t count, const uint8_t* buffer, const MsgRef& msg,
                          const QueuePatch& queue) {
  GuardedOperation operation = StandardOperation(name);
  operation.prefix = prefix;
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = TGetPic::Instance().CurrentTarget();
    if (target == nullptr) {
      msg.Write(texts::kNoTargetText);
      return false;
    }
    const std::string bytes = buffer != nullptr && count != 0
                                  ? std::string(reinterpret_cast<const char*>(buffer), count)
                                  : std::string();
    queue(*target, bytes);
    return true;
  });
}

}  // namespace

bool ModifyRom(DriverSession& session, uint32_t address, uint32_t count, const uint8_t* buffer,
               const MsgRef& msg) {
  return QueueOnCurrentTarget(session, "DBG_MODIFY_ROM", texts::kModifyRomFailed, count, buffer,
                              msg, [&](TFPIC& target, const std::string& bytes) {
                                target.ModifyProgram(static_cast<int32_t>(address), bytes);
                              });
}

bool ModifyEeprom(DriverSession& session, uint16_t address, uint16_t count, const uint8_t* buffer,
                  const MsgRef& msg) {
  return QueueOnCurrentTarget(
      session, "DBG_MODIFY_EEPROM", texts::kModifyEepromFailed, count, buffer, msg,
      [&](TFPIC& target, const std::string& bytes) { target.ModifyEeprom(address, bytes); });
}

}  // namespace tethra
