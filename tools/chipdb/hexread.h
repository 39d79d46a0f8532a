// A small Intel HEX reader for the debug executives that gpasm assembles at build time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tethra::chipdb {

// The bytes of the file by address (records 00, 01, 02 and 04); on a malformed line, an empty
// map and the reason in error.
std::map<uint32_t, uint8_t> ReadIntelHex(const std::string& text, std::string& error);

}  // namespace tethra::chipdb
