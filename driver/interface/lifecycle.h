// What the library does when it is loaded into a host and when it is unloaded.
#pragma once

namespace tethra {

// Session defaults, the communication log object, the file loaders and the idle hook.
void LibraryLoaded();
// Destroys the port, finishes the log and clears the session's names.
void LibraryUnloading();

}  // namespace tethra
