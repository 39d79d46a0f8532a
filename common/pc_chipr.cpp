#include "common/pc_chipr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace tethra {

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Test-only parts carry names starting with T; the '@' names are the database's own records.
bool VisibleChip(const TChipRecord& record, FamilySet families, bool developer) {
  if (!record.IsKind(RecordKind::Chip) || !families.Contains(record.Family()))
    return false;
  const std::string name = record.Name();
  if (StartsWith(name, "@"))
    return false;
  return developer || !(StartsWith(name, "T") || StartsWith(name, "t"));
}

// The record number of an "@#n" / "##n" name: characters 3-7, decimal, optionally signed.
long RecordNumber(const std::string& name) {
  const std::string digits = name.substr(2, 5);
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  if (first != last && *first == '+')
    ++first;
  long number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  if (digits.empty() || error != std::errc() || end != last)
    throw EChipDatabaseError("'" + digits + "' is not a valid record number");
  return number;
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

std::mutex& DatabaseMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

TChipDatabaseImage DecodeChipDatabase(const std::vector<uint8_t>& bytes,
                                      const std::string& source) {
  if (bytes.size() % kChipRecordSize != 0) {
    throw EChipDatabaseError("Chip database " + source + " ends in a truncated record (" +
                             std::to_string(bytes.size()) + " bytes)");
  }
  TChipDatabaseImage image;
  image.Records.resize(bytes.size() / kChipRecordSize);
  std::string strings;
  for (size_t n = 0; n < image.Records.size(); ++n) {
    TChipRecord& record = image.Records[n];
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(n * kChipRecordSize), kChipRecordSize,
                record.Bytes.begin());
    if (record.IsKind(RecordKind::Strings))
      strings += StringRecordPayload(record.Bytes);
  }
  image.Strings = TStringTable(std::move(strings));
  return image;
}

std::optional<std::vector<uint8_t>> ReadChipDatabaseFile(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error))
    return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  FileCloser closer(fd);
  std::vector<uint8_t> bytes;
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      throw EChipDatabaseError("Could not read the chip database " + path + ": " +
                               std::strerror(errno));
    }
    if (got == 0)
      break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

void TChipDatabase::SetPath(std::string path) {
  path_ = std::move(path);
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  developer_ = std::filesystem::exists(folder / "directories.ini", error);
  index_.reset();
}

const TStringTable& TChipDatabase::Strings() const {
  static const TStringTable kNone;
  return index_ ? index_->Image().Strings : kNone;
}

std::shared_ptr<const TChipIndex> TChipDatabase::Open() {
  const std::optional<TFileStamp> stamp = StampOfFile(path_);
  if (!stamp)
    return nullptr;
  if (index_ && index_->Stamp() == *stamp)
    return index_;
  // Stamped before reading: a change while it is read shows at the next lookup.
  std::optional<std::vector<uint8_t>> bytes = ReadChipDatabaseFile(path_);
  if (!bytes)
    return nullptr;
  index_ = std::make_shared<const TChipIndex>(DecodeChipDatabase(*bytes, path_), *stamp);
  return index_;
}

bool TChipDatabase::FindChipRecord(const std::string& name, TChipRecord& record) {
  const std::shared_ptr<const TChipIndex> index = Open();
  if (!index)
    return false;
  const TChipDatabaseImage* image = &index->Image();
  const bool anyKind = StartsWith(name, "##");
  if (anyKind || StartsWith(name, "@#")) {
    const long number = RecordNumber(name);
    if (number < 0)
      return false;
    if (static_cast<size_t>(number) >= image->Records.size()) {
      const std::string endMarker = "@EOF";
      record.Bytes[chipfield::kName] = static_cast<uint8_t>(endMarker.size());
      std::copy(endMarker.begin(), endMarker.end(), record.Bytes.begin() + 1);
      return false;
    }
    record = image->Records[static_cast<size_t>(number)];
    return anyKind || record.IsKind(RecordKind::Chip) || record.IsKind(RecordKind::DebugInfo);
  }
  const TChipRecord* found = index->ByName(name);
  if (found == nullptr)
    return false;
  record = *found;
  return true;
}

bool TChipDatabase::FindDebugInfoRecord(uint8_t key, TChipRecord& record) {
  const std::shared_ptr<const TChipIndex> index = Open();
  const TChipRecord* found = index ? index->ByDebugKey(key) : nullptr;
  if (found == nullptr)
    return false;
  record = *found;
  return true;
}

std::optional<TChipRecord> TChipDatabase::FindChipByDeviceId(uint16_t id, FamilySet families) {
  const std::shared_ptr<const TChipIndex> index = Open();
  if (!index)
    return std::nullopt;
  for (uint32_t n : index->ByDeviceId(id)) {
    const TChipRecord& record = index->Image().Records[n];
    if (VisibleChip(record, families, developer_))
      return record;
  }
  return std::nullopt;
}

bool TChipDatabase::ForEachChip(const ChipVisitor& visit, FamilySet families, void* context) {
  const std::shared_ptr<const TChipIndex> index = Open();
  if (!index)
    return true;
  for (const TChipRecord& record : index->Image().Records) {
    if (VisibleChip(record, families, developer_) && !visit(record, context))
      return false;
  }
  return true;
}

int TChipDatabase::ListChipNames(std::vector<std::string>& names, FamilySet families,
                                 uint16_t coffId) {
  const std::shared_ptr<const TChipIndex> image = Open();
  if (!image)
    throw EChipDatabaseError("Could not open the chip database " + path_);
  names.clear();
  int index = 0;
  for (const TChipRecord& record : image->Image().Records) {
    if (record.CoffProcessorId() == coffId)
      index = static_cast<int>(names.size());
    const std::string name = record.Name();
    if (record.IsKind(RecordKind::Chip) && families.Contains(record.Family()) && !name.empty() &&
        static_cast<unsigned char>(name[0]) > '@') {
      names.push_back(name);
    }
  }
  return index;
}

TChipDatabase& TheChipDatabase() {
  static TChipDatabase database;
  return database;
}

void SetChipDatabase(const std::string& path) {
  std::lock_guard lock(DatabaseMutex());
  TheChipDatabase().SetPath(path);
}

bool FindChipRecord(const std::string& name, TChipRecord& record) {
  std::lock_guard lock(DatabaseMutex());
  return TheChipDatabase().FindChipRecord(name, record);
}

std::optional<TChipRecord> FindChipByDeviceId(uint16_t deviceId, FamilySet families) {
  std::lock_guard lock(DatabaseMutex());
  return TheChipDatabase().FindChipByDeviceId(deviceId, families);
}

bool FindDebugInfoRecord(uint8_t key, TChipRecord& record) {
  std::lock_guard lock(DatabaseMutex());
  return TheChipDatabase().FindDebugInfoRecord(key, record);
}

bool ForEachChip(const ChipVisitor& visit, FamilySet families, void* context) {
  // No lock here: the callback may look further records up.
  TChipDatabase database;
  {
    std::lock_guard lock(DatabaseMutex());
    database = TheChipDatabase();
  }
  const bool result = database.ForEachChip(visit, families, context);
  std::lock_guard lock(DatabaseMutex());
  if (database.Path() == TheChipDatabase().Path())
    TheChipDatabase() = database;
  return result;
}

int ListChipNames(std::vector<std::string>& names, FamilySet families, uint16_t coffId) {
  std::lock_guard lock(DatabaseMutex());
  return TheChipDatabase().ListChipNames(names, families, coffId);
}

std::string GetTableString(int n) {
  std::lock_guard lock(DatabaseMutex());
  return TheChipDatabase().GetTableString(n);
}

uint8_t ConfigWordCount(const TChipRecord& record) {
  std::lock_guard lock(DatabaseMutex());
  return ConfigWordCount(record, TheChipDatabase().Strings());
}

std::string DescribeConfigWord(const TChipRecord& record, int word, uint16_t value) {
  std::lock_guard lock(DatabaseMutex());
  return DescribeConfigWord(record, TheChipDatabase().Strings(), word, value);
}

bool GetReservedBits(const TChipRecord& record, uint16_t& bits) {
  std::lock_guard lock(DatabaseMutex());
  return GetReservedBits(record, TheChipDatabase().Strings(), bits);
}

bool GetNoDebugBits(const TChipRecord& record, uint16_t& bits) {
  std::lock_guard lock(DatabaseMutex());
  return GetNoDebugBits(record, TheChipDatabase().Strings(), bits);
}

std::optional<TChipRecord> FindChipByCoffId(TChipDatabase& database, uint16_t coffId,
                                            FamilySet families) {
  std::optional<TChipRecord> found;
  database.ForEachChip(
      [&](const TChipRecord& record, void*) {
        if (record.CoffProcessorId() != coffId)
          return true;
        found = record;
        return false;
      },
      families, nullptr);
  return found;
}

std::optional<TChipRecord> FindChipByDeviceId(TChipDatabase& database, uint16_t deviceId,
                                              FamilySet families) {
  return database.FindChipByDeviceId(deviceId, families);
}

}  // namespace tethra
