// The burn log: one line per serial number used, "DATE TIME<tab>HEX file<tab>ID value: VALUE"
// followed by a tab and the burn's outcome ("verified", "verify failed", "failed" or
// "unfinished"), written once the outcome is known; a reader of the first three fields sees the
// lines as before. The file is opened for appending (created when missing) and closed after
// each entry. The burn log is the production line's record: a log that cannot be written is
// reported, and a burn whose log cannot be opened is not started.
#pragma once

#include <string>

namespace tethra::burn {

class TBurnLog {
 public:
  void SetFileName(const std::string& file) { fileName_ = file; }
  const std::string& FileName() const { return fileName_; }
  // Appends one entry (time: now when empty); false with the system's cause in error.
  bool Add(const std::string& hexFile, const std::string& value, const std::string& outcome,
           std::string& error, const std::string& time = {}) const;
  // Whether the log can be opened for appending (it is created when missing); false with the
  // system's cause in error.
  bool CanWrite(std::string& error) const;
  // The line of one entry, without its line end.
  static std::string EntryLine(const std::string& hexFile, const std::string& value,
                               const std::string& outcome, const std::string& time = {});

 private:
  int Open(std::string& error) const;

  std::string fileName_;
};

// The current date and time: the short date and the long time of the C locale.
std::string NowText();

}  // namespace tethra::burn
