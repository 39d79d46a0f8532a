// A decoded chip database with the indexes its lookups use, and the stamp of the file it was
// read from: a lookup costs a hash probe instead of a pass over every record, and the file is
// read again only when its stamp changes.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/chiprecord.h"

namespace tethra {

// The whole file, split into records, plus the string table built from its 'F' records.
struct TChipDatabaseImage {
  std::vector<TChipRecord> Records;
  TStringTable Strings;
};

// What tells one version of a file from the next: replaced (inode), rewritten (size, times).
struct TFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of a regular file; none when it does not exist or is no regular file.
std::optional<TFileStamp> StampOfFile(const std::string& path);

class TChipIndex {
 public:
  TChipIndex(TChipDatabaseImage image, TFileStamp stamp);

  const TChipDatabaseImage& Image() const { return image_; }
  const TFileStamp& Stamp() const { return stamp_; }
  // The first record (of any kind, in file order) of that name.
  const TChipRecord* ByName(const std::string& name) const;
  // The first debug-information record of that key.
  const TChipRecord* ByDebugKey(uint8_t key) const;
  // The record numbers, in file order, of the chip records whose device ID matches id (the
  // masked IDs agree and are not zero).
  std::vector<uint32_t> ByDeviceId(uint16_t id) const;

 private:
  // Chip records with a device ID, for one mask: masked ID -> record numbers in file order.
  struct TMaskGroup {
    uint16_t mask = 0;
    std::unordered_map<uint16_t, std::vector<uint32_t>> records;
  };

  TChipDatabaseImage image_;
  TFileStamp stamp_;
  std::unordered_map<std::string, uint32_t> byName_;
  std::array<std::optional<uint32_t>, 256> byDebugKey_{};
  std::vector<TMaskGroup> byDeviceId_;
};

}  // namespace tethra
