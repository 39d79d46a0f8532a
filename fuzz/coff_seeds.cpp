// Writes COFF seed files with the compiler's vendor symbols and extended header into the folder
// given on the command line.
#include <fstream>
#include <iostream>
#include <string>

#include "tests/targets/coffbuilder.h"

using namespace tethra;
using namespace tethra::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: coff_seeds FOLDER\n";
    return 2;
  }
  CoffBuilder file;
  file.procType = 0x877A;
  file.sections = {
      {.name = ".code",
       .paddr = 0x10,
       .data = {0x01, 0x30, 0x86, 0x00},
       .lineNumbers = 2,
       .relocations = 1},
      {.name = ".eeprom_data_section", .paddr = 0x2100, .flags = 0x40, .data = {7, 0, 8, 0}},
      {.name = ".udata", .paddr = 0x20, .flags = 0x80, .zeroSize = 16u},
  };
  file.symbols = {
      {.name = ".file", .storageClass = 103, .aux = {{}}},
      {.name = "a_rather_long_symbol_name", .value = 0x22, .section = 1},
      {.name = ".vyxptr", .value = 2},
      {.name = ".vyxext", .valueIsExtOffset = true},
      {.name = ".vyxcase", .value = 1},
      {.name = ".vyx_short", .value = 16},
      {.name = ".vyx_family", .value = 3},
  };
  file.ext = CoffExtSpec{.listFile = "project.lst",
                         .listLines = {{12, 0x10}, {13, 0x11}},
                         .functions = {{2, kFunctionJumpedToFrom, 1}}};
  const std::vector<uint8_t> bytes = file.Build();
  std::ofstream out(std::string(argv[1]) + "/extended.cof", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
