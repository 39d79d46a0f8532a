// The exception base shared by the driver, the control program and the tools. Every failure inside
// the library is raised as one of these and turned into a false result and a message at the
// exported boundary; the ICD family built on it lives with the link.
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

// Declares an exception class that adds nothing to its parent but its name.
#define TETHRA_EXCEPTION_CLASS(name, parent) \
  class name : public parent {               \
   public:                                   \
    using parent::parent;                    \
  }

// File and input/output failures outside the ICD family (the log file, for example).
TETHRA_EXCEPTION_CLASS(EInOutError, Exception);

}  // namespace tethra
