// Firmware files and archives for the firmware tests, made at test time: HEX texts with a
// settings block, and ".fw" archives written with libzip (plain, or damaged on purpose).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace probectl::test {

// A firmware HEX text: the settings block (FIRMWARE_MAJOR, _MINOR, _TYPES, TARGET_TYPES; empty
// types leave the lines out) before the records.
std::string FirmwareText(const std::string& major, const std::string& minor,
                         const std::string& types = "", const std::string& targets = "",
                         const std::string& message = "");

using TArchiveEntries = std::vector<std::pair<std::string, std::string>>;
// Writes a ZIP archive; stored: entries without compression (their bytes appear as written).
bool WriteArchive(const std::string& path, const TArchiveEntries& entries, bool stored = false);

// The regular files below a folder, recursively.
std::vector<std::string> FilesBelow(const std::string& folder);

// Changes the archive's bytes: the first occurrence of from becomes to (same length).
bool PatchFile(const std::string& path, const std::string& from, const std::string& to);
// Makes the archive's local and central headers claim size bytes for every entry.
bool ClaimEntrySize(const std::string& path, uint32_t size);
// Cuts the archive's last bytes off.
bool TruncateFile(const std::string& path, size_t cut);

}  // namespace probectl::test
