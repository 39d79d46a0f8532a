// Writes a small chip database into the folder given on the command line: two chips, their
// debug information and a string table with their fuse names.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/chiprecord.h"

using namespace tethra;

namespace {

TChipRecord Chip(const std::string& name, uint8_t family, uint16_t coffId, uint8_t debugKey) {
  TChipRecord record;
  record.SetName(name);
  record.SetKind(RecordKind::Chip);
  record.SetU8(chipfield::kFamily, family);
  record.SetU16(chipfield::kCoffProcessorId, coffId);
  record.SetU32(chipfield::kProgramWords, 0x2000);
  record.SetU16(chipfield::kEepromUnits, 16);
  record.SetU16(chipfield::kDeviceId, 0x0E20);
  record.SetU16(chipfield::kDeviceIdMask, 0x3FE0);
  record.SetU8(chipfield::kDebugInfoKey, debugKey);
  record.SetFuse(1, {.Mask = 0x0003, .Value = 0x0002, .NameNumber = 1, .Word = 1});
  record.SetFuse(2, {.Mask = 0x0004, .Value = 0x0000, .NameNumber = 2, .Word = 1});
  record.SetFuse(3, {.Mask = 0x0800, .Value = 0x0800, .NameNumber = 3, .Word = 2});
  record.SetFuse(4, {.Mask = 0x1000, .Value = 0x1000, .NameNumber = 4, .Word = 1});
  return record;
}

TChipRecord Debug(const std::string& name, uint8_t key) {
  TChipRecord record;
  record.SetName(name);
  record.SetKind(RecordKind::DebugInfo);
  record.SetU8(debugfield::kKey, key);
  record.SetU32(debugfield::kExecutiveAddress, 0x1F00);
  record.SetU16(debugfield::kExecutiveLength, 8);
  record.SetAlias(1, {.Address = 0x0003, .Parameter = 1, .Kind = 2});
  for (size_t i = 0; i < 8; ++i)
    record.SetU8(debugfield::kCode + i, static_cast<uint8_t>(0x30 + i));
  return record;
}

TChipRecord Strings(const std::string& payload) {
  TChipRecord record;
  record.SetName("@STRINGS");
  record.SetKind(RecordKind::Strings);
  for (size_t i = 0; i < payload.size(); ++i)
    record.SetU8(60 + i, static_cast<uint8_t>(payload[i]));
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: chip_seeds FOLDER\n";
    return 2;
  }
  const std::vector<TChipRecord> records = {
      Chip("PIC16F877A", kFamily14Bit, 0x877A, 1), Debug("@DEBUG877A", 1),
      Chip("PIC18F452", kFamilyPic18, 0x8452, 2), Chip("dsPIC33FJ64GP802", kFamily16Bit, 0x3802, 3),
      Strings(std::string("HS\0WDT_OFF\0RESERVED\0NODEBUG\0", 28))};
  std::ofstream out(std::string(argv[1]) + "/devices4.dat", std::ios::binary);
  for (const TChipRecord& record : records)
    out.write(reinterpret_cast<const char*>(record.Bytes.data()),
              static_cast<std::streamsize>(record.Bytes.size()));
  return out ? 0 : 1;
}
