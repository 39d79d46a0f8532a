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
    "model",       "kind",    "chip",       "family",      "id",         "revision",
    "words",       "eeprom",  "config",     "vdd",         "lowvoltage", "port",
    "time",        "corrupt", "drop",       "seed",        "overrun",    "broken",
    "icdrevision", "slots",   "emptyslots", "reloadslots", "failslots",  "carryslots"};
const std::set<std::string> kFixtureKeys = {"fixture", "current",   "vdd",
                                            "silent",  "brokenpin", "port"};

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

bool YesNo(const std::string& key, const std::string& value) {
  if (value != "yes" && value != "no")
    Bad(key, value);
  return value == "yes";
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
  if (keys.contains("lowvoltage"))
    chip.keyEntry = YesNo("lowvoltage", keys.at("lowvoltage"));
  return chip;
}

// "pin-C1": port C, bit 1.
uint8_t PortPin(const std::string& value) {
  if (value.size() != 6 || value[4] < 'A' || value[4] > 'C' || value[5] < '0' || value[5] > '7')
    Bad("broken", value);
  return uint8_t((value[4] - 'A') * 8 + (value[5] - '0'));
}

// The board's faults, joined by '+': rts-wire, cts-wire, vdd-sense, vpp, clock,
// pin-<A|B|C><0-7>.
void ApplyBoardFaults(const std::string& list, TBoard& board) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t plus = std::min(list.find('+', start), list.size());
    const std::string fault = list.substr(start, plus - start);
    start = plus + 1;
    if (fault == "rts-wire")
      board.rtsWireBroken = true;
    else if (fault == "cts-wire")
      board.ctsWireBroken = true;
    else if (fault == "vdd-sense")
      board.vddSenseBroken = true;
    else if (fault == "vpp")
      board.vppPumpDead = true;
    else if (fault == "clock")
      board.clockLineDead = true;
    else if (fault.starts_with("pin-"))
      board.stuckPin = PortPin(fault);
    else
      Bad("broken", fault);
  }
}

// Slot numbers (1-based) joined by '+', each at most count.
std::vector<size_t> SlotList(const std::string& key, const std::string& list, size_t count) {
  std::vector<size_t> slots;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t plus = std::min(list.find('+', start), list.size());
    const uint64_t n = Number(key, list.substr(start, plus - start), count);
    if (n == 0)
      Bad(key, list);
    slots.push_back(size_t(n - 1));
    start = plus + 1;
  }
  return slots;
}

// A slot loader's row: every slot holds the unit's chip unless the keys say otherwise.
void ApplySlots(const std::map<std::string, std::string>& keys, TUnitOptions& options) {
  const size_t count = Number("slots", keys.at("slots"), 8);
  options.loaderSlots.assign(count, TSlotOptions{.chip = options.chip});
  options.chip.reset();
  auto each = [&](const char* key, auto&& apply) {
    if (keys.contains(key))
      for (size_t slot : SlotList(key, keys.at(key), count))
        apply(options.loaderSlots[slot]);
  };
  each("emptyslots", [](TSlotOptions& slot) { slot.chip.reset(); });
  each("reloadslots", [](TSlotOptions& slot) { slot.firmwareInvalid = true; });
  each("failslots", [](TSlotOptions& slot) { slot.failsToProgram = true; });
  each("carryslots", [](TSlotOptions& slot) { slot.carriesIntoNext = true; });
}

std::map<std::string, std::string> SpecKeys(const std::string& spec) {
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
  return keys;
}

// "C07": group C, pin 7.
void ApplyBrokenPin(const std::string& value, TFixtureOptions& options) {
  if (value.size() != 3 || value[0] < 'A' || value[0] > 'Z')
    Bad("brokenpin", value);
  options.brokenGroup = uint8_t(value[0] - 'A');
  options.brokenPin = uint8_t(Number("brokenpin", value.substr(1), 99));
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
  if (keys.contains("icdrevision"))
    options.icdRevision = uint8_t(Number("icdrevision", keys.at("icdrevision"), 255));
  if (keys.contains("broken"))
    ApplyBoardFaults(keys.at("broken"), options.board);
  if (keys.contains("slots"))
    ApplySlots(keys, options);
  return options;
}

TUnitOptions ParseUnitSpec(const std::string& spec, const std::string& chipDatabase) {
  return UnitOptionsFromKeys(SpecKeys(spec), chipDatabase);
}

bool IsFixtureSpec(const std::string& spec) {
  return SpecKeys(spec).contains("fixture");
}

TFixtureOptions ParseFixtureSpec(const std::string& spec) {
  const std::map<std::string, std::string> keys = SpecKeys(spec);
  for (const auto& [key, value] : keys)
    if (!kFixtureKeys.contains(key))
      throw std::invalid_argument("unknown key for a fixture: " + key);
  TFixtureOptions options;
  const std::string& kind = keys.at("fixture");
  if (kind != "icd" && kind != "hawk")
    Bad("fixture", kind);
  options.kind = kind == "icd" ? TFixtureKind::kIcd : TFixtureKind::kHawk;
  if (keys.contains("current"))
    options.currentMa = Fraction("current", keys.at("current"), 2475.0);
  if (keys.contains("vdd"))
    options.vdd = Fraction("vdd", keys.at("vdd"), 6.0);
  if (keys.contains("silent"))
    options.silent = YesNo("silent", keys.at("silent"));
  if (keys.contains("brokenpin"))
    ApplyBrokenPin(keys.at("brokenpin"), options);
  if (keys.contains("port"))
    options.port = uint16_t(Number("port", keys.at("port"), 65535));
  return options;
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
