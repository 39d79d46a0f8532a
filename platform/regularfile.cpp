#include "platform/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tethra {

int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK makes the open of a FIFO without a writer return at once; the type is then known
  // from the descriptor itself, so nothing can be swapped in between the check and the read.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0)
    return -1;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int cause = errno;
    ::close(descriptor);
    errno = cause;
    return -1;
  }
  return descriptor;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool ReadRegularFile(const std::string& path, std::string& contents) {
  contents.clear();
  const int descriptor = OpenRegularFile(path);
  if (descriptor < 0)
    return false;
  char chunk[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    contents.append(chunk, static_cast<size_t>(got));
  }
  ::close(descriptor);
  if (!ok)
    contents.clear();
  return ok;
}

std::string ReadFirstLine(const std::string& path, size_t maxLength) {
  const int descriptor = OpenRegularFile(path);
  if (descriptor < 0)
    return {};
  std::string line;
  char chunk[256];
  bool ended = false;
  while (!ended && line.size() <= maxLength) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    for (ssize_t i = 0; i < got && !ended; ++i) {
      if (chunk[i] == '\n' || chunk[i] == '\r')
        ended = true;
      else
        line.push_back(chunk[i]);
    }
  }
  ::close(descriptor);
  return line.size() <= maxLength ? line : std::string();
}

}  // namespace tethra
