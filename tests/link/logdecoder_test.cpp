// How the communication log describes what the PC sends and what the ICD answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "driver/link/baudcodes.h"
#include "driver/link/logdecoder.h"

namespace tethra {
namespace {

using ::testing::StartsWith;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values)
    bytes += static_cast<char>(value);
  return bytes;
}

// A wire frame: start byte, length (code plus payload), code, payload, XOR checksum.
std::string Frame(uint8_t code, const std::string& payload = "", uint8_t start = 0x04) {
  std::string frame;
  frame += static_cast<char>(start);
  frame += static_cast<char>(payload.size() + 1);
  frame += static_cast<char>(code);
  frame += payload;
  uint8_t sum = 0;
  for (size_t i = 1; i < frame.size(); ++i)
    sum ^= static_cast<uint8_t>(frame[i]);
  frame += static_cast<char>(sum);
  return frame;
}

std::string Frame(uint8_t code, std::initializer_list<int> payload) {
  return Frame(code, Bytes(payload));
}

// Upper-case hexadecimal, each byte followed by a space, written out independently of the decoder.
std::string Dump(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X ", byte);
    text += cell;
  }
  return text;
}

// The 64 test bytes of the link test: byte i = 5 * i.
std::string LinkTestBytes() {
  std::string bytes;
  for (int i = 0; i < 64; ++i)
    bytes += static_cast<char>(5 * i);
  return bytes;
}

TEST(LogDecoder, ShortFirmwareRequestHasNoDetailsAndAGoodChecksum) {
  EXPECT_EQ(DescribeFromPC(Bytes({0x04, 0x01, 0x10, 0x11})),
            "Device: PC\tReport firmware version \t");
}

TEST(LogDecoder, FramesTooShortForACodeAreDumped) {
  EXPECT_EQ(DescribeFromPC(Bytes({0x04, 0x01})), "Device: PC\tPacket length is too short \t04 01 ");
  EXPECT_EQ(DescribeFromICD(Bytes({0x03})), "Device: ICD\tPacket length is too short \t03 ");
}

TEST(LogDecoder, WrongChecksumAddsTheBadChecksumLinesAfterTheDescription) {
  EXPECT_EQ(DescribeFromICD(Bytes({0x04, 0x04, 0x90, 0x01, 0x05, 0x00, 0x91})),
            "Device: ICD\tReport ICD firmware version \n\tMajor version number: 01\n"
            "\tMinor version number: 05\t\n*** BAD CS *** \n\n\t\t\t\t\t04 04 90 01 05 00 91 ");
  EXPECT_EQ(DescribeFromPC(Bytes({0x04, 0x01, 0x10, 0x10})),
            "Device: PC\tReport firmware version \t\n*** BAD CS *** \n\n\t\t\t\t\t04 01 10 10 ");
}

TEST(LogDecoder, HexDumpIsUpperCaseWithATrailingSpace) {
  EXPECT_EQ(HexDump(Bytes({0x00, 0xAB, 0x0f, 0xFF})), "00 AB 0F FF ");
  EXPECT_EQ(HexDump(""), "");
}

struct DescriptionCase {
  const char* what;
  bool fromPC;
  std::string bytes;
  std::string expected;
  friend void PrintTo(const DescriptionCase& c, std::ostream* out) { *out << c.what; }
};

class LogDecoderDetails : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(LogDecoderDetails, DescribesTheBytes) {
  const DescriptionCase& c = GetParam();
  const std::string prefix = c.fromPC ? "Device: PC\t" : "Device: ICD\t";
  EXPECT_EQ(c.fromPC ? DescribeFromPC(c.bytes) : DescribeFromICD(c.bytes), prefix + c.expected);
}

const DescriptionCase kPCCases[] = {
    {"baud change", true, Frame(0x11, {0x06}), "Change baud rate \n\tBaud rate: 115200\t"},
    {"baud change of another length", true, Frame(0x11, {0x06, 0x00}), "Change baud rate \t"},
    {"link test", true, Frame(0x12, LinkTestBytes()),
     "Test RS232 Link " + Dump(LinkTestBytes()) + "\t"},
    {"signal states", true, Frame(0x14, {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C}),
     "Set signal states \n\tPort A Tris: 01\n\tPort B Tris: 02\n\tPort C Tris: 03\n"
     "\tPort A Data: 0A\n\tPort B Data: 0B\n\tPort C Data: 0C\t"},
    {"ICD EEPROM write", true, Frame(0x17, {0x05, 0xAB, 0xCD}),
     "Write to the ICD data EEPROM \n\tAddress: 05\n\tData:AB CD \t"},
    {"ICD EEPROM read", true, Frame(0x18, {0x05, 0x02}),
     "Read from the ICD data EEPROM \n\tAddress: 05\n\tCount: 02\t"},
    {"hawk pinout", true, Frame(0x20, {0x03, 0x34, 0x12}),
     "Set hawk pinout and vdd \n\tPinout: 03\n\tlsb vdd: 34\n\tlsb vdd: 12\t"},
    {"hawk deactivate", true, Frame(0x21, {0x01}), "Hawk deactivate \n\tstatus: 01\t"},
    {"hawk vpp", true, Frame(0x22, {0x02}), "Set hawk vpp \n\tvpp: 02\t"},
    {"hawk status", true, Frame(0x23, {0xFE}), "Hawk Set Status \n\tstatus: FE\t"},
    {"hawk vdd source", true, Frame(0x24, {0x01}), "Hawk read target vdd \n\tsource: 01\t"},
    {"hawk button off", true, Frame(0x25, {0x00}), "Hawk Button Control status:disabled\t"},
    {"hawk button on", true, Frame(0x25, {0x01}), "Hawk Button Control status:enabled\t"},
    {"hawk button other", true, Frame(0x25, {0x02}), "Hawk Button Control \t"},
    {"ICD ROM write", true, Frame(0x32, {0x40, 0x18, 0x00, 0xDE, 0xAD}),
     "Write to ICD ROM \n\tAddress: 001840%\n\tData:DE AD \t"},
    // Six bytes reach the address rule, whose third address byte is then the checksum.
    {"ICD ROM write without data", true, Frame(0x32, {0x40, 0x18}),
     "Write to ICD ROM \n\tAddress: 691840%\n\tData:\t"},
    {"ICD ROM read", true, Frame(0x34, {0x00, 0x10, 0x02, 0x20}),
     "Read from the ICD ROM \n\tAddress: 021000%\n\tCount: 20\t"},
    {"ICD ROM erase", true, Frame(0x3A, {0x00, 0x10, 0x00, 0x04}),
     "Erase ICD ROM \n\tAddress: 001000\n\tCount: 04\t"},
    {"target ROM read", true, Frame(0x44, {0xFF, 0x1F, 0x00, 0x40}),
     "Read from the target ROM \n\tAddress: 001FFF\n\tCount: 40\t"},
    {"debugger ROM read", true, Frame(0x65, {0xFF, 0x1F, 0x00, 0x40}),
     "Debugger reads from target ROM\n\tAddress: 001FFF\n\tCount: 40\t"},
    {"5-volt programming", true, Frame(0x40, {0x00}),
     "Turn on progamming voltage 04 02 40 00 42 std rook running at 5 volts\t"},
    {"3-volt programming", true, Frame(0x40, {0x01}),
     "Turn on progamming voltage 04 02 40 01 43 rook-3v running at 3 volts\t"},
    {"programming voltage without mode", true, Frame(0x40),
     "Turn on progamming voltage 04 01 40 41 \t"},
    {"named access", true, Frame(0x41, {0x11}),
     "Set target ROM access PIC16 program only 04 02 41 11 52 \t"},
    {"unnamed access", true, Frame(0x41, {0x36}),
     "Set target ROM access Unknown access 04 02 41 36 75 \t"},
    {"target ROM write", true, Frame(0x42, {0x00, 0x01, 0x00, 0xAA, 0xBB}),
     "Write to the target ROM \n\tAddress: 000100\n\tData:AA BB \t"},
    {"debugger ROM write", true, Frame(0x64, {0x00, 0x01, 0x00, 0xAA}),
     "Debugger writes to target ROM\n\tAddress: 000100\n\tData:AA \t"},
    {"program space erase", true, Frame(0x43, {0x00}),
     "Erase the target 04 02 43 00 41 Program space\t"},
    {"EEPROM erase", true, Frame(0x43, {0x01}), "Erase the target 04 02 43 01 40 EEPROM data\t"},
    {"bulk erase", true, Frame(0x43, {0x02}), "Erase the target 04 02 43 02 43 Bulk erase\t"},
    {"unknown erase", true, Frame(0x43, {0x09}),
     "Erase the target 04 02 43 09 48 Unknown erase type\t"},
    {"target EEPROM write", true, Frame(0x45, {0x10, 0x00, 0x12, 0x34}),
     "Write to the target data EEPROM \n\tAddress: 0010\n\tData:12 34 \t"},
    {"debugger RAM write", true, Frame(0x61, {0x10, 0x01, 0x12}),
     "Debugger write RAM \n\tAddress: 0110\n\tData:12 \t"},
    {"debugger EEPROM write", true, Frame(0x63, {0x10, 0x00}),
     "Debugger write target data EEPROM \n\tAddress: 0010\n\tData:\t"},
    {"stack write", true, Frame(0x68, {0x02, 0x00, 0x34, 0x12}),
     "Debugger writes target stack\n\tAddress: 0002\n\tData:34 12 \t"},
    {"target EEPROM read", true, Frame(0x46, {0x20, 0x00, 0x08}),
     "Read from the target data EEPROM \n\tAddress: 0020\n\tCount: 08\t"},
    {"debugger RAM read", true, Frame(0x60, {0x20, 0x01, 0x08}),
     "Debugger read RAM 8 \n\tAddress: 0120\n\tCount: 08\t"},
    {"debugger EEPROM read", true, Frame(0x62, {0x20, 0x00, 0x08}),
     "Debugger read target data EEPROM \n\tAddress: 0020\n\tCount: 08\t"},
    {"debugger RAM16 read", true, Frame(0x69, {0x20, 0x00, 0x08}),
     "Debugger read RAM 16\n\tAddress: 0020\n\tCount: 08\t"},
    {"reset into debugger", true, Frame(0x52, {0x01}),
     "Reset the target into the debugger :04 02 52 01 51 \t"},
    {"continue", true, Frame(0x54, {0x00, 0x02, 0x00, 0x01}),
     "Continue \n\tAddress: 000200\n\tUserstream: 01\t"},
    {"stack read", true, Frame(0x67, {0x10, 0x00, 0x04}),
     "Debugger reads target stack\n\tAddress: 0010%\n\tCount:04\t"},
    {"set target", true, Frame(0xB2, {0x01, 0x25, 0x07}),
     "Set target PIC18PIC18F2_4xx32_64 program only7\t"},
    {"set target unknown", true, Frame(0xB2, {0x05, 0x80, 0xC8}),
     "Set target Unknown chip typeUnknown access200\t"},
    {"unknown command", true, Frame(0x90), "Unknown Response 04 01 90 91 \t"},
};

const DescriptionCase kICDCases[] = {
    {"ICD ROM data", false, Frame(0x38, {0x00, 0x10, 0x02, 0x11, 0x22}),
     "ICD read ICD ROM \n\tAddress: 021000\n\tData:11 22 \t"},
    {"ICD ROM reply too short", false, Frame(0x38, {0x00, 0x10}), "ICD read ICD ROM \t"},
    {"firmware version", false, Frame(0x90, {0x01, 0x05, 0x00}),
     "Report ICD firmware version \n\tMajor version number: 01\n\tMinor version number: 05\t"},
    {"hawk firmware version", false, Frame(0xA1, {0x02, 0x0B, 0x00}),
     "Report HAWK firmware version \n\tMajor version number: 02\n\tMinor version number: 0B\t"},
    {"baud changed", false, Frame(0x91, {0x07}), "Change baud rate \n\tBaud rate: 250000\t"},
    {"baud code not used", false, Frame(0x91, {0x04}), "Change baud rate \n\tBaud rate: 0\t"},
    {"link test good", false, Frame(0x92, Bytes({0x00}) + LinkTestBytes()),
     "Test RS232 link \n\tData is good" + Dump(LinkTestBytes()) + "\t"},
    {"link test bad", false, Frame(0x92, Bytes({0x01}) + LinkTestBytes()),
     "Test RS232 link \n\tData is bad" + Dump(LinkTestBytes()) + "\t"},
    {"signal states", false, Frame(0x95, {0x11, 0x22, 0x33, 0x44, 0x55}),
     "Signal States \n\tPort A: 11\n\tPort B: 22\n\tPort C: 33\n\tAI   0: 44\n\tAI   1: 55\t"},
    {"nameless reply", false, Frame(0x96), "\t"},
    {"target speed", false, Frame(0x97, {0x34, 0x12}), "ICD reads target speed \n\tSpeed: 12 34\t"},
    {"hawk button", false, Frame(0xA0, {0x00}), "HAWK button pressed \n\tstatus: 00\t"},
    {"hawk button on start byte 3", false, Frame(0xA0, "\x01", 0x03),
     "HAWK button pressed \n\tstatus: 01\t"},
    {"hawk vdd", false, Frame(0xA2, {0xCD, 0xAB}), "HAWK reads target VDD \n\thvdd,lvdd: ABCD\t"},
    {"reload needed", false, Frame(0xB1), "Firmware needs reloading \t"},
    {"target ROM data", false, Frame(0xC4, {0x00, 0x02, 0x00, 0xFF, 0x3F}),
     "ICD read target ROM \n\tAddress: 000200\n\tData:FF 3F \t"},
    {"target halted", false, Frame(0xD0, {0x00, 0x34, 0x12, 0x00}),
     "Target status \n\tTarget halted\n\tCurrent PC: 001234\t"},
    {"target running", false, Frame(0xD0, {0x01, 0xFF, 0xFF, 0xFF}),
     "Target status \n\tTarget running\n\tCurrent PC: FFFFFF\t"},
    {"RAM data", false, Frame(0xE0, {0x20, 0x00, 0x01, 0x02}),
     "ICD reads target RAM \n\tAddress: 0020\n\tData:01 02 \t"},
    {"RAM reply without data", false, Frame(0xE0, {0x20, 0x00}),
     "ICD reads target RAM \n\tAddress: 0020\n\tData:\t"},
    {"EEPROM data", false, Frame(0xE2, {0x00, 0x01, 0x7F}),
     "ICD reads target data EEPROM \n\tAddress: 0100\n\tData:7F \t"},
    {"stack data", false, Frame(0xE6, {0x00, 0x00, 0x02, 0x34, 0x12}),
     "ICD reads stack \n\tAddress: 0000\n\tData:02 34 12 \t"},
    {"hawk bootloader", false, Frame(0xE1, {0x01, 0x02, 0x03}),
     "HAWK bootloader hardware version \n\tMajor version: 01\n\tMinor version number: 02\n"
     "\tHardware revision: 03\t"},
    {"ICD bootloader", false, Frame(0xE4, {0x01, 0x02, 0x03}),
     "ICD Bootloader hardware revision \n\tMajor version: 01\n\tMinor version number: 02\n"
     "\tHardware revision: 03\t"},
    {"ICD EEPROM data", false, Frame(0xE3, {0x00, 0x07}),
     "ICD EEPROM data \n\tAddress: 00\n\tData:07 \t"},
    {"family PIC16", false, Frame(0xE5, {0x01}), "ICD reads supported target family\n\tPIC16\t"},
    {"family PIC18", false, Frame(0xE5, {0x02}), "ICD reads supported target family\n\tPIC18\t"},
    {"family both", false, Frame(0xE5, {0x03}),
     "ICD reads supported target family\n\tPIC16 and PIC18\t"},
    {"family all", false, Frame(0xE5, {0x07}),
     "ICD reads supported target family\n\tPIC16,PIC18 and DSPIC\t"},
    {"family unknown", false, Frame(0xE5, {0x05}),
     "ICD reads supported target family\n\tunknown target family\t"},
    {"packet size", false, Frame(0xE7, {0x40}),
     "ICD reads maximum supported packet size \n\tPacket Size: 40\t"},
    {"wrong mode", false, Frame(0xFF), "The ICD unit is in the wrong mode \t"},
    {"unknown reply", false, Frame(0x10), "Unknown Response 04 01 10 11 \t"},
};

const DescriptionCase kByteCases[] = {
    {"NAK from PC", true, Bytes({0x05}), "Packet not accepted "},
    {"NAK from ICD", false, Bytes({0x05}), "Packet not accepted "},
    {"accept from PC", true, Bytes({0x06}), "Packet accepted "},
    {"accept from ICD", false, Bytes({0x06}), "Packet accepted 06 "},
    {"ack from PC", true, Bytes({0x07}), "Acknowledgment "},
    {"ack from ICD", false, Bytes({0x07}), "Acknowledgement 07 "},
    {"user stream from PC", true, Bytes({0x08, 0x01}), "User Stream "},
    {"stream request", false, Bytes({0x08, 0x01, 0x41}), "User Stream \n\tRequest data 08 01 41 "},
    {"stream push", false, Bytes({0x08, 0x02}), "User Stream \n\tPush data 08 02 "},
    {"stream pop", false, Bytes({0x08, 0x03}), "User Stream \n\tPop data 08 03 "},
    {"stream display", false, Bytes({0x08, 0x09, 0x30}), "User Stream \n\tDisplay data 08 09 30 "},
    {"stream too short", false, Bytes({0x08}), "Packet length is too short \t08 "},
    {"unknown from PC", true, Bytes({0xAB, 0x01}), "Unknown data: AB 01 "},
    {"unknown from ICD", false, Bytes({0x00}), "\tUnknown data: 00 "},
};

std::string CaseName(const ::testing::TestParamInfo<DescriptionCase>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Commands, LogDecoderDetails, ::testing::ValuesIn(kPCCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Responses, LogDecoderDetails, ::testing::ValuesIn(kICDCases), CaseName);
INSTANTIATE_TEST_SUITE_P(SingleBytes, LogDecoderDetails, ::testing::ValuesIn(kByteCases), CaseName);

const std::map<int, std::string> kExpectedCommandNames = {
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
    {0x31, "Start firmware reload "},
    {0x32, "Write to ICD ROM "},
    {0x33, "Firmware reload is finished "},
    {0x34, "Read from the ICD ROM "},
    {0x3A, "Erase ICD ROM "},
    {0xB0, "Start firmware"},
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
    {0xB2, "Set target "},
    {0x1C, "toggle clk and data pins"},
    {0x20, "Set hawk pinout and vdd "},
    {0x21, "Hawk deactivate "},
    {0x22, "Set hawk vpp "},
    {0x23, "Hawk Set Status "},
    {0x24, "Hawk read target vdd "},
    {0x25, "Hawk Button Control "},
    {0x26, "configure the set pinout(vp,clk,data,vdd to 5)"},
};

const std::map<int, std::string> kExpectedResponseNames = {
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

// Every code of a direction: a named code starts its description with the name, any other code
// is an "Unknown Response" with the frame dumped.
void WalkNames(bool fromPC, const std::map<int, std::string>& names) {
  const std::string device = fromPC ? "Device: PC\t" : "Device: ICD\t";
  for (int code = 0; code < 256; ++code) {
    const std::string frame = Frame(static_cast<uint8_t>(code));
    const std::string description = fromPC ? DescribeFromPC(frame) : DescribeFromICD(frame);
    const auto name = names.find(code);
    if (name == names.end()) {
      EXPECT_EQ(description, device + "Unknown Response " + Dump(frame) + "\t") << code;
    } else {
      EXPECT_THAT(description, StartsWith(device + name->second)) << code;
      EXPECT_EQ(description.find("Unknown"), std::string::npos) << code;
      EXPECT_EQ(description.find("BAD CS"), std::string::npos) << code;
    }
  }
}

TEST(LogDecoderTables, EveryCommandCodeIsNamedOrUnknown) {
  WalkNames(true, kExpectedCommandNames);
}

TEST(LogDecoderTables, EveryResponseCodeIsNamedOrUnknown) {
  WalkNames(false, kExpectedResponseNames);
}

const std::map<int, std::string> kExpectedAccessNames = {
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

TEST(LogDecoderTables, EveryAccessModeIsNamedInBothAccessCommands) {
  for (int mode = 0; mode < 256; ++mode) {
    const auto found = kExpectedAccessNames.find(mode);
    const std::string name = found != kExpectedAccessNames.end() ? found->second : "Unknown access";
    const std::string access = Frame(0x41, {mode});
    EXPECT_EQ(DescribeFromPC(access),
              "Device: PC\tSet target ROM access " + name + " " + Dump(access) + "\t")
        << mode;
    EXPECT_EQ(DescribeFromPC(Frame(0xB2, {0x02, mode, 0x0C})),
              "Device: PC\tSet target DSPIC" + name + "12\t")
        << mode;
  }
}

TEST(LogDecoderTables, EveryBaudCodeIsShownAsItsRateInBothDirections) {
  const std::map<int, std::string> rates = {{0, "9600"},  {1, "19200"},  {2, "38400"},
                                            {3, "57600"}, {6, "115200"}, {7, "250000"}};
  for (int code = 0; code < 256; ++code) {
    const auto found = rates.find(code);
    const std::string line =
        "\n\tBaud rate: " + (found != rates.end() ? found->second : "0") + "\t";
    EXPECT_EQ(DescribeFromPC(Frame(0x11, {code})), "Device: PC\tChange baud rate " + line) << code;
    EXPECT_EQ(DescribeFromICD(Frame(0x91, {code})), "Device: ICD\tChange baud rate " + line)
        << code;
  }
}

TEST(BaudCodes, RatesAndCodesMapBothWays) {
  for (const BaudCode& entry : kBaudCodes) {
    EXPECT_EQ(BaudCodeFor(entry.baud), entry.code) << entry.baud;
    EXPECT_EQ(BaudRateForCode(entry.code), entry.baud) << entry.baud;
  }
  EXPECT_EQ(BaudCodeFor(14400), std::nullopt);
  EXPECT_EQ(BaudCodeFor(0), std::nullopt);
  EXPECT_EQ(BaudRateForCode(4), 0u);
  EXPECT_EQ(BaudRateForCode(5), 0u);
}

}  // namespace
}  // namespace tethra
