#include "driver/interface/lifecycle.h"

#include "driver/interface/applicationinfo.h"
#include "driver/interface/icdexceptions.h"
#include "driver/interface/session.h"
#include "driver/link/debuglog.h"
#include "driver/target/fileloaders.h"

namespace tethra {

void LibraryLoaded() {
  // The log first: objects made later are gone before it, so their last words can still be logged.
  TDebugLog::Instance();
  TheSession();
  TGetFileLoader::Instance();
  TApplicationInfo::Instance();
}

void LibraryUnloading() {
  DriverSession& session = TheSession();
  session.Port.reset();
  session.ForcedChipName.clear();
  session.CurrentCommandName.clear();
  try {
    TDebugLog::Instance().FinishLog();
  } catch (const Exception&) {
    // The host is unloading the library; there is no caller left to tell.
  }
}

}  // namespace tethra
