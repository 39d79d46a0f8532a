#include "tools/chipdb/chipdump.h"

#include <cstdio>
#include <string_view>

namespace tethra::chipdb {

namespace {

std::string Format(const char* format, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

std::string Field(std::string_view label, const std::string& value) {
  std::string line = "  " + std::string(label);
  line.resize(24, ' ');
  return line + value + "\n";
}

std::string YesNo(bool value) {
  return value ? "yes" : "no";
}

std::string FamilyText(uint8_t family) {
  switch (family) {
    case kFamily12Bit:
      return "0 (12-bit core)";
    case kFamily14Bit:
      return "1 (14-bit core)";
    case kFamilyPic18:
      return "3 (PIC18)";
    case kFamily16Bit:
      return "6 (16-bit: dsPIC30/33, PIC24)";
    case kFamily14BitOther:
      return "7 (14-bit, further family)";
    default:
      return std::to_string(family);
  }
}

std::string DumpChip(const TChipRecord& r, const TStringTable& strings) {
  std::string text;
  text += Field("family", FamilyText(r.Family()));
  text += Field("COFF processor ID", Format("0x%04X", r.CoffProcessorId()));
  text += Field("program memory", std::to_string(r.ProgramWords()) + " words");
  text += Field("data EEPROM", std::to_string(r.EepromBytes()) + " bytes");
  if (r.Family() == kFamily12Bit)
    text += Field("config word address", Format("0x%04X", r.ConfigWordAddress()));
  text += Field("user ID address", Format("0x%X", r.UserIdAddress()));
  if (r.DeviceIdMask() == 0)
    text += Field("device ID", "none");
  else
    text += Field("device ID", Format("0x%04X mask 0x%04X", r.DeviceId(), r.DeviceIdMask()));
  text += Field("algorithm", std::to_string(static_cast<int>(r.Algorithm())));
  text += Field("debug key", std::to_string(r.DebugInfoKey()));
  text += Field("ICD support", r.IcdReleased() ? "released" : "beta");
  text += Field("ICD header to debug", YesNo(r.NeedsHeaderBoard()));
  text += Field("3V programming", YesNo(r.ThreeVoltProgramming()));
  if (r.KeepsBandgapBits())
    text += Field("bandgap bits kept", "yes");
  if (r.HasCalibrationWord())
    text += Field("calibration register", Format("0x%02X", r.CalibrationRegister()));
  if (r.Family() == kFamilyPic18) {
    text += Field("processor-mode flag", YesNo(r.Pic18ConfigFlag()));
    text += Field("breakpoint kind", std::to_string(r.Pic18BreakpointKind()));
  }
  text += Field("compiler beta", YesNo(r.CompilerBeta()));
  text += Field("configuration words", std::to_string(ConfigWordCount(r, strings)));
  for (const NamedFuse& fuse : NamedFuses(r, strings)) {
    text += Format("  fuse %3d  word %d  mask 0x%04X  value 0x%04X  ", fuse.Number,
                   fuse.Option.Word, fuse.Option.Mask, fuse.Option.Value) +
            fuse.Name + "\n";
  }
  return text;
}

std::string DumpDebugInfo(const TChipRecord& r) {
  static constexpr const char* kKinds[] = {"",     "same",  "mirror128", "mirror256",
                                           "zero", "saved", "moved"};
  std::string text;
  text += Field("key", std::to_string(r.DebugKey()));
  text +=
      Field("executive", Format("0x%06X, length %u", r.ExecutiveAddress(), r.ExecutiveLength()));
  text += Field("status register", Format("0x%04X", r.DebugStatusRegister()));
  for (int i = 1; i <= kMaxAliasEntries; ++i) {
    const AliasEntry entry = r.Alias(i);
    if (entry.Address == 0xFFFF || entry.Kind == 0)
      continue;
    std::string line =
        Format("  alias %2d  %-9s 0x%04X length %u", i, entry.Kind <= 6 ? kKinds[entry.Kind] : "?",
               entry.Address, entry.Parameter);
    if (entry.Kind == 6 && i < kMaxAliasEntries)
      line += Format(" -> 0x%04X", r.Alias(++i).Address);
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string DumpRecord(int number, const TChipRecord& record, const TStringTable& strings) {
  const char kind = record.Kind();
  std::string text =
      Format("record %d  kind %c  ", number, kind >= ' ' && kind < 127 ? kind : '?') +
      record.Name() + "\n";
  if (record.IsKind(RecordKind::Chip))
    text += DumpChip(record, strings);
  else if (record.IsKind(RecordKind::DebugInfo))
    text += DumpDebugInfo(record);
  else if (record.IsKind(RecordKind::Strings))
    text += Field("string bytes", std::to_string(StringRecordPayload(record.Bytes).size()));
  return text;
}

}  // namespace tethra::chipdb
