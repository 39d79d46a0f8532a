#include "driver/interface/shorttext.h"

#include <algorithm>
#include <cstring>

namespace tethra {

std::string ReadShortText(const uint8_t* text) {
  if (text == nullptr)
    return {};
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void WriteShortText(uint8_t* buffer, int32_t capacity, std::string_view text) {
  if (buffer == nullptr || capacity < 0)
    return;
  const size_t limit = std::min<size_t>(kShortTextMax, static_cast<size_t>(capacity));
  const size_t length = std::min(text.size(), limit);
  buffer[0] = static_cast<uint8_t>(length);
  std::memcpy(buffer + 1, text.data(), length);
}

}  // namespace tethra
