// Firmware archives: ZIP files (".fw") whose ".HEX" entries are firmware files. TFirmwareArchive
// reads one archive through libzip and trusts nothing in it: the archive is refused as a whole
// when it is damaged, when an entry name could lead out of a folder, when two entry names differ
// only in case (entries are found without regard to case), or when its sizes exceed
// what a firmware archive can hold or differ from what the archive declares. TFWArchiveAccess
// extracts entries the library must read as files into a private folder of its own, under names
// that mkstemp makes (an entry's name never decides where a file is written), and removes them
// when they are forgotten.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct zip;

namespace probectl {

class EFirmwareArchive : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A firmware HEX file of the largest ICD ROM is well below a megabyte.
inline constexpr uint64_t kMaxArchiveEntrySize = 4u << 20;
inline constexpr uint64_t kMaxArchiveTotalSize = 16u << 20;
inline constexpr uint64_t kMaxArchiveEntries = 1024;

// The separator between an archive's path and an entry's name in a firmware name.
inline constexpr char kArchiveSeparator = '|';

class TFirmwareArchive {
 public:
  struct TEntry {
    std::string name;
    uint64_t size = 0;
  };

  // Opens and checks the whole archive; throws EFirmwareArchive.
  explicit TFirmwareArchive(const std::string& path);
  ~TFirmwareArchive();
  TFirmwareArchive(const TFirmwareArchive&) = delete;
  TFirmwareArchive& operator=(const TFirmwareArchive&) = delete;

  const std::vector<TEntry>& Entries() const { return entries_; }
  // The entry's bytes, checked against the size and checksum the archive gives; the name is
  // compared without regard to case. Throws EFirmwareArchive.
  std::string Read(const std::string& name) const;
  // The text of the entry "ver.txt", empty when there is none.
  std::string VersionText() const;

 private:
  void CheckEntries();

  std::string path_;
  zip* zip_ = nullptr;
  std::vector<TEntry> entries_;
};

// True for a name that stays inside the folder it is taken relative to: not empty, not absolute,
// no drive, no ".." component, no backslash and no separator of firmware names.
bool IsSafeEntryName(const std::string& name);

// "archive|entry" split at the last separator; false for a name without one.
bool SplitArchiveName(const std::string& name, std::string& archive, std::string& entry);

class TFWArchiveAccess {
 public:
  TFWArchiveAccess() = default;
  ~TFWArchiveAccess();
  TFWArchiveAccess(const TFWArchiveAccess&) = delete;
  TFWArchiveAccess& operator=(const TFWArchiveAccess&) = delete;

  // The file that holds a firmware: "archive|entry" is extracted on first use (later requests
  // reuse the file); any other name is returned unchanged. Throws EFirmwareArchive.
  std::string TemporaryPath(const std::string& name);
  // The archive an extracted file came from; the path itself when it is no extracted entry.
  std::string ArchiveName(const std::string& temporaryPath) const;
  // Deletes the extracted file of a name (an archive name or its temporary path).
  void Forget(const std::string& name);
  void ForgetAll();
  // The private folder of the extracted files; empty until the first extraction.
  const std::string& Folder() const { return folder_; }
  size_t ExtractedCount() const { return extracted_.size(); }

 private:
  struct TExtracted {
    std::string archive;
    std::string entry;
    std::string path;
  };
  void EnsureFolder();
  std::string WriteTemporary(const std::string& bytes);

  std::vector<TExtracted> extracted_;
  std::string folder_;
};

}  // namespace probectl
