// Removing icdprog's private folder from a signal handler, when a second Ctrl-C ends the program
// at once: only calls that are safe there (no allocation, no locks, no C++ library).
#pragma once

namespace icdprog {

// Removes path and everything below it, as far as it can; symbolic links are removed, never
// followed.
void RemoveTreeSignalSafe(const char* path);

}  // namespace icdprog
