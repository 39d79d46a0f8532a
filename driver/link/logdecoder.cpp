#include "driver/link/logdecoder.h"

#include <string>
#include <vector>

#include "common/hextext.h"
#include "driver/link/baudcodes.h"
#include "driver/link/lognames.h"

namespace tethra {

namespace {

enum class Side { PC, ICD };

// A byte value and the text the log shows for it.
struct NamedCode {
  uint8_t code;
  const char* name;
};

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
      AppendUpperHex(out, ByteAt(frame, positions[next++]), 2);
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
      const char* name = AccessModeLogName(static_cast<AccessMode>(ByteAt(frame, first)));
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
  const char* name = side == Side::PC ? CommandLogName(code) : ResponseLogName(code);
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
    out += "\n\t";
    out += UserStreamLogName(ByteAt(bytes, 1));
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
    AppendUpperHex(out, static_cast<uint8_t>(byte), 2);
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
