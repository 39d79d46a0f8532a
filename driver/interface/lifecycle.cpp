#include "driver/interface/lifecycle.h"

#include "driver/interface/applicationinfo.h"
#include "driver/interface/session.h"
#include "driver/target/fileloaders.h"

namespace tethra {

void LibraryLoaded() {
  TheSession();
  TGetFileLoader::Instance();
  TApplicationInfo::Instance();
}

void LibraryUnloading() {
  DriverSession& session = TheSession();
  session.Port.reset();
  session.ForcedChipName.clear();
  session.CurrentCommandName.clear();
}

}  // namespace tethra
