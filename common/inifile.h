// Reader and writer of Windows-style ini files (quill.ini, directories.ini, rook.ini).
// Section and key names are compared without regard to case and the first match wins. Writing
// keeps every untouched line, comment and the order of the file; booleans are "True"/"False".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tethra {

class TIniFile {
 public:
  // Reads the file when it exists; a missing file reads as empty (every value takes its default).
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Key names of a section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // A value that is not a whole number gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  // "True"/"False" in any case, and "1"/"0"; anything else gives the default.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

  // Writes the file back (through a temporary file and a rename, so a failure never leaves a
  // half-written file). Raises std::runtime_error with the path on failure.
  void UpdateFile() const;

 private:
  std::string path_;
  std::vector<std::string> lines_;
};

}  // namespace tethra
