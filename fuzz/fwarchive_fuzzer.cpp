// Reads arbitrary bytes as a firmware archive (".fw", a ZIP file) written to the fuzzer's folder:
// listing its entries, reading each, and extracting the firmware entries as the update does. An
// archive that opens must list only names that stay inside a folder, give each entry with the
// size it lists, and extract the very bytes it reads into a file that goes again when the entry is
// forgotten.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/probectl/firmwarearchive.h"
#include "fuzz/fuzzfiles.h"

namespace {

void Require(bool condition) {
  if (!condition)
    std::abort();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void CheckArchive(const std::string& path) {
  const probectl::TFirmwareArchive archive(path);
  Require(archive.Entries().size() <= probectl::kMaxArchiveEntries);
  archive.VersionText();
  probectl::TFWArchiveAccess access;
  size_t extracted = 0;
  for (const probectl::TFirmwareArchive::TEntry& entry : archive.Entries()) {
    Require(probectl::IsSafeEntryName(entry.name));
    Require(entry.size <= probectl::kMaxArchiveEntrySize);
    std::string bytes;
    try {
      bytes = archive.Read(entry.name);
    } catch (const probectl::EFirmwareArchive&) {
      continue;  // a checksum that does not fit: refused, not read
    }
    // Names that differ only in case all read the first of them; a few extractions suffice.
    if (bytes.size() != entry.size || extracted == 4)
      continue;
    const std::string name = path + probectl::kArchiveSeparator + entry.name;
    std::string file;
    try {
      file = access.TemporaryPath(name);
    } catch (const probectl::EFirmwareArchive&) {
      continue;
    }
    ++extracted;
    Require(file != name && access.TemporaryPath(name) == file);
    Require(access.ArchiveName(file) == path);
    Require(FileBytes(file) == bytes);
    access.Forget(name);
    Require(!std::filesystem::exists(file));
  }
  access.ForgetAll();
  Require(access.ExtractedCount() == 0);
}

}  // namespace

// The extracted files go into the fuzzer's own folder, which lives in memory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TMPDIR", tethra::fuzz::FuzzFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tethra::fuzz::WriteFuzzFile("firmware.fw", data, size);
  try {
    CheckArchive(path);
  } catch (const probectl::EFirmwareArchive&) {
    // A damaged or unsafe archive is refused as a whole.
  }
  return 0;
}
