// Case conversion of names and keywords (chip names, directive words, file names). It works on
// bytes with the C locale's rules, so the user's locale never changes what matches.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace tethra {

inline std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

inline std::string AsciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace tethra
