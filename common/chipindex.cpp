#include "common/chipindex.h"

#include <sys/stat.h>

#include <algorithm>

namespace tethra {

namespace {

int64_t Nanoseconds(const timespec& at) {
  return int64_t(at.tv_sec) * 1000000000 + at.tv_nsec;
}

}  // namespace

std::optional<TFileStamp> StampOfFile(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return TFileStamp{.device = status.st_dev,
                    .inode = status.st_ino,
                    .size = status.st_size,
                    .modifiedNs = Nanoseconds(status.st_mtim),
                    .changedNs = Nanoseconds(status.st_ctim)};
}

TChipIndex::TChipIndex(TChipDatabaseImage image, TFileStamp stamp)
    : image_(std::move(image)), stamp_(stamp) {
  for (uint32_t n = 0; n < image_.Records.size(); ++n) {
    const TChipRecord& record = image_.Records[n];
    byName_.try_emplace(record.Name(), n);
    if (record.IsKind(RecordKind::DebugInfo) && !byDebugKey_[record.DebugKey()])
      byDebugKey_[record.DebugKey()] = n;
    if (!record.IsKind(RecordKind::Chip))
      continue;
    const uint16_t mask = record.DeviceIdMask();
    const uint16_t own = record.DeviceId() & mask;
    if (own == 0)
      continue;
    auto group = std::find_if(byDeviceId_.begin(), byDeviceId_.end(),
                              [&](const TMaskGroup& g) { return g.mask == mask; });
    if (group == byDeviceId_.end())
      group = byDeviceId_.insert(byDeviceId_.end(), TMaskGroup{.mask = mask, .records = {}});
    group->records[own].push_back(n);
  }
}

const TChipRecord* TChipIndex::ByName(const std::string& name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &image_.Records[found->second];
}

const TChipRecord* TChipIndex::ByDebugKey(uint8_t key) const {
  const std::optional<uint32_t>& found = byDebugKey_[key];
  return found ? &image_.Records[*found] : nullptr;
}

std::vector<uint32_t> TChipIndex::ByDeviceId(uint16_t id) const {
  std::vector<uint32_t> matches;
  for (const TMaskGroup& group : byDeviceId_) {
    const auto found = group.records.find(id & group.mask);
    if (found != group.records.end())
      matches.insert(matches.end(), found->second.begin(), found->second.end());
  }
  if (byDeviceId_.size() > 1)
    std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace tethra
