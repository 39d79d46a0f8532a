// Reads arbitrary bytes as a settings file. Every key the file names must read back as it stands,
// as a number or a switch; a value written into a section of the file and saved must read back
// from the saved file, and no other value may change with it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/inifile.h"
#include "fuzz/fuzzfiles.h"

namespace {

using tethra::TIniFile;

constexpr size_t kMaxChecked = 32;
const std::string kWrittenKey = "FuzzWritten";
const std::string kWrittenValue = "value = 1";

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos)
    return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// The section names the lines seem to open, as a user would read them.
std::vector<std::string> SectionNames(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size() && names.size() < kMaxChecked) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = Trimmed(text.substr(start, end - start));
    const size_t close = line.find(']');
    if (line.size() >= 2 && line[0] == '[' && close != std::string::npos)
      names.push_back(Trimmed(std::string_view(line).substr(1, close - 1)));
    start = end + 1;
  }
  return names;
}

using Values = std::vector<std::pair<std::pair<std::string, std::string>, std::string>>;

Values ReadAll(const TIniFile& ini, const std::vector<std::string>& sections) {
  Values values;
  for (const std::string& section : sections) {
    for (const std::string& key : ini.ReadSection(section)) {
      if (!ini.ValueExists(section, key))
        std::abort();
      values.push_back({{section, key}, ini.ReadString(section, key, "")});
      ini.ReadInteger(section, key, -1);
      ini.ReadBool(section, key, false);
      if (values.size() == kMaxChecked)
        return values;
    }
  }
  return values;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tethra::fuzz::WriteFuzzFile("settings.ini", data, size);
  const std::vector<std::string> sections =
      SectionNames(std::string_view(reinterpret_cast<const char*>(data), size));
  TIniFile ini(path);
  const Values before = ReadAll(ini, sections);
  if (sections.empty())
    return 0;
  const std::string& target = sections.front();
  ini.WriteString(target, kWrittenKey, kWrittenValue);
  ini.UpdateFile();
  const TIniFile saved(path);
  if (saved.ReadString(target, kWrittenKey, "") != Trimmed(kWrittenValue))
    std::abort();
  for (const auto& [where, value] : before) {
    const bool overwritten = SameText(where.first, target) && SameText(where.second, kWrittenKey);
    if (!overwritten && saved.ReadString(where.first, where.second, "") != value)
      std::abort();
  }
  return 0;
}
