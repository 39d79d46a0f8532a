// Load and unload actions of the shared library.
#include "driver/interface/lifecycle.h"

namespace {

__attribute__((constructor)) void OnLoad() {
  tethra::LibraryLoaded();
}

__attribute__((destructor)) void OnUnload() {
  tethra::LibraryUnloading();
}

}  // namespace
