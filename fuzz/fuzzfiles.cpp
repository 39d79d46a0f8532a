#include "fuzz/fuzzfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tethra::fuzz {

namespace {

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FuzzFolder(), ignored);
}

// In memory where the system offers it: the readers run thousands of times a second.
std::string MakeFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "tethra-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

}  // namespace

const std::string& FuzzFolder() {
  static const std::string folder = MakeFolder();
  // Registered after the folder's name exists, so it runs before that name is destroyed.
  static const int removal = std::atexit(RemoveFolder);
  (void)removal;
  return folder;
}

std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out)
    throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace tethra::fuzz
