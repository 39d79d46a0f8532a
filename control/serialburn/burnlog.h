// The burn log: one line per serial number used, "DATE TIME<tab>HEX file<tab>ID value: VALUE".
// The file is opened for appending (created when missing) and closed after each entry; an error
// while logging is ignored, as the burn itself has already happened.
#pragma once

#include <string>

namespace tethra::burn {

class TBurnLog {
 public:
  void SetFileName(const std::string& file) { fileName_ = file; }
  const std::string& FileName() const { return fileName_; }
  void Add(const std::string& hexFile, const std::string& value) const;
  // The line of one entry at the current time, without its line end.
  static std::string EntryLine(const std::string& hexFile, const std::string& value);

 private:
  std::string fileName_;
};

// The current date and time: the short date and the long time of the C locale.
std::string NowText();

}  // namespace tethra::burn
