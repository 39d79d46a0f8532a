// The diagnostic dump of program memory into a text file: one line per 32 bytes, the address,
// then the bytes in hexadecimal, or a mark where a row could not be read.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"

namespace tethra {

// Nothing is reported: without a linked ICD or a detected target no file is written.
void DumpProgramMemory(DriverSession& session, uint32_t start, uint32_t count,
                       const std::string& fileName);

}  // namespace tethra
