/*
 * Splits a path at its last '/' into the bare file name, then takes that name's extension from its
 * last dot, keeping the dot.
 */
#include "driver/targets/fileloaderbase.h"

namespace tethra {

std::string FileNameWithoutFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileExtension(const std::string& path) {
  std::string name = FileNameWithoutFolder(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string{} : name.substr(dot);
}

}  // namespace tethra
