// Numbers as the upper-case hexadecimal digits that the ICD's log, the HEX files, the driver's
// messages and the tools write (device IDs, command words, record fields, checksums, USB
// identities). One helper, so that every place pads and cases them alike.
#pragma once

#include <cstdint>
#include <string>

namespace tethra {

// Appends the value in upper-case hexadecimal, padded with zeros to at least digits digits and
// never cut (printf's "%0*X").
void AppendUpperHex(std::string& out, uint32_t value, int digits);

// The same digits as a text of their own.
std::string UpperHex(uint32_t value, int digits);

}  // namespace tethra
