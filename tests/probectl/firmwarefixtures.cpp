#include "tests/probectl/firmwarefixtures.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/hextext.h"

namespace probectl::test {

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string FirmwareText(const std::string& major, const std::string& minor,
                         const std::string& types, const std::string& targets,
                         const std::string& message) {
  std::string text = message.empty() ? "" : ";" + message + "\n";
  text += ";$\n; FIRMWARE_MAJOR = " + major + "\n; FIRMWARE_MINOR = " + minor + "\n";
  if (!types.empty())
    text += "; FIRMWARE_TYPES = " + types + "\n; TARGET_TYPES = " + targets + "\n";
  // Sixteen bytes at 0x800 for an ICD whose own processor is a PIC18, named on the last line.
  std::string record = ":10080000";
  uint32_t sum = 0x10 + 0x08;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t value = (i * 37 + 11) & 0xFF;
    record += tethra::UpperHex(value, 2);
    sum += value;
  }
  record += tethra::UpperHex((0x100 - (sum & 0xFF)) & 0xFF, 2);
  return text + ":020000040000FA\n" + record + "\n:00000001FF\n;PIC18F452\n";
}

bool WriteArchive(const std::string& path, const TArchiveEntries& entries, bool stored) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive)
    return false;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    if (stored)
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The sources point into entries, which outlive the close that writes them.
  return zip_close(archive) == 0;
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder, error))
    if (item.is_regular_file(error))
      files.push_back(item.path().string());
  return files;
}

bool PatchFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = ReadBytes(path);
  const size_t at = bytes.find(from);
  if (at == std::string::npos || from.size() != to.size())
    return false;
  bytes.replace(at, from.size(), to);
  return WriteBytes(path, bytes);
}

bool ClaimEntrySize(const std::string& path, uint32_t size) {
  std::string bytes = ReadBytes(path);
  bool patched = false;
  // Local header: uncompressed size at offset 22; central header: at offset 24.
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 4)) {
    Put32(bytes, at + 22, size);
    patched = true;
  }
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4))
    Put32(bytes, at + 24, size);
  return patched && WriteBytes(path, bytes);
}

bool TruncateFile(const std::string& path, size_t cut) {
  const std::string bytes = ReadBytes(path);
  return bytes.size() > cut && WriteBytes(path, bytes.substr(0, bytes.size() - cut));
}

}  // namespace probectl::test
