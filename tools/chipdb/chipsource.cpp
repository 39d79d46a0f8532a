#include "tools/chipdb/chipsource.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace tethra::chipdb {

namespace {

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  std::string token;
  while (in >> token)
    tokens.push_back(token);
  return tokens;
}

std::optional<uint32_t> Number(const std::string& text) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

std::optional<bool> YesNo(const std::string& text) {
  if (text == "yes")
    return true;
  if (text == "no")
    return false;
  return std::nullopt;
}

// Reads one file line by line; each handler consumes the tokens of one line.
class Parser {
 public:
  Parser(const std::string& path, DefinitionSet& set) : path_(path), set_(set) {}

  void Line(int number, const std::string& raw) {
    place_ = SourcePlace{path_, number};
    std::string line = raw.substr(0, raw.find('#'));
    words_ = Tokens(line);
    if (words_.empty())
      return;
    rest_ = line.substr(line.find(words_[0]) + words_[0].size());
    rest_.erase(0, rest_.find_first_not_of(" \t"));
    rest_.erase(rest_.find_last_not_of(" \t\r") + 1);
    if (chip_)
      ChipLine();
    else if (debug_)
      DebugLine();
    else
      TopLine();
  }

  void Finish() {
    if (chip_ || debug_)
      Error("the last definition has no \"end\"");
  }

 private:
  void Error(const std::string& message) { set_.Errors.push_back({place_, message}); }

  bool Arguments(size_t count) {
    if (words_.size() == count + 1)
      return true;
    Error("\"" + words_[0] + "\" takes " + std::to_string(count) + " value(s)");
    return false;
  }

  bool ReadNumber(const std::string& text, uint32_t limit, uint32_t& out) {
    const std::optional<uint32_t> value = Number(text);
    if (!value || *value > limit) {
      Error("\"" + text + "\" is not a number of at most " + std::to_string(limit));
      return false;
    }
    out = *value;
    return true;
  }

  template <typename T>
  void NumberField(T& field, uint32_t limit) {
    uint32_t value = 0;
    if (Arguments(1) && ReadNumber(words_[1], limit, value))
      field = static_cast<T>(value);
  }

  void FlagField(bool& field) {
    if (!Arguments(1))
      return;
    const std::optional<bool> value = YesNo(words_[1]);
    if (value)
      field = *value;
    else
      Error("\"" + words_[0] + "\" takes yes or no");
  }

  void TopLine() {
    if (words_[0] == "chip" &&
        (words_.size() == 2 || (words_.size() == 4 && words_[2] == "like"))) {
      chip_ = ChipDefinition{};
      if (words_.size() == 4)
        Inherit(words_[3]);
      chip_->Place = place_;
      chip_->Name = words_[1];
      inheritedFuses_ = words_.size() == 4;
    } else if (words_[0] == "debug" &&
               (words_.size() == 2 || (words_.size() == 4 && words_[2] == "like"))) {
      debug_ = DebugDefinition{};
      if (words_.size() == 4)
        InheritDebug(words_[3]);
      debug_->Place = place_;
      debug_->Label = words_[1];
      ownCode_ = false;
      ownAliases_ = false;
    } else {
      Error("expected \"chip NAME [like OTHER]\" or \"debug @LABEL\"");
    }
  }

  void Inherit(const std::string& other) {
    const auto found = std::find_if(set_.Chips.begin(), set_.Chips.end(),
                                    [&](const ChipDefinition& chip) { return chip.Name == other; });
    if (found == set_.Chips.end())
      Error("\"like " + other + "\": no chip of that name is defined before");
    else
      *chip_ = *found;
  }

  void InheritDebug(const std::string& other) {
    const auto found =
        std::find_if(set_.Debugs.begin(), set_.Debugs.end(),
                     [&](const DebugDefinition& debug) { return debug.Label == other; });
    if (found == set_.Debugs.end())
      Error("\"like " + other + "\": no debug definition of that name is defined before");
    else
      *debug_ = *found;
  }

  void ChipLine() {
    ChipDefinition& chip = *chip_;
    const std::string& key = words_[0];
    if (key == "end") {
      if (Arguments(0))
        set_.Chips.push_back(std::move(chip));
      chip_.reset();
    } else if (key == "source") {
      chip.Source = rest_;
      if (rest_.empty())
        Error("\"source\" needs the document the data comes from");
    } else if (key == "family") {
      int family = 0;
      NumberField(family, 255);
      chip.Family = family;
    } else if (key == "coff") {
      NumberField(chip.CoffId, 0xFFFF);
    } else if (key == "program") {
      uint32_t words = 0;
      NumberField(words, 0xFFFFFF);
      chip.ProgramWords = words;
    } else if (key == "eeprom") {
      NumberField(chip.EepromBytes, 0xFFFF * 16);
    } else if (key == "configaddr") {
      NumberField(chip.ConfigWordAddress, 0xFFFF);
    } else if (key == "userid") {
      NumberField(chip.UserIdAddress, 0xFFFFFFFF);
    } else if (key == "id") {
      IdLine(chip);
    } else if (key == "algorithm") {
      int algorithm = 0;
      NumberField(algorithm, 255);
      chip.Algorithm = algorithm;
    } else if (key == "debug") {
      if (Arguments(1)) {
        chip.DebugLabel = words_[1];
        chip.DebugPlace = place_;
      }
    } else if (key == "released") {
      FlagField(chip.Released);
    } else if (key == "header") {
      FlagField(chip.NeedsHeaderBoard);
    } else if (key == "lowvoltage") {
      FlagField(chip.ThreeVolt);
    } else if (key == "bandgap") {
      FlagField(chip.KeepsBandgapBits);
    } else if (key == "processormode") {
      FlagField(chip.Pic18ProcessorModeFlag);
    } else if (key == "breakpoints") {
      NumberField(chip.Pic18BreakpointKind, 255);
    } else if (key == "osccal") {
      NumberField(chip.CalibrationRegister, 255);
    } else if (key == "compilerbeta") {
      FlagField(chip.CompilerBeta);
    } else if (key == "setting") {
      SettingLine(chip);
    } else if (key == "option") {
      OptionLine(chip);
    } else {
      Error("unknown chip field \"" + key + "\"");
    }
  }

  void IdLine(ChipDefinition& chip) {
    uint32_t id = 0;
    uint32_t mask = 0;
    if (words_.size() != 4 || words_[2] != "mask") {
      Error("expected \"id VALUE mask MASK\"");
      return;
    }
    if (ReadNumber(words_[1], 0xFFFF, id) && ReadNumber(words_[3], 0xFFFF, mask)) {
      chip.DeviceId = static_cast<uint16_t>(id);
      chip.DeviceIdMask = static_cast<uint16_t>(mask);
      chip.IdPlace = place_;
    }
  }

  void StartOwnFuses(ChipDefinition& chip) {
    if (inheritedFuses_)
      chip.Fuses.clear();
    inheritedFuses_ = false;
  }

  // setting WORD FIELD MASK CHOICE=VALUE ... : one option "FIELD_CHOICE" per choice.
  void SettingLine(ChipDefinition& chip) {
    StartOwnFuses(chip);
    if (words_.size() < 5) {
      Error("expected \"setting WORD FIELD MASK CHOICE=VALUE ...\"");
      return;
    }
    uint32_t word = 0;
    uint32_t mask = 0;
    if (!ReadNumber(words_[1], 63, word) || !ReadNumber(words_[3], 0xFFFF, mask))
      return;
    for (size_t i = 4; i < words_.size(); ++i) {
      const size_t equals = words_[i].find('=');
      uint32_t value = 0;
      if (equals == std::string::npos || equals == 0) {
        Error("expected CHOICE=VALUE, found \"" + words_[i] + "\"");
        continue;
      }
      if (!ReadNumber(words_[i].substr(equals + 1), 0xFFFF, value))
        continue;
      chip.Fuses.push_back(FuseDefinition{place_, static_cast<uint8_t>(word),
                                          static_cast<uint16_t>(mask), static_cast<uint16_t>(value),
                                          words_[2] + "_" + words_[i].substr(0, equals)});
    }
  }

  // option WORD NAME MASK VALUE
  void OptionLine(ChipDefinition& chip) {
    StartOwnFuses(chip);
    uint32_t word = 0;
    uint32_t mask = 0;
    uint32_t value = 0;
    if (Arguments(4) && ReadNumber(words_[1], 63, word) && ReadNumber(words_[3], 0xFFFF, mask) &&
        ReadNumber(words_[4], 0xFFFF, value)) {
      chip.Fuses.push_back(FuseDefinition{place_, static_cast<uint8_t>(word),
                                          static_cast<uint16_t>(mask), static_cast<uint16_t>(value),
                                          words_[2]});
    }
  }

  void DebugLine() {
    DebugDefinition& debug = *debug_;
    const std::string& key = words_[0];
    static const std::map<std::string, uint8_t> kAliasKinds = {
        {"same", 1}, {"mirror128", 2}, {"mirror256", 3}, {"zero", 4}, {"saved", 5}, {"moved", 6}};
    if (key == "end") {
      if (Arguments(0))
        set_.Debugs.push_back(std::move(debug));
      debug_.reset();
    } else if (key == "key") {
      NumberField(debug.Key, 255);
    } else if (key == "executive") {
      uint32_t address = 0;
      uint32_t length = 0;
      if (Arguments(2) && ReadNumber(words_[1], 0xFFFFFF, address) &&
          ReadNumber(words_[2], 0xFFFF, length)) {
        debug.ExecutiveAddress = address;
        debug.ExecutiveLength = static_cast<uint16_t>(length);
      }
    } else if (key == "status") {
      NumberField(debug.StatusRegister, 0xFFFF);
    } else if (key == "code") {
      CodeLine(debug);
    } else if (const auto kind = kAliasKinds.find(key); kind != kAliasKinds.end()) {
      AliasLine(debug, kind->second);
    } else {
      Error("unknown debug field \"" + key + "\"");
    }
  }

  void CodeLine(DebugDefinition& debug) {
    if (!ownCode_) {  // the first code line replaces inherited code
      debug.CodeWords.clear();
      debug.CodeFile.clear();
      debug.CodeOrigin.reset();
      ownCode_ = true;
    }
    if (words_.size() < 2) {
      Error("expected \"code FILE.hex\" or \"code WORD ...\"");
      return;
    }
    if (!Number(words_[1])) {
      uint32_t origin = 0;
      if (words_.size() == 4 && words_[2] == "from" && ReadNumber(words_[3], 0xFFFFFF, origin))
        debug.CodeOrigin = origin;
      else if (words_.size() != 2)
        Error("expected \"code FILE.hex [from ADDRESS]\"");
      debug.CodeFile = words_[1];
      debug.CodeWords.clear();
      debug.CodePlace = place_;
      return;
    }
    debug.CodeFile.clear();
    for (size_t i = 1; i < words_.size(); ++i) {
      uint32_t word = 0;
      if (ReadNumber(words_[i], 0xFFFFFF, word))
        debug.CodeWords.push_back(word);
    }
    debug.CodePlace = place_;
  }

  void AliasLine(DebugDefinition& debug, uint8_t kind) {
    if (!ownAliases_) {  // the first alias line replaces an inherited map
      debug.Aliases.clear();
      ownAliases_ = true;
    }
    const size_t count = kind == 6 ? 3 : 2;
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t target = 0;
    if (!Arguments(count) || !ReadNumber(words_[1], 0xFFFE, address) ||
        !ReadNumber(words_[2], 0xFFFF, length) ||
        (kind == 6 && !ReadNumber(words_[3], 0xFFFE, target))) {
      return;
    }
    debug.Aliases.push_back(AliasDefinition{place_, kind, static_cast<uint16_t>(address),
                                            static_cast<uint16_t>(length),
                                            static_cast<uint16_t>(target)});
  }

  std::string path_;
  DefinitionSet& set_;
  SourcePlace place_;
  std::vector<std::string> words_;
  std::string rest_;
  std::optional<ChipDefinition> chip_;
  std::optional<DebugDefinition> debug_;
  bool inheritedFuses_ = false;
  bool ownCode_ = false;
  bool ownAliases_ = false;
};

}  // namespace

void ParseDefinitionFile(const std::string& path, const std::string& text, DefinitionSet& set) {
  Parser parser(path, set);
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line))
    parser.Line(++number, line);
  parser.Finish();
}

DefinitionSet LoadDefinitions(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".chip")
          files.push_back(entry.path().string());
      }
    } else {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).filename() < fs::path(b).filename();
  });
  DefinitionSet set;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      set.Errors.push_back({SourcePlace{file, 0}, "cannot read the file"});
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    ParseDefinitionFile(file, text.str(), set);
  }
  return set;
}

}  // namespace tethra::chipdb
