#include "common/chipmemory.h"

namespace tethra {

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

ChipMemoryMap MemoryMapOf(const TChipRecord& record, const TStringTable& strings) {
  ChipMemoryMap map;
  map.Name = record.Name();
  map.Family = record.Family();
  map.ProgramWords = record.ProgramWords();
  map.EepromBytes = record.EepromBytes();
  map.DeviceId = record.DeviceId();
  map.DeviceIdMask = record.DeviceIdMask();
  map.ConfigWords = ConfigWordCount(record, strings);
  if (record.HasCalibrationWord() && map.ProgramWords > 0)
    map.CalibrationWordAddress = map.ProgramWords - 1;
  const bool hasId = map.DeviceIdMask != 0;
  switch (map.Family) {
    case kFamily12Bit:
      map.ConfigAddress = record.ConfigWordAddress();
      map.UserIdAddress = record.UserIdAddress();
      map.BlankWord = 0x0FFF;
      break;
    case kFamilyPic18:
      map.BlankWord = 0xFFFF;
      if (hasId)
        map.DeviceIdAddress = 0x3FFFFE;
      map.ConfigInProgramMemory = Contains(map.Name, "J");
      map.ConfigAddress = map.ConfigInProgramMemory ? 2 * map.ProgramWords - 8 : 0x300000;
      if (!map.ConfigInProgramMemory)
        map.UserIdAddress = 0x200000;
      break;
    case kFamily16Bit:
      map.BlankWord = 0xFFFFFF;
      if (hasId)
        map.DeviceIdAddress = 0xFF0000;
      map.ConfigInProgramMemory = Contains(map.Name, "24FJ");
      map.ConfigAddress = map.ConfigInProgramMemory ? 2 * map.ProgramWords - 4 : 0xF80000;
      break;
    default:  // the 14-bit core and the families its object serves
      map.BlankWord = 0x3FFF;
      if (hasId)
        map.DeviceIdAddress = 0x2006;
      map.ConfigAddress = 0x2007;
      map.UserIdAddress = record.UserIdAddress();
      break;
  }
  return map;
}

}  // namespace tethra
