#include "platform/portmap.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/serialdevice.h"

namespace tethra {

namespace {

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
  std::ifstream file(entry);
  std::string line;
  if (file && std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (IsNetworkSerialUrl(line))
      return line;
  }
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
