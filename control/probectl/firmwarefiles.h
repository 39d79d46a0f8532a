// The firmware files of the ICD: what a file says about itself (its settings block, or its name
// for the older files without one), which files are installed (loose HEX files and the ".HEX"
// entries of ".fw" archives in the compiler folder), which of them fit an ICD, and the check of a
// chosen file against the ICD's revision before it is handed to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/serialburn/hexcommentinfo.h"

namespace probectl {

// Target families a firmware supports, as bits.
inline constexpr uint8_t kFirmwarePic16 = 1;
inline constexpr uint8_t kFirmwarePic18 = 2;
inline constexpr uint8_t kFirmwareDspic = 4;
inline constexpr uint8_t kFirmwareAllFamilies = 7;
// The revision byte when the ICD does not tell it.
inline constexpr uint8_t kUnknownRevision = 0xFF;

struct TFirmwareInfo {
  std::string name;  // a path, or "archive|entry"
  std::string description;
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string versionText;
  std::vector<uint8_t> revisions;  // the ICD revision bytes it runs on
  uint8_t families = 0;
  bool hasTypes = false;  // the settings block lists its revisions
  std::string message;    // the text the file asks to show before it is used

  // The maker's own firmware.
  bool Vendor() const { return description.rfind("VYX", 0) == 0; }
  bool RunsOn(uint8_t revision) const;
};

// The comment blocks at the head of a HEX file: the message block, then the settings block of
// name=value lines (blanks removed) after the ";$" line; read as the download reads them.
using tethra::burn::ReadHexCommentBlocks;
using tethra::burn::THexCommentBlocks;

// Describes a firmware file from its text; name is its path or archive name (the file-name part
// decides for files without "FIRMWARE_TYPES").
TFirmwareInfo DescribeFirmware(const std::string& name, std::string_view text);

// The last part of a path or of an archive entry name, lower-cased.
std::string FirmwareFileName(const std::string& name);

// The file name a revision needs among the files recognised by name; empty when none fits.
// Without the new firmware generation the revision is taken AND 0xE0.
std::string ExpectedFirmwareName(uint8_t revision, bool newGeneration);

class TFirmwareFinder {
 public:
  // Reads every "*.hex" file of the folder, then every ".HEX" entry of its "*.fw" archives, each
  // kind in name order. An archive that cannot be read is left out; why is kept in Problems().
  void Scan(const std::string& folder);
  void Add(TFirmwareInfo info) { installed_.push_back(std::move(info)); }

  const std::vector<TFirmwareInfo>& Installed() const { return installed_; }
  const std::vector<std::string>& Problems() const { return problems_; }
  const TFirmwareInfo* Find(const std::string& name) const;

  // The vendor firmware that runs on the revision and whose families lie within mask.
  std::vector<const TFirmwareInfo*> Compatible(uint8_t revision, uint8_t mask) const;
  // The highest version among them (major first); the first found wins ties.
  const TFirmwareInfo* Newest(uint8_t revision, uint8_t mask) const;
  // The newest firmware for each family, in family order without repeats.
  std::vector<const TFirmwareInfo*> LatestPerFamily(uint8_t revision) const;
  // Whether a compatible firmware is newer than the running version text ("major.minor").
  bool NewerThanRunning(uint8_t revision, uint8_t mask, const std::string& running) const;

 private:
  std::vector<TFirmwareInfo> installed_;
  std::vector<std::string> problems_;
};

// The outcome of the check of a chosen file against the ICD.
struct TFirmwareCheck {
  enum TVerdict { kAccept, kRefuse, kAskMplab } verdict = kAccept;
  std::string message;
};
// revision: as the update uses it (AND 0xE0 already applied without the new generation).
// microchipRunning: the ICD runs the Microchip firmware and the rule for it applies.
TFirmwareCheck CheckFirmwareFile(uint8_t revision, const TFirmwareInfo& file, bool newGeneration,
                                 bool microchipRunning);

// Whether an archive entry is offered for the revision in the archive selection.
bool ArchiveEntryFits(uint8_t revision, const TFirmwareInfo& entry, bool newGeneration);

// The hardware part of a revision byte that the update works with.
uint8_t EffectiveRevision(uint8_t revision, bool newGeneration);

}  // namespace probectl
