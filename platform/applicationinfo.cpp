/*
 * Creates the single instance lazily on first call and reads the executable path from /proc when
 * it is constructed.
 */
#include "platform/applicationinfo.h"

#include <filesystem>
#include <system_error>

namespace tethra {

TApplicationInfo& TApplicationInfo::Instance() {
  static TApplicationInfo instance;
  return instance;
}

TApplicationInfo::TApplicationInfo() {
  std::error_code error;
  // If the link cannot be read, the path stays empty and no exception is thrown.
  exeName_ = std::filesystem::read_symlink("/proc/self/exe", error).string();
}

}  // namespace tethra
