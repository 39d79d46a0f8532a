#include "sim/core/unitdescription.h"

#include <charconv>
#include <fstream>
#include <set>
#include <stdexcept>

#include "common/inifile.h"
#include "sim/core/chipsource.h"

namespace tethra::sim {

namespace {

const std::set<std::string> kKeys = {
    "model", "kind",       "chip", "family", "id",      "revision", "words", "eeprom", "config",
    "vdd",   "lowvoltage", "port", "time",   "corrupt", "drop",     "seed",  "overrun"};

[[noreturn]] void Bad(const std::string& key, const std::string& value) {
  throw std::invalid_argument("bad value for " + key + ": \"" + value + "\"");
}

uint64_t Number(const std::string& key, const std::string& value, uint64_t max) {
  uint64_t n = 0;
  int base = 10;
  std::string_view digits = value;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  }
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || n > max)
    Bad(key, value);
  return n;
}

double Fraction(const std::string& key, const std::string& value, double max) {
  size_t used = 0;
  double x = 0;
  try {
    x = std::stod(value, &used);
  } catch (const std::exception&) {
    Bad(key, value);
  }
  if (used != value.size() || x < 0 || x > max)
    Bad(key, value);
  return x;
}

TFamily FamilyNamed(const std::string& value) {
  if (value == "pic16")
    return TFamily::kPic16;
  if (value == "pic18")
    return TFamily::kPic18;
  if (value == "dspic")
    return TFamily::kDspic;
  Bad("family", value);
}

// A chip the simulator does not know, from its keys, with the family's usual layout.
TChipDefinition CustomChip(const std::string& name,
                           const std::map<std::string, std::string>& keys) {
  if (!keys.contains("family") || !keys.contains("id") || !keys.contains("words"))
    throw std::invalid_argument(
        "chip " + name +
        " is neither in the chip database nor built in: give family, id and words"
        " (and eeprom, config)");
  TChipDefinition chip;
  chip.name = name;
  chip.family = FamilyNamed(keys.at("family"));
  const size_t config = keys.contains("config")          ? Number("config", keys.at("config"), 64)
                        : chip.family == TFamily::kPic18 ? 14
                        : chip.family == TFamily::kDspic ? 7
                                                         : 1;
  switch (chip.family) {
    case TFamily::kPic16:
      chip.configBlank.assign(config, 0x3FFF);
      chip.programProtection = {0, 0x3000};
      chip.eepromProtection = {0, 0x0100};
      break;
    case TFamily::kPic18:
      chip.configBlank.assign(config, 0xFF);
      if (config > 9) {
        chip.programProtection = {8, 0x0F};
        chip.eepromProtection = {9, 0x80};
      }
      break;
    case TFamily::kDspic:
      chip.configBlank.assign(config, 0xFFFF);
      break;
  }
  return chip;
}

TChipDefinition ChipFromKeys(const std::map<std::string, std::string>& keys,
                             const std::string& chipDatabase) {
  const std::string& name = keys.at("chip");
  std::optional<TChipDefinition> known = FindChip(name, chipDatabase);
  TChipDefinition chip = known ? *known : CustomChip(name, keys);
  if (known && keys.contains("family") && FamilyNamed(keys.at("family")) != chip.family)
    Bad("family", keys.at("family"));
  if (keys.contains("id"))
    chip.deviceId = uint32_t(Number("id", keys.at("id"), 0xFFFFFF));
  if (keys.contains("revision"))
    SetChipRevision(chip, uint32_t(Number("revision", keys.at("revision"), 0xFFFFFF)));
  if (keys.contains("words"))
    chip.programWords = uint32_t(Number("words", keys.at("words"), 0x400000));
  if (keys.contains("eeprom"))
    chip.eepromBytes = uint32_t(Number("eeprom", keys.at("eeprom"), 0x10000));
  if (keys.contains("vdd"))
    chip.vdd = Fraction("vdd", keys.at("vdd"), 6.0);
  if (keys.contains("lowvoltage")) {
    const std::string& v = keys.at("lowvoltage");
    if (v != "yes" && v != "no")
      Bad("lowvoltage", v);
    chip.keyEntry = v == "yes";
  }
  return chip;
}

}  // namespace

TUnitOptions UnitOptionsFromKeys(const std::map<std::string, std::string>& keys,
                                 const std::string& chipDatabase) {
  for (const auto& [key, value] : keys)
    if (!kKeys.contains(key))
      throw std::invalid_argument("unknown key: " + key);
  TUnitOptions options;
  if (keys.contains("model")) {
    options.model = keys.at("model");
    if (!FindIcdModel(options.model))
      Bad("model", options.model);
  }
  if (keys.contains("kind")) {
    options.kind = ParseUnitKind(keys.at("kind"));
    if (!options.kind)
      Bad("kind", keys.at("kind"));
  }
  if (keys.contains("chip"))
    options.chip = ChipFromKeys(keys, chipDatabase);
  if (keys.contains("port"))
    options.port = uint16_t(Number("port", keys.at("port"), 65535));
  if (keys.contains("time")) {
    const std::string& time = keys.at("time");
    if (time != "instant" && time != "realistic")
      Bad("time", time);
    options.time = time == "instant" ? TTimeModel::kInstant : TTimeModel::kRealistic;
  }
  if (keys.contains("corrupt"))
    options.faultsToUnit.corrupt = options.faultsToHost.corrupt =
        Fraction("corrupt", keys.at("corrupt"), 1.0);
  if (keys.contains("drop"))
    options.faultsToUnit.drop = options.faultsToHost.drop = Fraction("drop", keys.at("drop"), 1.0);
  if (keys.contains("seed"))
    options.seed = Number("seed", keys.at("seed"), UINT64_MAX);
  if (keys.contains("overrun"))
    options.overrunBaud = uint32_t(Number("overrun", keys.at("overrun"), UINT32_MAX));
  return options;
}

TUnitOptions ParseUnitSpec(const std::string& spec, const std::string& chipDatabase) {
  std::map<std::string, std::string> keys;
  size_t start = 0;
  while (start <= spec.size()) {
    const size_t comma = std::min(spec.find(',', start), spec.size());
    const std::string item = spec.substr(start, comma - start);
    start = comma + 1;
    if (item.empty())
      continue;
    const size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0)
      throw std::invalid_argument("expected key=value: \"" + item + "\"");
    keys[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return UnitOptionsFromKeys(keys, chipDatabase);
}

std::vector<TUnitOptions> ReadUnitConfigFile(const std::string& path,
                                             const std::string& chipDatabase) {
  if (!std::ifstream(path))
    throw std::invalid_argument("cannot read " + path);
  TIniFile ini(path);
  std::vector<TUnitOptions> units;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {  // sections in file order
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() < 3 || line.front() != '[' || line.back() != ']')
      continue;
    const std::string section = line.substr(1, line.size() - 2);
    std::map<std::string, std::string> keys;
    for (const std::string& key : ini.ReadSection(section))
      keys[key] = ini.ReadString(section, key, "");
    try {
      units.push_back(UnitOptionsFromKeys(keys, chipDatabase));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("[" + section + "]: " + e.what());
    }
  }
  return units;
}

}  // namespace tethra::sim
