// Load and unload actions of the shared library.
//
// The unload actions are registered with atexit once the library's objects exist, not run from
// the library's destructor function: handlers registered by a shared library run when it is
// unloaded and, for a host that ends with the library still loaded, at exit before the objects
// made earlier are destroyed. A destructor function would run after them and find the session
// and its port already gone.
#include <cstdlib>

#include "driver/interface/lifecycle.h"

namespace {

void OnUnload() {
  tethra::LibraryUnloading();
}

__attribute__((constructor)) void OnLoad() {
  tethra::LibraryLoaded();
  std::atexit(OnUnload);
}

}  // namespace
