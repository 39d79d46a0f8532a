#include "control/probectl/mrulist.h"

#include <algorithm>
#include <cctype>

#include "common/inifile.h"

namespace probectl {

namespace {

const char kSection[] = "ICDMRU";

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void TMRUList::Add(const std::string& name) {
  std::erase_if(items_, [&](const std::string& item) { return SameName(item, name); });
  items_.insert(items_.begin(), name);
  if (items_.size() > kCapacity)
    items_.resize(kCapacity);
}

void TMRUList::Load(const tethra::TIniFile& ini) {
  items_.clear();
  if (!ini.ValueExists(kSection, "Count"))
    return;
  const int32_t count = std::clamp<int32_t>(ini.ReadInteger(kSection, "Count", 0), 0, kCapacity);
  for (int32_t i = 0; i < count; ++i) {
    const std::string item = ini.ReadString(kSection, "Item" + std::to_string(i), "");
    if (!item.empty())
      items_.push_back(item);
  }
}

void TMRUList::Save(tethra::TIniFile& ini) const {
  ini.EraseSection(kSection);
  ini.WriteInteger(kSection, "Count", static_cast<int32_t>(items_.size()));
  for (size_t i = 0; i < items_.size(); ++i)
    ini.WriteString(kSection, "Item" + std::to_string(i), items_[i]);
}

}  // namespace probectl
