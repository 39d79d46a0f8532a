// The register-file shape of the PIC10/12/16 parts the simulator runs: banks, and the registers
// that some parts share between banks. The data sheets give these; parts not in the table take
// the usual shape of their core and memory size.
#pragma once

#include <string>

#include "sim/core/piccore.h"

namespace tethra::sim {

TPicCoreShape PicCoreShape(const std::string& chipName, bool twelveBitCore, uint32_t programWords);

}  // namespace tethra::sim
