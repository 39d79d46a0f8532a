#include "common/inifile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/regularfile.h"

namespace tethra {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The section a line opens, if it is a section header.
std::optional<std::string> SectionOf(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[')
    return std::nullopt;
  const auto close = trimmed.find(']');
  if (close == std::string::npos)
    return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

bool IsComment(const std::string& trimmed) {
  return trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
}

// The key of a "key=value" line, if the line is one.
std::optional<std::string> KeyOf(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (IsComment(trimmed) || trimmed.front() == '[')
    return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == std::string::npos)
    return std::nullopt;
  return Trim(trimmed.substr(0, equals));
}

std::string ValueOf(const std::string& line) {
  return Trim(line.substr(line.find('=') + 1));
}

struct SectionRange {
  size_t header;  // index of the "[section]" line
  size_t end;     // one past the section's last line
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionOf(lines[i]);
    if (!name || !SameName(*name, section))
      continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end]))
      ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                              const std::string& key) {
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const auto name = KeyOf(lines[i]);
    if (name && SameName(*name, key))
      return i;
  }
  return std::nullopt;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  // A FIFO or a device in place of the settings file reads as an empty one instead of blocking.
  std::string contents;
  ReadRegularFile(path_, contents);
  std::istringstream in(contents);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines_.push_back(line);
  }
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(lines_, section).has_value();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  const auto range = FindSection(lines_, section);
  return range && FindKey(lines_, *range, key).has_value();
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  const auto range = FindSection(lines_, section);
  if (!range)
    return keys;
  for (size_t i = range->header + 1; i < range->end; ++i) {
    if (const auto key = KeyOf(lines_[i]))
      keys.push_back(*key);
  }
  return keys;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const auto range = FindSection(lines_, section);
  if (!range)
    return defaultValue;
  const auto index = FindKey(lines_, *range, key);
  return index ? ValueOf(lines_[*index]) : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  const std::string text = ReadString(section, key, "");
  int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  int base = 10;
  if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) {
    first += 2;
    base = 16;
  } else if (!text.empty() && text.front() == '$') {
    first += 1;
    base = 16;
  }
  const auto [end, error] = std::from_chars(first, last, value, base);
  if (text.empty() || error != std::errc() || end != last)
    return defaultValue;
  return value;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  const std::string text = ReadString(section, key, "");
  if (SameName(text, "true") || text == "1")
    return true;
  if (SameName(text, "false") || text == "0")
    return false;
  return defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  const std::string line = key + "=" + value;
  auto range = FindSection(lines_, section);
  if (!range) {
    if (!lines_.empty() && !Trim(lines_.back()).empty())
      lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return;
  }
  if (const auto index = FindKey(lines_, *range, key)) {
    lines_[*index] = line;
    return;
  }
  // New keys go after the section's last non-empty line, keeping a blank separator in place.
  size_t insertAt = range->end;
  while (insertAt > range->header + 1 && Trim(lines_[insertAt - 1]).empty())
    --insertAt;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "True" : "False");
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  const auto range = FindSection(lines_, section);
  if (!range)
    return;
  if (const auto index = FindKey(lines_, *range, key)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
  }
}

void TIniFile::EraseSection(const std::string& section) {
  const auto range = FindSection(lines_, section);
  if (!range)
    return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
}

void TIniFile::UpdateFile() const {
  const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines_)
      out << line << "\n";
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw std::runtime_error("Could not write " + path_);
    }
  }
  if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("Could not write " + path_);
  }
}

}  // namespace tethra
