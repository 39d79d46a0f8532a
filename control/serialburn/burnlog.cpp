#include "control/serialburn/burnlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "control/serialburn/burntexts.h"

namespace tethra::burn {

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, "%x %X", &local);
  return std::string(text, length);
}

std::string TBurnLog::EntryLine(const std::string& hexFile, const std::string& value,
                                const std::string& outcome, const std::string& time) {
  return (time.empty() ? NowText() : time) + "\t" + hexFile + "\t" + texts::kBurnLogLabel + value +
         "\t" + outcome;
}

int TBurnLog::Open(std::string& error) const {
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    error = fileName_ + ": " + std::strerror(errno);
  return fd;
}

bool TBurnLog::CanWrite(std::string& error) const {
  if (fileName_.empty())
    return true;
  const int fd = Open(error);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

bool TBurnLog::Add(const std::string& hexFile, const std::string& value, const std::string& outcome,
                   std::string& error, const std::string& time) const {
  if (fileName_.empty())
    return true;
  const int fd = Open(error);
  if (fd < 0)
    return false;
  const std::string line = EntryLine(hexFile, value, outcome, time) + "\n";
  // One write of the whole line, so that two stations logging to one file do not interleave.
  const ssize_t written = ::write(fd, line.data(), line.size());
  bool done = written == static_cast<ssize_t>(line.size());
  if (!done)
    error = fileName_ + ": " + (written < 0 ? std::strerror(errno) : "the line was cut short");
  if (done && ::fsync(fd) != 0) {
    done = false;
    error = fileName_ + ": " + std::strerror(errno);
  }
  ::close(fd);
  return done;
}

}  // namespace tethra::burn
