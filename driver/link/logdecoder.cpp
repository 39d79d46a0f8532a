#include "driver/link/logdecoder.h"

#include <string>
#include <vector>

#include "driver/link/baudcodes.h"

namespace tethra {

namespace {

enum class Side { PC, ICD };

struct NamedCode {
  uint8_t code;
  const char* name;
};

// Commands as the PC sends them. 0x16, 0x19 and 0xB2 are never sent by this library but are still
// named, so that a log of another host's traffic reads the same.
constexpr NamedCode kCommandNames[] = {
    {0x10, "Report firmware version "},
    {0x11, "Change baud rate "},
    {0x12, "Test RS232 Link "},
    {0x14, "Set signal states "},
    {0x15, "Report signal states "},
    {0x16, "Test Target "},
    {0x17, "Write to the ICD data EEPROM "},
    {0x18, "Read from the ICD data EEPROM "},
    {0x19, "gets hardware revision from bootloader"},
    {0x1A, "gets supported target family"},
    {0x1B, "gets maximum supported packet size"},
    {0x1C, "toggle clk and data pins"},
    {0x20, "Set hawk pinout and vdd "},
    {0x21, "Hawk deactivate "},
    {0x22, "Set hawk vpp "},
    {0x23, "Hawk Set Status "},
    {0x24, "Hawk read target vdd "},
    {0x25, "Hawk Button Control "},
    {0x26, "configure the set pinout(vp,clk,data,vdd to 5)"},
    {0x31, "Start firmware reload "},
    {0x32, "Write to ICD ROM "},
    {0x33, "Firmware reload is finished "},
    {0x34, "Read from the ICD ROM "},
    {0x3A, "Erase ICD ROM "},
    {0x40, "Turn on progamming voltage "},
    {0x41, "Set target ROM access "},
    {0x42, "Write to the target ROM "},
    {0x43, "Erase the target "},
    {0x44, "Read from the target ROM "},
    {0x45, "Write to the target data EEPROM "},
    {0x46, "Read from the target data EEPROM "},
    {0x47, "Turn off programming voltage "},
    {0x50, "Hold the target in reset "},
    {0x51, "Release the target from reset "},
    {0x52, "Reset the target into the debugger "},
    {0x53, "Halt the target "},
    {0x54, "Continue "},
    {0x55, "Single step the target"},
    {0x56, "Check the debugger "},
    {0x60, "Debugger read RAM 8 "},
    {0x61, "Debugger write RAM "},
    {0x62, "Debugger read target data EEPROM "},
    {0x63, "Debugger write target data EEPROM "},
    {0x64, "Debugger writes to target ROM"},
    {0x65, "Debugger reads from target ROM"},
    {0x66, "Debugger reads target speed"},
    {0x67, "Debugger reads target stack"},
    {0x68, "Debugger writes target stack"},
    {0x69, "Debugger read RAM 16"},
    {0xB0, "Start firmware"},
    {0xB2, "Set target "},
};

// Responses as the ICD sends them. 0x96 is known but has no text.
constexpr NamedCode kResponseNames[] = {
    {0x38, "ICD read ICD ROM "},
    {0x90, "Report ICD firmware version "},
    {0x91, "Change baud rate "},
    {0x92, "Test RS232 link "},
    {0x95, "Signal States "},
    {0x96, ""},
    {0x97, "ICD reads target speed "},
    {0xA0, "HAWK button pressed "},
    {0xA1, "Report HAWK firmware version "},
    {0xA2, "HAWK reads target VDD "},
    {0xB1, "Firmware needs reloading "},
    {0xC4, "ICD read target ROM "},
    {0xD0, "Target status "},
    {0xE0, "ICD reads target RAM "},
    {0xE1, "HAWK bootloader hardware version "},
    {0xE2, "ICD reads target data EEPROM "},
    {0xE3, "ICD EEPROM data "},
    {0xE4, "ICD Bootloader hardware revision "},
    {0xE5, "ICD reads supported target family"},
    {0xE6, "ICD reads stack "},
    {0xE7, "ICD reads maximum supported packet size "},
    {0xFF, "The ICD unit is in the wrong mode "},
};

// Target ROM access modes, as named in the log. Modes 54-59 and 67 are sent but have no name.
constexpr NamedCode kAccessNames[] = {
    {0, "PIC1216cxxx program only"},
    {1, "PIC16c50x program only"},
    {2, "PIC16c66x program only"},
    {3, "PIC10F200/4 program only"},
    {4, "PIC16F81x erase program"},
    {5, "PIC16F54 program only"},
    {6, "PIC16F57/9 program only"},
    {7, "PIC16F202/6 program only"},
    {8, "PIC16F913/4 program only"},
    {9, "PIC16F916/7 program only"},
    {10, "PIC16F716 program only"},
    {11, "PIC12F508 program only"},
    {12, "PIC12F509 program only"},
    {13, "PIC12F609 program only"},
    {14, "PIC12F616 program only"},
    {15, "PIC16F913/4 program erase"},
    {16, "PIC16 program erase"},
    {17, "PIC16 program only"},
    {18, "PIC16A program erase"},
    {19, "PIC16A program only"},
    {20, "PIC16F7X program only"},
    {21, "PIC16F62x program erase"},
    {22, "PIC16F62x program only"},
    {23, "PIC12Fxxx program only"},
    {24, "PIC16F83/84 program erase"},
    {25, "PIC16F84A program erase"},
    {26, "PIC16F84A program only"},
    {27, "PIC16F81x program only"},
    {28, "PIC16F62xA program only"},
    {29, "PIC1216Fxxx program only"},
    {30, "PIC16F916/7 program erase"},
    {31, "MCP program only"},
    {32, "PIC185xx5 program only"},
    {33, "PIC18x680 program only"},
    {34, "PIC18F2_4xx8_64 program only"},
    {35, "PIC18CX01 program only"},
    {36, "PIC18Cxx2xx8 program only"},
    {37, "PIC18F2_4xx32_64 program only"},
    {38, "PIC18F2_4xx64_64 program only"},
    {39, "PIC18FX4X0 program only"},
    {40, "PIC18Fxx2xx8 program only"},
    {41, "PIC18Fxx20 program only"},
    {42, "PIC18F0xx program only"},
    {43, "PIC18Fxx2xx8 program erase"},
    {44, "PIC18Fxx20 program erase"},
    {45, "PIC18F0xx program erase"},
    {46, "PIC18x5x5 program erase"},
    {47, "PIC18x6xx program erase"},
    {48, "PIC18F2_4xx8_64 program erase"},
    {49, "PIC18F2_4xx32_64 program erase"},
    {50, "PIC18F2_4xx64_64 program erase"},
    {51, "PIC18F2_4xx16_64 program only"},
    {52, "PIC18FxxJxx program only"},
    {53, "PIC18F2_4xx16_64 program erase"},
    {64, "DSPIC program only"},
    {65, "PIC24F program only"},
    {66, "DSPIC33F/PIC24H program only"},
};

// What a user-stream byte group from the ICD asks for, by its second byte.
constexpr NamedCode kUserStreamNames[] = {
    {1, "Request data "},
    {2, "Push data "},
    {3, "Pop data "},
};
constexpr const char* kUserStreamOther = "Display data ";

template <size_t N>
const char* Lookup(const NamedCode (&table)[N], uint8_t code) {
  for (const NamedCode& entry : table) {
    if (entry.code == code)
      return entry.name;
  }
  return nullptr;
}

// One field of a packet's details. Positions are 0-based frame positions: 0 the start byte,
// 1 the length, 2 the code, 3 the first payload byte.
enum class FieldKind {
  Hex,         // text is a format whose "%.2x" slots are filled from positions, in order
  Data,        // "\tData:" and every byte from positions[0] up to the checksum
  Bytes,       // the bytes from positions[0] to positions[1] as "%.2x "
  Choice,      // the choice for the byte at positions[0], else text (nothing when empty)
  Baud,        // "\tBaud rate: " and the rate for the code at positions[0]
  AccessName,  // the access-mode name for the byte at positions[0], else text
  Decimal,     // the byte at positions[0] in decimal
  FrameDump,   // text, then a hex dump of the whole frame
};

struct Field {
  FieldKind kind;
  std::string text;
  std::vector<size_t> positions;
  std::vector<NamedCode> choices;
};

Field Hex(std::string format, std::vector<size_t> positions) {
  return {FieldKind::Hex, std::move(format), std::move(positions), {}};
}
Field Data(size_t first) {
  return {FieldKind::Data, "\tData:", {first}, {}};
}
Field Bytes(size_t first, size_t last) {
  return {FieldKind::Bytes, "", {first, last}, {}};
}
Field Choice(size_t position, std::vector<NamedCode> choices, std::string otherwise = "") {
  return {FieldKind::Choice, std::move(otherwise), {position}, std::move(choices)};
}
Field Baud(size_t position) {
  return {FieldKind::Baud, "\tBaud rate: ", {position}, {}};
}
Field Access(size_t position) {
  return {FieldKind::AccessName, "Unknown access", {position}, {}};
}
Field Decimal(size_t position) {
  return {FieldKind::Decimal, "", {position}, {}};
}
Field FrameDump(std::string lead = "") {
  return {FieldKind::FrameDump, std::move(lead), {}, {}};
}

enum class Length { Any, Exactly, AtLeast };

// Fields printed for a code when the frame length (all bytes, start byte and checksum included)
// matches. A code may have several rules; they apply in order.
struct DetailRule {
  uint8_t code;
  Length match;
  size_t length;
  std::vector<Field> fields;
};

// The usual layouts of memory transfers.
std::vector<Field> Address3Data() {
  return {Hex("\tAddress: %.2x%.2x%.2x", {5, 4, 3}), Data(6)};
}
std::vector<Field> Address2Data() {
  return {Hex("\tAddress: %.2x%.2x", {4, 3}), Data(5)};
}
std::vector<Field> Address3Count(const char* addressFormat) {
  return {Hex(addressFormat, {5, 4, 3}), Hex("\tCount: %.2x", {6})};
}
std::vector<Field> Address2Count() {
  return {Hex("\tAddress: %.2x%.2x", {4, 3}), Hex("\tCount: %.2x", {5})};
}
std::vector<Field> VersionPair() {
  return {Hex("\tMajor version number: %.2x", {3}), Hex("\tMinor version number: %.2x", {4})};
}
std::vector<Field> BootloaderVersion() {
  return {Hex("\tMajor version: %.2x", {3}), Hex("\tMinor version number: %.2x", {4}),
          Hex("\tHardware revision: %.2x", {5})};
}

const std::vector<DetailRule>& CommandDetails() {
  static const std::vector<DetailRule> rules = {
      {0x11, Length::Exactly, 5, {Baud(3)}},
      {0x12, Length::Exactly, 68, {Bytes(3, 66)}},
      {0x14,
       Length::Exactly,
       10,
       {Hex("\tPort A Tris: %.2x", {3}), Hex("\tPort B Tris: %.2x", {4}),
        Hex("\tPort C Tris: %.2x", {5}), Hex("\tPort A Data: %.2x", {6}),
        Hex("\tPort B Data: %.2x", {7}), Hex("\tPort C Data: %.2x", {8})}},
      {0x17, Length::AtLeast, 5, {Hex("\tAddress: %.2x", {3}), Data(4)}},
      {0x18, Length::Exactly, 6, {Hex("\tAddress: %.2x", {3}), Hex("\tCount: %.2x", {4})}},
      {0x20,
       Length::Exactly,
       7,
       {Hex("\tPinout: %.2x", {3}), Hex("\tlsb vdd: %.2x", {4}), Hex("\tlsb vdd: %.2x", {5})}},
      {0x21, Length::Exactly, 5, {Hex("\tstatus: %.2x", {3})}},
      {0x22, Length::Exactly, 5, {Hex("\tvpp: %.2x", {3})}},
      {0x23, Length::Exactly, 5, {Hex("\tstatus: %.2x", {3})}},
      {0x24, Length::Exactly, 5, {Hex("\tsource: %.2x", {3})}},
      {0x25, Length::Exactly, 5, {Choice(3, {{0, "status:disabled"}, {1, "status:enabled"}})}},
      // The ICD-ROM address formats end in a lone "%", which is printed as it stands.
      {0x32, Length::AtLeast, 6, {Hex("\tAddress: %.2x%.2x%.2x%", {5, 4, 3}), Data(6)}},
      {0x34, Length::Exactly, 8, Address3Count("\tAddress: %.2x%.2x%.2x%")},
      {0x3A, Length::Exactly, 8, Address3Count("\tAddress: %.2x%.2x%.2x")},
      {0x40, Length::Any, 0, {FrameDump()}},
      {0x40,
       Length::Exactly,
       5,
       {Choice(3, {{0, "std rook running at 5 volts"}, {1, "rook-3v running at 3 volts"}})}},
      {0x41, Length::Exactly, 5, {Access(3), FrameDump(" ")}},
      {0x42, Length::AtLeast, 7, Address3Data()},
      {0x43, Length::Any, 0, {FrameDump()}},
      {0x43,
       Length::Exactly,
       5,
       {Choice(3, {{0, "Program space"}, {1, "EEPROM data"}, {2, "Bulk erase"}},
               "Unknown erase type")}},
      {0x44, Length::Exactly, 8, Address3Count("\tAddress: %.2x%.2x%.2x")},
      {0x45, Length::AtLeast, 6, Address2Data()},
      {0x46, Length::Exactly, 7, Address2Count()},
      {0x52, Length::Any, 0, {FrameDump(":")}},
      {0x54,
       Length::Exactly,
       8,
       {Hex("\tAddress: %.2x%.2x%.2x", {5, 4, 3}), Hex("\tUserstream: %.2x", {6})}},
      {0x60, Length::Exactly, 7, Address2Count()},
      {0x61, Length::AtLeast, 6, Address2Data()},
      {0x62, Length::Exactly, 7, Address2Count()},
      {0x63, Length::AtLeast, 6, Address2Data()},
      {0x64, Length::AtLeast, 7, Address3Data()},
      {0x65, Length::Exactly, 8, Address3Count("\tAddress: %.2x%.2x%.2x")},
      {0x67, Length::Exactly, 7, {Hex("\tAddress: %.2x%.2x%", {4, 3}), Hex("\tCount:%.2x", {5})}},
      {0x68, Length::AtLeast, 6, Address2Data()},
      {0x69, Length::Exactly, 7, Address2Count()},
      {0xB2,
       Length::Exactly,
       7,
       {Choice(3, {{0, "PIC16"}, {1, "PIC18"}, {2, "DSPIC"}}, "Unknown chip type"), Access(4),
        Decimal(5)}},
  };
  return rules;
}

const std::vector<DetailRule>& ResponseDetails() {
  static const std::vector<DetailRule> rules = {
      {0x38, Length::AtLeast, 7, Address3Data()},
      {0x90, Length::Exactly, 7, VersionPair()},
      {0x91, Length::Exactly, 5, {Baud(3)}},
      {0x92,
       Length::Exactly,
       69,
       {Choice(3, {{0, "\tData is good"}, {1, "\tData is bad"}}), Bytes(4, 67)}},
      {0x95,
       Length::Exactly,
       9,
       {Hex("\tPort A: %.2x", {3}), Hex("\tPort B: %.2x", {4}), Hex("\tPort C: %.2x", {5}),
        Hex("\tAI   0: %.2x", {6}), Hex("\tAI   1: %.2x", {7})}},
      {0x97, Length::Exactly, 6, {Hex("\tSpeed: %.2x %.2x", {4, 3})}},
      {0xA0, Length::Exactly, 5, {Hex("\tstatus: %.2x", {3})}},
      {0xA1, Length::Exactly, 7, VersionPair()},
      {0xA2, Length::Exactly, 6, {Hex("\thvdd,lvdd: %.2x%.2x", {4, 3})}},
      {0xC4, Length::AtLeast, 7, Address3Data()},
      {0xD0,
       Length::Exactly,
       8,
       {Choice(3, {{0, "\tTarget halted"}, {1, "\tTarget running"}}),
        Hex("\tCurrent PC: %.2x%.2x%.2x", {6, 5, 4})}},
      {0xE0, Length::AtLeast, 6, Address2Data()},
      {0xE1, Length::Exactly, 7, BootloaderVersion()},
      {0xE2, Length::AtLeast, 6, Address2Data()},
      {0xE3, Length::AtLeast, 5, {Hex("\tAddress: %.2x", {3}), Data(4)}},
      {0xE4, Length::Exactly, 7, BootloaderVersion()},
      // The family and packet-size replies have no length rule: the first payload byte is read
      // whenever the frame has one.
      {0xE5,
       Length::AtLeast,
       4,
       {Choice(3,
               {{1, "\tPIC16"},
                {2, "\tPIC18"},
                {3, "\tPIC16 and PIC18"},
                {7, "\tPIC16,PIC18 and DSPIC"}},
               "\tunknown target family")}},
      {0xE6, Length::AtLeast, 6, Address2Data()},
      {0xE7, Length::AtLeast, 4, {Hex("\tPacket Size: %.2x", {3})}},
  };
  return rules;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, uint8_t value) {
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 0x0F];
}

uint8_t ByteAt(std::string_view frame, size_t position) {
  return static_cast<uint8_t>(frame[position]);
}

// Fills the "%.2x" slots of a format; any other character, a lone "%" included, stands as it is.
std::string FormatHex(std::string_view format, std::string_view frame,
                      const std::vector<size_t>& positions) {
  constexpr std::string_view kSlot = "%.2x";
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size();) {
    if (format.substr(i, kSlot.size()) == kSlot && next < positions.size()) {
      AppendHexByte(out, ByteAt(frame, positions[next++]));
      i += kSlot.size();
    } else {
      out += format[i++];
    }
  }
  return out;
}

std::string ChoiceText(const Field& field, uint8_t value) {
  for (const NamedCode& choice : field.choices) {
    if (choice.code == value)
      return choice.name;
  }
  return field.text;
}

// A data run may be empty, so only its start may lie beyond the frame.
bool PositionsInFrame(const Field& field, std::string_view frame) {
  if (field.kind == FieldKind::Data)
    return true;
  for (size_t position : field.positions) {
    if (position >= frame.size())
      return false;
  }
  return true;
}

std::string FieldText(const Field& field, std::string_view frame) {
  if (!PositionsInFrame(field, frame))
    return {};
  const size_t first = field.positions.empty() ? 0 : field.positions[0];
  switch (field.kind) {
    case FieldKind::Hex:
      return FormatHex(field.text, frame, field.positions);
    case FieldKind::Data: {
      // The data run up to, not including, the checksum.
      const size_t end = frame.size() - 1;
      return field.text + (first < end ? HexDump(frame.substr(first, end - first)) : "");
    }
    case FieldKind::Bytes:
      return HexDump(frame.substr(first, field.positions[1] - first + 1));
    case FieldKind::Choice:
      return ChoiceText(field, ByteAt(frame, first));
    case FieldKind::Baud:
      return field.text + std::to_string(BaudRateForCode(ByteAt(frame, first)));
    case FieldKind::AccessName: {
      const char* name = Lookup(kAccessNames, ByteAt(frame, first));
      return name != nullptr ? name : field.text;
    }
    case FieldKind::Decimal:
      return std::to_string(ByteAt(frame, first));
    case FieldKind::FrameDump:
      return field.text + HexDump(frame);
  }
  return {};
}

bool LengthMatches(const DetailRule& rule, size_t length) {
  switch (rule.match) {
    case Length::Any:
      return true;
    case Length::Exactly:
      return length == rule.length;
    case Length::AtLeast:
      return length >= rule.length;
  }
  return false;
}

// A field that starts with a TAB is a detail line of its own; the others continue the line.
void AppendField(std::string& out, const std::string& text) {
  if (!text.empty() && text[0] == '\t')
    out += '\n';
  out += text;
}

void AppendDetails(std::string& out, const std::vector<DetailRule>& rules, std::string_view frame) {
  const uint8_t code = ByteAt(frame, 2);
  for (const DetailRule& rule : rules) {
    if (rule.code != code || !LengthMatches(rule, frame.size()))
      continue;
    for (const Field& field : rule.fields)
      AppendField(out, FieldText(field, frame));
  }
}

// The XOR of the bytes from the length byte up to the one before last must equal the last byte.
bool ChecksumMatches(std::string_view frame) {
  uint8_t sum = 0;
  for (size_t i = 1; i + 1 < frame.size(); ++i)
    sum ^= ByteAt(frame, i);
  return sum == ByteAt(frame, frame.size() - 1);
}

void AppendPacket(std::string& out, Side side, std::string_view frame) {
  const uint8_t code = ByteAt(frame, 2);
  const char* name = side == Side::PC ? Lookup(kCommandNames, code) : Lookup(kResponseNames, code);
  if (name == nullptr) {
    out += "Unknown Response ";
    out += HexDump(frame);
  } else {
    out += name;
    AppendDetails(out, side == Side::PC ? CommandDetails() : ResponseDetails(), frame);
  }
  out += '\t';
  if (!ChecksumMatches(frame)) {
    out += "\n*** BAD CS *** \n\n\t\t\t\t\t";
    out += HexDump(frame);
  }
}

void AppendTooShort(std::string& out, std::string_view bytes) {
  out += "Packet length is too short \t";
  out += HexDump(bytes);
}

void AppendUserStream(std::string& out, Side side, std::string_view bytes) {
  if (bytes.size() < 2) {
    AppendTooShort(out, bytes);
    return;
  }
  out += "User Stream ";
  if (side == Side::ICD) {
    const char* kind = Lookup(kUserStreamNames, ByteAt(bytes, 1));
    out += "\n\t";
    out += kind != nullptr ? kind : kUserStreamOther;
    out += HexDump(bytes);
  }
}

std::string Describe(Side side, std::string_view bytes) {
  std::string out = side == Side::PC ? "Device: PC\t" : "Device: ICD\t";
  if (bytes.empty())
    return out;
  switch (ByteAt(bytes, 0)) {
    case 0x03:
    case 0x04:
      if (bytes.size() < 3)
        AppendTooShort(out, bytes);
      else
        AppendPacket(out, side, bytes);
      break;
    case 0x05:
      out += "Packet not accepted ";
      break;
    case 0x06:
      out += "Packet accepted ";
      if (side == Side::ICD)
        out += HexDump(bytes);
      break;
    case 0x07:
      out += side == Side::ICD ? "Acknowledgement " + HexDump(bytes) : "Acknowledgment ";
      break;
    case 0x08:
      AppendUserStream(out, side, bytes);
      break;
    default:
      out += side == Side::ICD ? "\tUnknown data: " : "Unknown data: ";
      out += HexDump(bytes);
      break;
  }
  return out;
}

}  // namespace

std::string HexDump(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char byte : bytes) {
    AppendHexByte(out, static_cast<uint8_t>(byte));
    out += ' ';
  }
  return out;
}

std::string DescribeFromPC(std::string_view bytes) {
  return Describe(Side::PC, bytes);
}

std::string DescribeFromICD(std::string_view bytes) {
  return Describe(Side::ICD, bytes);
}

}  // namespace tethra
