#include "sim/ftd2xx/simdevices.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tethra::sim {

namespace {

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

bool ParseHex16(std::string_view text, uint16_t& value) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
    text.remove_prefix(2);
  if (text.empty() || text.size() > 4)
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<TSimUsbDevice> ParseSimUsbDevices(const std::string& list) {
  std::vector<TSimUsbDevice> devices;
  for (const std::string& entry : Split(list, ';')) {
    const std::vector<std::string> fields = Split(entry, '|');
    if (fields.size() != 4)
      continue;
    const std::vector<std::string> ids = Split(fields[2], ':');
    TSimUsbDevice device;
    if (ids.size() != 2 || !ParseHex16(ids[0], device.vendorId) ||
        !ParseHex16(ids[1], device.productId))
      continue;
    device.description = fields[0];
    device.serialNumber = fields[1];
    device.busy = fields[3] == "busy";
    if (!device.busy)
      device.url = fields[3];
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<TSimUsbDevice> SimUsbDevicesFromEnvironment() {
  const char* list = std::getenv("TETHRA_SIM_USB");
  return ParseSimUsbDevices(list != nullptr ? list : "");
}

}  // namespace tethra::sim
