// Readable text of chip database records, for `chipdb dump`.
#pragma once

#include <string>

#include "common/chiprecord.h"

namespace tethra::chipdb {

// One record: its number, kind and name, then its fields (chip, debug-information or string
// table) one per line.
std::string DumpRecord(int number, const TChipRecord& record, const TStringTable& strings);

}  // namespace tethra::chipdb
