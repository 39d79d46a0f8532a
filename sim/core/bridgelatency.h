// How the simulated D2XX library tells the simulated unit behind it the latency timer of its USB
// bridge: the client's RFC 2217 signature "ftd2xx-sim latency-timer N" (N in milliseconds), sent
// whenever the host sets the timer. A unit that hears nothing runs with the bridge's default.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tethra::sim {

// The timer a bridge starts with after it is plugged in or opened.
inline constexpr uint8_t kBridgeDefaultLatencyMs = 16;
inline constexpr std::string_view kLatencySignaturePrefix = "ftd2xx-sim latency-timer ";

inline std::string LatencySignature(uint8_t ms) {
  return std::string(kLatencySignaturePrefix) + std::to_string(ms);
}

// The timer a client's signature names; none for any other signature.
inline std::optional<uint8_t> LatencyOfSignature(std::string_view text) {
  if (!text.starts_with(kLatencySignaturePrefix))
    return std::nullopt;
  text.remove_prefix(kLatencySignaturePrefix.size());
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 255)
    return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace tethra::sim
