#include "control/serialburn/burnlog.h"

#include <fcntl.h>
#include <unistd.h>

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

std::string TBurnLog::EntryLine(const std::string& hexFile, const std::string& value) {
  return NowText() + "\t" + hexFile + "\t" + texts::kBurnLogLabel + value;
}

void TBurnLog::Add(const std::string& hexFile, const std::string& value) const {
  if (fileName_.empty())
    return;
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  const std::string line = EntryLine(hexFile, value) + "\n";
  // One write of the whole line, so that two stations logging to one file do not interleave.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::fsync(fd);
  ::close(fd);
}

}  // namespace tethra::burn
