// Feeds byte groups, as the ICD sends them or the PC frames them, to the communication log's
// decoder: each must be described within the group's bytes, starting with its side's label.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/link/logdecoder.h"

namespace {

void CheckDescription(const std::string& description, std::string_view label) {
  if (description.compare(0, label.size(), label) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckDescription(tethra::DescribeFromICD(bytes), "Device: ICD\t");
  CheckDescription(tethra::DescribeFromPC(bytes), "Device: PC\t");
  if (tethra::HexDump(bytes).size() != 3 * size)
    std::abort();
  return 0;
}
