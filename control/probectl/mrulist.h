// The recent-files list of the main window: at most five file names, newest first, kept in
// section "ICDMRU" of quill.ini so that the files of the last sessions are one click away.
#pragma once

#include <string>
#include <vector>

namespace tethra {
class TIniFile;
}

namespace probectl {

class TMRUList {
 public:
  static constexpr size_t kCapacity = 5;

  // Puts name in front; a name already present (compared without regard to case) moves there,
  // and past the capacity the oldest name is dropped.
  void Add(const std::string& name);
  const std::vector<std::string>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }

  // "Count" and "Item0".."Item4"; without "Count" the list stays empty.
  void Load(const tethra::TIniFile& ini);
  // Erases the section and writes it again (the caller writes the file).
  void Save(tethra::TIniFile& ini) const;

 private:
  std::vector<std::string> items_;
};

}  // namespace probectl
