#include "driver/link/lognames.h"

#include <cstddef>

namespace tethra {

namespace {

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

// Target ROM access modes, as named in the log. The modes of the chip algorithms 41, 42, 44 and 45
// are sent but have no name.
struct NamedAccessMode {
  AccessMode mode;
  const char* name;
};
using M = AccessMode;
constexpr NamedAccessMode kAccessNames[] = {
    {M::Pic1216cxxxProgramOnly, "PIC1216cxxx program only"},
    {M::Pic16c50xProgramOnly, "PIC16c50x program only"},
    {M::Pic16c66xProgramOnly, "PIC16c66x program only"},
    {M::Pic10F200_4ProgramOnly, "PIC10F200/4 program only"},
    {M::Pic16F81xEraseProgram, "PIC16F81x erase program"},
    {M::Pic16F54ProgramOnly, "PIC16F54 program only"},
    {M::Pic16F57_9ProgramOnly, "PIC16F57/9 program only"},
    {M::Pic16F202_6ProgramOnly, "PIC16F202/6 program only"},
    {M::Pic16F913_4ProgramOnly, "PIC16F913/4 program only"},
    {M::Pic16F916_7ProgramOnly, "PIC16F916/7 program only"},
    {M::Pic16F716ProgramOnly, "PIC16F716 program only"},
    {M::Pic12F508ProgramOnly, "PIC12F508 program only"},
    {M::Pic12F509ProgramOnly, "PIC12F509 program only"},
    {M::Pic12F609ProgramOnly, "PIC12F609 program only"},
    {M::Pic12F616ProgramOnly, "PIC12F616 program only"},
    {M::Pic16F913_4ProgramErase, "PIC16F913/4 program erase"},
    {M::Pic16ProgramErase, "PIC16 program erase"},
    {M::Pic16ProgramOnly, "PIC16 program only"},
    {M::Pic16AProgramErase, "PIC16A program erase"},
    {M::Pic16AProgramOnly, "PIC16A program only"},
    {M::Pic16F7XProgramOnly, "PIC16F7X program only"},
    {M::Pic16F62xProgramErase, "PIC16F62x program erase"},
    {M::Pic16F62xProgramOnly, "PIC16F62x program only"},
    {M::Pic12FxxxProgramOnly, "PIC12Fxxx program only"},
    {M::Pic16F83_84ProgramErase, "PIC16F83/84 program erase"},
    {M::Pic16F84AProgramErase, "PIC16F84A program erase"},
    {M::Pic16F84AProgramOnly, "PIC16F84A program only"},
    {M::Pic16F81xProgramOnly, "PIC16F81x program only"},
    {M::Pic16F62xAProgramOnly, "PIC16F62xA program only"},
    {M::Pic1216FxxxProgramOnly, "PIC1216Fxxx program only"},
    {M::Pic16F916_7ProgramErase, "PIC16F916/7 program erase"},
    {M::McpProgramOnly, "MCP program only"},
    {M::Pic185xx5ProgramOnly, "PIC185xx5 program only"},
    {M::Pic18x680ProgramOnly, "PIC18x680 program only"},
    {M::Pic18F2_4xx8_64ProgramOnly, "PIC18F2_4xx8_64 program only"},
    {M::Pic18CX01ProgramOnly, "PIC18CX01 program only"},
    {M::Pic18Cxx2xx8ProgramOnly, "PIC18Cxx2xx8 program only"},
    {M::Pic18F2_4xx32_64ProgramOnly, "PIC18F2_4xx32_64 program only"},
    {M::Pic18F2_4xx64_64ProgramOnly, "PIC18F2_4xx64_64 program only"},
    {M::Pic18FX4X0ProgramOnly, "PIC18FX4X0 program only"},
    {M::Pic18Fxx2xx8ProgramOnly, "PIC18Fxx2xx8 program only"},
    {M::Pic18Fxx20ProgramOnly, "PIC18Fxx20 program only"},
    {M::Pic18F0xxProgramOnly, "PIC18F0xx program only"},
    {M::Pic18Fxx2xx8ProgramErase, "PIC18Fxx2xx8 program erase"},
    {M::Pic18Fxx20ProgramErase, "PIC18Fxx20 program erase"},
    {M::Pic18F0xxProgramErase, "PIC18F0xx program erase"},
    {M::Pic18x5x5ProgramErase, "PIC18x5x5 program erase"},
    {M::Pic18x6xxProgramErase, "PIC18x6xx program erase"},
    {M::Pic18F2_4xx8_64ProgramErase, "PIC18F2_4xx8_64 program erase"},
    {M::Pic18F2_4xx32_64ProgramErase, "PIC18F2_4xx32_64 program erase"},
    {M::Pic18F2_4xx64_64ProgramErase, "PIC18F2_4xx64_64 program erase"},
    {M::Pic18F2_4xx16_64ProgramOnly, "PIC18F2_4xx16_64 program only"},
    {M::Pic18FxxJxxProgramOnly, "PIC18FxxJxx program only"},
    {M::Pic18F2_4xx16_64ProgramErase, "PIC18F2_4xx16_64 program erase"},
    {M::DspicProgramOnly, "DSPIC program only"},
    {M::Pic24FProgramOnly, "PIC24F program only"},
    {M::Dspic33F_Pic24HProgramOnly, "DSPIC33F/PIC24H program only"},
};

// What a user-stream byte group from the ICD asks for, by its second byte.
constexpr NamedCode kUserStreamNames[] = {
    {1, "Request data "},
    {2, "Push data "},
    {3, "Pop data "},
};

template <size_t N>
const char* Lookup(const NamedCode (&table)[N], uint8_t code) {
  for (const NamedCode& entry : table) {
    if (entry.code == code)
      return entry.name;
  }
  return nullptr;
}

}  // namespace

const char* CommandLogName(uint8_t code) {
  return Lookup(kCommandNames, code);
}

const char* ResponseLogName(uint8_t code) {
  return Lookup(kResponseNames, code);
}

const char* AccessModeLogName(AccessMode mode) {
  for (const NamedAccessMode& entry : kAccessNames) {
    if (entry.mode == mode)
      return entry.name;
  }
  return nullptr;
}

const char* UserStreamLogName(uint8_t kind) {
  const char* name = Lookup(kUserStreamNames, kind);
  return name != nullptr ? name : "Display data ";
}

}  // namespace tethra
