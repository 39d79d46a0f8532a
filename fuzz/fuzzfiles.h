// Real files for the fuzz targets of file readers: a private folder, made on first use and
// removed when the fuzzer exits, and the input written into it as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tethra::fuzz {

// The fuzzer's own temporary folder.
const std::string& FuzzFolder();

// Writes the bytes to FuzzFolder()/name (replacing it) and returns the path.
std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size);

}  // namespace tethra::fuzz
