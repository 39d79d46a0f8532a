#include "driver/interface/lifecycle.h"

#include "driver/interface/applicationinfo.h"
#include "driver/interface/session.h"
#include "driver/link/D2XXUnit.h"

namespace tethra {

void LibraryLoaded() {
  TheSession();
  TApplicationInfo::Instance();
  LoadD2XX();
}

void LibraryUnloading() {
  DriverSession& session = TheSession();
  session.Port.reset();
  UnloadD2XX();
  session.ForcedChipName.clear();
  session.CurrentCommandName.clear();
}

}  // namespace tethra
