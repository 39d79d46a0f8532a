// Length-prefixed texts as they cross the exported interface, and the message pair (Msg) that
// carries failure texts back to the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tethra {

inline constexpr int kShortTextMax = 255;

// Copies a ShortText argument (length byte, then characters); a null pointer reads as empty.
std::string ReadShortText(const uint8_t* text);

// Writes text into a ShortText of the given capacity: cut to 255 characters, then to the capacity.
// A null buffer or a capacity below zero writes nothing.
void WriteShortText(uint8_t* buffer, int32_t capacity, std::string_view text);

// The caller's message buffer and its capacity. Written only when there is something to report;
// never cleared first.
class MsgRef {
 public:
  MsgRef() = default;
  MsgRef(uint8_t* buffer, int32_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Write(std::string_view text) const { WriteShortText(buffer_, capacity_, text); }

 private:
  uint8_t* buffer_ = nullptr;
  int32_t capacity_ = 0;
};

}  // namespace tethra
