// Opening files that must hold data: a FIFO, a device (a link to /dev/zero) or a folder named where
// a HEX, COFF, settings or port-map file is expected would block the reader or feed it without
// end, so such names are refused before anything is read.
#pragma once

#include <cstddef>
#include <string>

namespace tethra {

// A descriptor for reading, in blocking mode, when path names a regular file (after following
// links); -1 otherwise, with errno set (EINVAL for a file that is not a regular one). Never
// blocks on a FIFO.
int OpenRegularFile(const std::string& path);

// Whether path names a regular file (after following links).
bool IsRegularFile(const std::string& path);

// The whole contents of a regular file; false (contents empty) when it cannot be opened or read
// or is not a regular file.
bool ReadRegularFile(const std::string& path, std::string& contents);

// The first line of a regular file, without its line end; empty when the file cannot be opened,
// is not a regular file or its first line is longer than maxLength characters.
std::string ReadFirstLine(const std::string& path, size_t maxLength);

}  // namespace tethra
