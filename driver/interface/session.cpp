#include "driver/interface/session.h"

namespace tethra {

bool IsDebugCapableKind(uint8_t state) {
  return state == VendorFirmware || state == Hawk || state == SlotLoader || state == GangLoader;
}

bool IsHawkKind(uint8_t state) {
  return state == Hawk;
}

bool IsHawkOrSlotKind(uint8_t state) {
  return state == Hawk || state == SlotLoader;
}

SoftwareSupportInfo DefaultSoftwareSupportInfo() {
  SoftwareSupportInfo info{};
  info[0] = kSoftwareSupportInfoSize;  // record size, little-endian
  info[7] = 0x04;                      // host word 0x04000000
  return info;
}

DriverSession& TheSession() {
  static DriverSession session;
  return session;
}

bool EnterCommand(DriverSession& session, const std::string& name, const MsgRef& msg) {
  if (session.CommandInProgress) {
    msg.Write(kBusyText + session.CurrentCommandName);
    return false;
  }
  session.CurrentCommandName = name;
  session.CommandInProgress = true;
  return true;
}

void LeaveCommand(DriverSession& session) {
  session.CommandInProgress = false;
}

bool RequireLink(const DriverSession& session, const MsgRef& msg) {
  if (session.Port)
    return true;
  msg.Write(kNoCommunicationText);
  return false;
}

}  // namespace tethra
