#include "control/probectl/firmwarearchive.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "control/probectl/firmwaretexts.h"

namespace probectl {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find(':') != std::string::npos || name.find(kArchiveSeparator) != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

bool SplitArchiveName(const std::string& name, std::string& archive, std::string& entry) {
  const size_t separator = name.rfind(kArchiveSeparator);
  if (separator == std::string::npos)
    return false;
  archive = name.substr(0, separator);
  entry = name.substr(separator + 1);
  return true;
}

// ---- TFirmwareArchive --------------------------------------------------------------------------

TFirmwareArchive::TFirmwareArchive(const std::string& path) : path_(path) {
  int code = 0;
  zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip_)
    throw EFirmwareArchive(fwtexts::kArchiveDamaged + path + ": " + ZipErrorText(code));
  try {
    CheckEntries();
  } catch (...) {
    zip_discard(zip_);
    throw;
  }
}

TFirmwareArchive::~TFirmwareArchive() {
  zip_discard(zip_);
}

void TFirmwareArchive::CheckEntries() {
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxArchiveEntries)
    throw EFirmwareArchive(fwtexts::kArchiveTooLarge + path_);
  uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
      throw EFirmwareArchive(fwtexts::kArchiveDamaged + path_);
    if (!IsSafeEntryName(stat.name))
      throw EFirmwareArchive(fwtexts::kArchiveUnsafeName + path_ + ": " + stat.name);
    total += stat.size;
    if (stat.size > kMaxArchiveEntrySize || total > kMaxArchiveTotalSize)
      throw EFirmwareArchive(fwtexts::kArchiveTooLarge + path_);
    // Entries are looked up without regard to case: two names that differ only in case would
    // make one of them unreachable, and which one is read would depend on their order.
    for (const TEntry& earlier : entries_)
      if (SameName(earlier.name, stat.name))
        throw EFirmwareArchive(fwtexts::kArchiveCaseTwins + path_ + ": " + earlier.name + ", " +
                               stat.name);
    entries_.push_back({stat.name, stat.size});
  }
}

std::string TFirmwareArchive::Read(const std::string& name) const {
  for (size_t index = 0; index < entries_.size(); ++index) {
    if (!SameName(entries_[index].name, name))
      continue;
    std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(zip_, index, 0));
    if (!file)
      throw EFirmwareArchive(fwtexts::kArchiveDamaged + path_ + ": " +
                             zip_error_strerror(zip_get_error(zip_)));
    // One byte more than declared: an entry that inflates beyond its size shows at once, and
    // reading never goes past that.
    const uint64_t declared = entries_[index].size;
    std::string bytes(declared + 1, '\0');
    uint64_t got = 0;
    while (got < bytes.size()) {
      const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0)
        throw EFirmwareArchive(fwtexts::kArchiveDamaged + path_ + ": " +
                               zip_error_strerror(zip_file_get_error(file.get())));
      if (n == 0)
        break;
      got += static_cast<uint64_t>(n);
    }
    if (got != declared)
      throw EFirmwareArchive(fwtexts::kArchiveEntrySize + path_ + kArchiveSeparator + name);
    bytes.resize(got);
    return bytes;
  }
  throw EFirmwareArchive(fwtexts::kArchiveNoEntry + path_ + kArchiveSeparator + name);
}

std::string TFirmwareArchive::VersionText() const {
  for (const TEntry& entry : entries_)
    if (SameName(entry.name, "ver.txt"))
      return Read(entry.name);
  return {};
}

// ---- TFWArchiveAccess --------------------------------------------------------------------------

TFWArchiveAccess::~TFWArchiveAccess() {
  ForgetAll();
  if (!folder_.empty())
    rmdir(folder_.c_str());
}

void TFWArchiveAccess::EnsureFolder() {
  if (!folder_.empty())
    return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/icdXXXXXX";
  // mkdtemp makes the folder with mode 0700: nobody else can put or swap files in it.
  if (!mkdtemp(pattern.data()))
    throw EFirmwareArchive(fwtexts::kNoTempFileName);
  folder_ = pattern;
}

std::string TFWArchiveAccess::WriteTemporary(const std::string& bytes) {
  EnsureFolder();
  std::string path = folder_ + "/icdXXXXXX.hex";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0)
    throw EFirmwareArchive(fwtexts::kNoTempFileName);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    written += static_cast<size_t>(n);
  }
  const bool closed = close(fd) == 0;
  if (written != bytes.size() || !closed) {
    unlink(path.c_str());
    throw EFirmwareArchive(fwtexts::kArchiveCannotWrite + path + ": " + std::strerror(errno));
  }
  return path;
}

std::string TFWArchiveAccess::TemporaryPath(const std::string& name) {
  std::string archive, entry;
  if (!SplitArchiveName(name, archive, entry))
    return name;
  for (const TExtracted& e : extracted_)
    if (SameName(e.archive, archive) && SameName(e.entry, entry))
      return e.path;
  // The whole archive is checked and the entry read and checked before any file is made.
  const std::string bytes = TFirmwareArchive(archive).Read(entry);
  extracted_.push_back({archive, entry, WriteTemporary(bytes)});
  return extracted_.back().path;
}

std::string TFWArchiveAccess::ArchiveName(const std::string& temporaryPath) const {
  for (const TExtracted& e : extracted_)
    if (e.path == temporaryPath)
      return e.archive;
  return temporaryPath;
}

void TFWArchiveAccess::Forget(const std::string& name) {
  std::string archive, entry;
  const bool archived = SplitArchiveName(name, archive, entry);
  for (auto it = extracted_.begin(); it != extracted_.end(); ++it) {
    const bool match =
        archived ? SameName(it->archive, archive) && SameName(it->entry, entry) : it->path == name;
    if (match) {
      unlink(it->path.c_str());
      extracted_.erase(it);
      return;
    }
  }
}

void TFWArchiveAccess::ForgetAll() {
  for (const TExtracted& e : extracted_)
    unlink(e.path.c_str());
  extracted_.clear();
}

}  // namespace probectl
