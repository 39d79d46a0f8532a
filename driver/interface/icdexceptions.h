// The exception family of the driver library. Every failure inside the library is raised as one
// of these and turned into a false result and a message at the exported boundary.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tethra {

// The general exception base: its message is what reaches the caller's message buffer.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // Command functions put their own context in front of a failure and raise it again.
  void AddPrefix(std::string_view prefix) { message_.insert(0, prefix); }

 private:
  std::string message_;
};

#define TETHRA_EXCEPTION_CLASS(name, parent) \
  class name : public parent {               \
   public:                                   \
    using parent::parent;                    \
  }

// File and input/output failures outside the ICD family (the log file, for example).
TETHRA_EXCEPTION_CLASS(EInOutError, Exception);

TETHRA_EXCEPTION_CLASS(EICDException, Exception);
TETHRA_EXCEPTION_CLASS(EWrenException, EICDException);
TETHRA_EXCEPTION_CLASS(EWrenDriversNotFound, EWrenException);
TETHRA_EXCEPTION_CLASS(EICDVYXBadCommand, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXDifferentCommand, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXInvalidCheckSum, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXBadRsp, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXRS232LinkFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXFirmwareNeedsReloading, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXNewFirmwareNeedsReloading, EICDException);
TETHRA_EXCEPTION_CLASS(ESlaveFirmFirmwareNeedsReloading, EICDVYXFirmwareNeedsReloading);
TETHRA_EXCEPTION_CLASS(EICDVYXLinkLevel, EICDException);
TETHRA_EXCEPTION_CLASS(EICDVYXNoAck, EICDVYXLinkLevel);
TETHRA_EXCEPTION_CLASS(EICDVYXNoRsp, EICDVYXLinkLevel);
TETHRA_EXCEPTION_CLASS(EICDMCLinkLevel, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMCNoRsp, EICDMCLinkLevel);
TETHRA_EXCEPTION_CLASS(EICDMCBadCommand, EICDException);
TETHRA_EXCEPTION_CLASS(EICDCannotChangeBaudRate, EICDException);
TETHRA_EXCEPTION_CLASS(EICDInvalidBaudRate, EICDException);
TETHRA_EXCEPTION_CLASS(EICDnoresponse, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMemoryVerifyFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMemoryWriteFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDMemoryReadFailed, EICDException);
TETHRA_EXCEPTION_CLASS(EICDDebuggerException, EICDException);
TETHRA_EXCEPTION_CLASS(EICDDebugNotHalted, EICDDebuggerException);
TETHRA_EXCEPTION_CLASS(EICDDebugNotReset, EICDDebuggerException);

}  // namespace tethra
