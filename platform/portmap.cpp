#include "platform/portmap.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/regularfile.h"
#include "platform/serialdevice.h"

namespace tethra {

namespace {

// Far longer than any host name and port; a longer first line is no URL.
constexpr size_t kMaxUrlLine = 4096;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string DeviceOfEntry(const std::string& entry) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(entry, error))) {
    const fs::path target = fs::canonical(entry, error);
    return error ? entry : target.string();
  }
  // Only a regular file can hold a URL; a FIFO or a device there is left for the port layer to
  // refuse instead of blocking here.
  std::string line = ReadFirstLine(entry, kMaxUrlLine);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  if (IsNetworkSerialUrl(line))
    return line;
  return entry;
}

}  // namespace

std::string UserPortsFolder() {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::string home = Environment("HOME");
    if (home.empty())
      return {};
    config = home + "/.config";
  }
  return config + "/tethra/ports";
}

std::string ResolveComPort(int n) {
  const std::string name = "com" + std::to_string(n);
  for (const std::string& folder : {Environment("TETHRA_PORTS_DIR"), UserPortsFolder()}) {
    if (folder.empty())
      continue;
    const std::string entry = folder + "/" + name;
    if (EntryExists(entry))
      return DeviceOfEntry(entry);
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace tethra
