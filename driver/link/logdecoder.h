// Decoding for the communication log: turns a frame the PC sends, or a group of bytes the ICD
// sends, into the readable description that becomes one log entry. Pure: bytes in, text out.
//
// Layout of a description: "Device: PC" or "Device: ICD", a TAB, then the description chosen by the
// first byte. A packet (start byte 0x03 or 0x04) is described by its command or response name,
// then its fields; a field whose text starts with a TAB begins a new line, any other field follows
// on the current line. A packet description ends with a TAB and, when the XOR checksum does not
// match, the "*** BAD CS *** " lines. The entry's time stamp and final line break are the log's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tethra {

std::string DescribeFromPC(std::string_view bytes);
std::string DescribeFromICD(std::string_view bytes);

// Each byte as two upper-case hexadecimal digits followed by a space.
std::string HexDump(std::string_view bytes);

}  // namespace tethra
