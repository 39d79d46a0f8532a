// Where the main window's download meets the comment directives of a HEX file (the processor
// line, the settings lines, the message text and the serial number to burn). The download asks
// this interface at the two points of its flow; the reader of the directives implements it.
#pragma once

#include <string>

namespace probectl {

struct THexFileDirectives {
  // The processor of the file's last "PIC"/"DSPIC" comment line; empty when there is none, and
  // then the detected target is not compared with it.
  std::string codeTarget;
  // A text the file asks to show before it is downloaded; empty for none.
  std::string message;
};

class IHexDirectives {
 public:
  // Reads the file's directives and applies its settings lines.
  virtual THexFileDirectives ReadAndApply(const std::string& file) = 0;
  // Hands the file's next serial number to the library as a pending patch, when the file asks
  // for one; false stops the download (the reader has shown why).
  virtual bool PrepareSerialNumber(const std::string& file) = 0;
  // After the download and its verification report (or after it was given up once the number
  // was prepared): the number is recorded as verified, burnt on a chip that failed
  // verification, or not burnt.
  virtual void DownloadFinished(const std::string& file, bool downloaded, bool verified) = 0;

 protected:
  ~IHexDirectives() = default;
};

// A file without directives: no processor line, nothing to apply, no serial number.
class TNoHexDirectives final : public IHexDirectives {
 public:
  THexFileDirectives ReadAndApply(const std::string& /*file*/) override { return {}; }
  bool PrepareSerialNumber(const std::string& /*file*/) override { return true; }
  void DownloadFinished(const std::string& /*file*/, bool /*downloaded*/,
                        bool /*verified*/) override {}
};

}  // namespace probectl
