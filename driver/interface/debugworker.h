// The frame every debugging export runs its work in: the command lock as the export takes it,
// the link and ICD-kind guards, the link check, the current target and its debugging layer, and
// the export's own prefix in front of whatever the work raises.
#pragma once

#include <functional>

#include "driver/interface/guardedop.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/link/texts.h"
#include "driver/targets/debugcapable.h"

namespace tethra {

struct DebugExport {
  const char* name;
  CommandLock lock = CommandLock::Take;
  bool requireLink = true;
  bool checkLink = true;
  const char* prefix = "";  // in front of the message of a failed operation
  // What a target without the debugging layer reads.
  const char* noLayerText = texts::kNoDebugSupportContact;
};

using DebugBody = std::function<bool(TDebugCapable& target)>;

// The target as the debugging layer sees it; null when it has none.
TDebugCapable* DebuggingLayerOf(TFPIC* target);

// Runs body on the current target inside the export's guards; false with the frame's texts when
// the link check fails, no target is held or it cannot be debugged.
bool RunDebugExport(DriverSession& session, const DebugExport& exportInfo, const MsgRef& msg,
                    const DebugBody& body);

// The link check of a debugging export: false with "Communication failed " and the cause.
bool LinkChecked(DriverSession& session, const MsgRef& msg, const char* failedPrefix);

// The host's output handler, as the debugging layer hands the program's characters to it.
TOutputHandler HostOutput(TethraOutputHandler handler);

}  // namespace tethra
