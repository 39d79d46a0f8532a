#include "control/probectl/firmwarefiles.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/asciicase.h"
#include "common/hextext.h"
#include "control/probectl/firmwarearchive.h"
#include "control/probectl/firmwaretexts.h"

namespace probectl {

namespace {

// The digits of a number written with an optional prefix up to an "x" ("0x1A", "1A").
std::string HexDigits(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  return x == std::string::npos ? text : text.substr(x + 1);
}

uint32_t HexValue(const std::string& text) {
  uint32_t value = 0;
  for (char c : HexDigits(text)) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      break;
    value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(c) - 'a' + 10);
  }
  return value;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

// The value of a settings line "name=value"; names without regard to case.
std::optional<std::string> Setting(const std::vector<std::string>& settings, const char* name) {
  const size_t length = std::char_traits<char>::length(name);
  for (const std::string& line : settings)
    if (line.size() > length && line[length] == '=' && strncasecmp(line.c_str(), name, length) == 0)
      return line.substr(length + 1);
  return std::nullopt;
}

// The older firmware files carry no revision list: their names say what they are for.
struct TNamedFirmware {
  const char* name;
  bool vendor;
  uint8_t families;
  std::array<int, 2> revisions;  // -1: none
  const char* description;
};
constexpr std::array<TNamedFirmware, 4> kNamedFirmware = {{
    {"tethra.hex", true, kFirmwarePic16 | kFirmwarePic18, {0x00, 0x80}, "VYX ROOK Firmware v"},
    {"tethra20.hex",
     true,
     kFirmwarePic16 | kFirmwarePic18,
     {0x20, 0x40},
     "VYX ROOK-20 or WREN Firmware v"},
    {"tethra40.hex", true, kFirmwarePic16 | kFirmwarePic18, {0x60, 0xA0}, "VYX WREN-40 Firmware v"},
    {"mpl876.hex", false, kFirmwarePic16, {0x00, -1}, "Microchip MPLAB Firmware"},
}};
constexpr char kMplabName[] = "mpl876.hex";

const TNamedFirmware* NamedFirmware(const std::string& fileName) {
  for (const TNamedFirmware& named : kNamedFirmware)
    if (fileName == named.name)
      return &named;
  return nullptr;
}

// The ICD a revision byte of a firmware's list stands for; empty for none.
std::string IcdNameOf(uint8_t revision) {
  switch (revision) {
    case 0x00:
    case 0x80:
      return "ROOK";
    case 0x02:
    case 0x03:
    case 0x04:
      return "HAWK";
    case 0x20:
      return "ROOK-20";
    case 0x40:
      return "WREN";
    case 0x60:
    case 0x61:
    case 0x63:
    case 0x64:
    case 0x65:
      return "WREN-40";
    case 0xA0:
    case 0xA3:
      return "ROOK-40";
    default:
      return {};
  }
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts)
    out += (out.empty() ? "" : separator) + part;
  return out;
}

std::string TypesDescription(const TFirmwareInfo& info) {
  std::vector<std::string> icds;
  for (uint8_t revision : info.revisions) {
    const std::string name = IcdNameOf(revision);
    // Several revisions of one model name it once.
    if (!name.empty() && std::find(icds.begin(), icds.end(), name) == icds.end())
      icds.push_back(name);
  }
  std::vector<std::string> families;
  if (info.families & kFirmwarePic16)
    families.push_back("PIC16");
  if (info.families & kFirmwarePic18)
    families.push_back("PIC18");
  if (info.families & kFirmwareDspic)
    families.push_back("DSPIC");
  return "VYX " + Joined(icds, " or ") + " for " + Joined(families, ", ") + " targets v" +
         tethra::UpperHex(info.major, 2) + "." + tethra::UpperHex(info.minor, 2);
}

bool NewerThan(const TFirmwareInfo& a, const TFirmwareInfo& b) {
  return a.major != b.major ? a.major > b.major : a.minor > b.minor;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HasExtension(const std::string& name, const char* extension) {
  const size_t length = std::char_traits<char>::length(extension);
  return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

std::vector<std::string> FilesWithExtension(const std::string& folder, const char* extension) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string path = item.path().string();
    if (item.is_regular_file(error) && HasExtension(path, extension))
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

bool TFirmwareInfo::RunsOn(uint8_t revision) const {
  return std::find(revisions.begin(), revisions.end(), revision) != revisions.end();
}

std::string FirmwareFileName(const std::string& name) {
  const size_t slash = name.find_last_of("/|");
  return tethra::AsciiLower(slash == std::string::npos ? name : name.substr(slash + 1));
}

TFirmwareInfo DescribeFirmware(const std::string& name, std::string_view text) {
  TFirmwareInfo info;
  info.name = name;
  const THexCommentBlocks blocks = ReadHexCommentBlocks(text);
  info.message = blocks.message;
  const std::string major = Setting(blocks.settings, "FIRMWARE_MAJOR").value_or("0");
  const std::string minor = Setting(blocks.settings, "FIRMWARE_MINOR").value_or("0");
  info.major = HexValue(major);
  info.minor = HexValue(minor);
  info.versionText = HexDigits(major) + "." + HexDigits(minor);
  if (const auto types = Setting(blocks.settings, "FIRMWARE_TYPES")) {
    info.hasTypes = true;
    for (const std::string& type : SplitCommas(*types))
      info.revisions.push_back(static_cast<uint8_t>(HexValue(type)));
    for (const std::string& bits :
         SplitCommas(Setting(blocks.settings, "TARGET_TYPES").value_or("")))
      info.families |= static_cast<uint8_t>(HexValue(bits));
    info.description = TypesDescription(info);
    return info;
  }
  const TNamedFirmware* named = NamedFirmware(FirmwareFileName(name));
  if (!named)
    return info;
  info.families = named->families;
  for (int revision : named->revisions)
    if (revision >= 0)
      info.revisions.push_back(static_cast<uint8_t>(revision));
  info.description = named->description;
  if (named->vendor)
    info.description += tethra::UpperHex(info.major, 2) + "." + tethra::UpperHex(info.minor, 2);
  else
    info.versionText = "MPL";
  return info;
}

uint8_t EffectiveRevision(uint8_t revision, bool newGeneration) {
  return newGeneration ? revision : static_cast<uint8_t>(revision & 0xE0);
}

std::string ExpectedFirmwareName(uint8_t revision, bool newGeneration) {
  switch (EffectiveRevision(revision, newGeneration)) {
    case 0x00:
    case 0x80:
      return "tethra.hex";
    case 0x20:
    case 0x40:
      return "tethra20.hex";
    case 0x60:
    case 0xA0:
      return "tethra40.hex";
    default:
      return {};
  }
}

// ---- TFirmwareFinder ---------------------------------------------------------------------------

void TFirmwareFinder::Scan(const std::string& folder) {
  for (const std::string& path : FilesWithExtension(folder, ".hex"))
    Add(DescribeFirmware(path, ReadWholeFile(path)));
  for (const std::string& path : FilesWithExtension(folder, ".fw")) {
    try {
      const TFirmwareArchive archive(path);
      std::vector<TFirmwareInfo> entries;
      for (const TFirmwareArchive::TEntry& entry : archive.Entries())
        if (HasExtension(entry.name, ".hex"))
          entries.push_back(
              DescribeFirmware(path + kArchiveSeparator + entry.name, archive.Read(entry.name)));
      for (TFirmwareInfo& info : entries)
        Add(std::move(info));
    } catch (const EFirmwareArchive& error) {
      problems_.push_back(error.what());
    }
  }
}

const TFirmwareInfo* TFirmwareFinder::Find(const std::string& name) const {
  for (const TFirmwareInfo& info : installed_)
    if (info.name == name)
      return &info;
  return nullptr;
}

std::vector<const TFirmwareInfo*> TFirmwareFinder::Compatible(uint8_t revision,
                                                              uint8_t mask) const {
  std::vector<const TFirmwareInfo*> list;
  for (const TFirmwareInfo& info : installed_)
    if (info.Vendor() && (info.families & ~mask) == 0 && info.RunsOn(revision))
      list.push_back(&info);
  return list;
}

const TFirmwareInfo* TFirmwareFinder::Newest(uint8_t revision, uint8_t mask) const {
  const TFirmwareInfo* newest = nullptr;
  for (const TFirmwareInfo* info : Compatible(revision, mask))
    if (!newest || NewerThan(*info, *newest))
      newest = info;
  return newest;
}

std::vector<const TFirmwareInfo*> TFirmwareFinder::LatestPerFamily(uint8_t revision) const {
  std::array<const TFirmwareInfo*, 3> slots{};
  for (const TFirmwareInfo* info : Compatible(revision, kFirmwareAllFamilies)) {
    for (size_t bit = 0; bit < slots.size(); ++bit) {
      if (!(info->families & (1u << bit)))
        continue;
      if (!slots[bit] || NewerThan(*info, *slots[bit])) {
        slots[bit] = info;
        break;
      }
    }
  }
  std::vector<const TFirmwareInfo*> latest;
  for (const TFirmwareInfo* info : slots)
    if (info && std::find(latest.begin(), latest.end(), info) == latest.end())
      latest.push_back(info);
  return latest;
}

bool TFirmwareFinder::NewerThanRunning(uint8_t revision, uint8_t mask,
                                       const std::string& running) const {
  const TFirmwareInfo* newest = Newest(revision, mask);
  if (!newest)
    return false;
  const size_t dot = running.find('.');
  TFirmwareInfo current;
  current.major = HexValue(running.substr(0, dot));
  current.minor = dot == std::string::npos ? 0 : HexValue(running.substr(dot + 1));
  return NewerThan(*newest, current);
}

// ---- the check of a chosen file ----------------------------------------------------------------

TFirmwareCheck CheckFirmwareFile(uint8_t revision, const TFirmwareInfo& file, bool newGeneration,
                                 bool microchipRunning) {
  if (microchipRunning && !file.Vendor())
    return {TFirmwareCheck::kRefuse, fwtexts::kMicrochipRunning};
  if (file.hasTypes) {
    if (!file.RunsOn(revision))
      return {TFirmwareCheck::kRefuse, fwtexts::kWrongFile};
    return {};
  }
  const std::string fileName = FirmwareFileName(file.name);
  if (!NamedFirmware(fileName))
    return {};
  // The Microchip firmware is judged before the name rule, which has no revision for it.
  if (fileName == kMplabName && !newGeneration) {
    if (revision < 0x20)
      return {TFirmwareCheck::kAskMplab, fwtexts::kMplabQuestion};
    return {TFirmwareCheck::kRefuse, fwtexts::kMplabUnsupported};
  }
  // A revision the ICD did not tell (or the user left open) takes any of the vendor names.
  if (revision >= 0xC0 && fileName != kMplabName)
    return {};
  const std::string expected = ExpectedFirmwareName(revision, newGeneration);
  if (fileName == expected)
    return {};
  if (expected.empty())
    return {TFirmwareCheck::kRefuse, fwtexts::kWrongFile};
  return {TFirmwareCheck::kRefuse, fwtexts::kWrongFileUse + expected};
}

bool ArchiveEntryFits(uint8_t revision, const TFirmwareInfo& entry, bool newGeneration) {
  if (entry.hasTypes)
    return entry.RunsOn(revision);
  if (!NamedFirmware(FirmwareFileName(entry.name)))
    return false;
  return CheckFirmwareFile(revision, entry, newGeneration, false).verdict !=
         TFirmwareCheck::kRefuse;
}

}  // namespace probectl
