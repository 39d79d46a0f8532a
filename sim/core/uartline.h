// The serial line between the PC and a unit: 8N1 characters sent at one rate and sampled by a
// receiver at another. At equal rates bytes pass unchanged; at different rates the receiver sees
// what a real UART would see (other bytes, more or fewer of them), which is how a unit and a PC
// that disagree about the line rate see each other's traffic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tethra::sim {

// Bit time of one character on the line: start bit, 8 data bits, stop bit.
inline constexpr int kBitsPerCharacter = 10;

// What a receiver running at receiveBaud makes of the bytes sent back to back at sendBaud. A
// character with a bad stop bit is delivered all the same (the receiver only flags it).
std::string Reclock(std::string_view sent, uint32_t sendBaud, uint32_t receiveBaud);

}  // namespace tethra::sim
