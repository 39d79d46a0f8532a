#include "driver/interface/lifecycle.h"

#include "common/pc_chipr.h"
#include "common/pc_dirs.h"
#include "driver/interface/rawcommand.h"
#include "driver/interface/session.h"
#include "driver/link/D2XXUnit.h"
#include "driver/link/debuglog.h"
#include "driver/link/icdexceptions.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/getpic.h"
#include "platform/applicationinfo.h"

namespace tethra {

namespace {

// The D2XX code's notes go to the communication log's plain line writer. A note that cannot be
// written has no one to be reported to (it may come from a destructor): the log has closed itself.
void WriteD2LineToLog(const std::string& line) {
  try {
    TDebugLog::Instance().LogLine(line);
  } catch (const Exception&) {
  }
}

}  // namespace

void LibraryLoaded() {
  // The log first: objects made later are gone before it, so their last words can still be logged.
  TDebugLog::Instance();
  TheSession();
  TGetPic::Instance();
  TGetFileLoader::Instance();
  // Target detection looks chips up from the first operation on.
  SetChipDatabase(GetChipDatabasePath());
  TApplicationInfo::Instance();
  SetD2LineWriter(WriteD2LineToLog);
  LoadD2XX();
}

void LibraryUnloading() {
  DriverSession& session = TheSession();
  TGetPic::Instance().Release();
  session.Link.DropPort();
  ReleaseLLProcessor();
  UnloadD2XX();
  session.Detection.ForcedChipName.clear();
  session.CurrentCommandName.clear();
  try {
    TDebugLog::Instance().FinishLog();
  } catch (const Exception&) {
    // The host is unloading the library; there is no caller left to tell.
  }
}

}  // namespace tethra
