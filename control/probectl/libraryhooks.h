// The functions the driver libraries call back into probectl: the idle hook, which keeps the
// windows painted and answering while a library call waits on the GUI thread, and the warning
// callback, which asks the user whether an operation goes on.
#pragma once

#include <cstdint>

namespace probectl {

void OnLibraryIdle();
// Asks through the warning dialog (when warnings are shown); 1 stops the operation.
uint8_t OnLibraryWarning(const uint8_t* message, const uint8_t* caption);

}  // namespace probectl
