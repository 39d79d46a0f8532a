#include "driver/interface/session.h"
#include "driver/link/texts.h"

namespace tethra {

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
    msg.Write(texts::kBusy + session.CurrentCommandName);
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
  if (session.Link.Port)
    return true;
  msg.Write(texts::kNoCommunication);
  return false;
}

}  // namespace tethra
