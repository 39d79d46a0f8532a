// Reading the target into a file, as the unattended runs "/RA" (the whole device, a HEX file)
// and "/RD" (the data EEPROM only) do.
#pragma once

#include <QString>

#include "control/tethra.h"

namespace probectl {

// False after showing the library's message in the error dialog.
bool ReadDeviceToFile(tethra::host::TDriverBinding& driver, const QString& file);
// Reads with the burn mode set to the data EEPROM alone, then sets every memory again.
bool ReadDataEepromToFile(tethra::host::TDriverBinding& driver, const QString& file);

}  // namespace probectl
