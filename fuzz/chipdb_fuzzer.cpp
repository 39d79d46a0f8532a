// Reads arbitrary bytes as the chip database file and looks its chips up as the driver and the
// control program do: the list of names, the enumeration of a family set, each chip by name and
// by record number, its configuration-word texts, its debug information and register aliases.
// A chip found by its name carries that name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pc_chipr.h"
#include "fuzz/fuzzfiles.h"

namespace {

using namespace tethra;

constexpr size_t kMaxChipsLookedUp = 8;

void DescribeChip(TChipDatabase& database, const TChipRecord& chip) {
  const TStringTable& strings = database.Strings();
  NamedFuses(chip, strings);
  const uint8_t words = ConfigWordCount(chip, strings);
  for (int word = 1; word <= words; ++word) {
    DescribeConfigWord(chip, strings, word, 0xFFFF);
    DescribeConfigWord(chip, strings, word, 0x0000);
  }
  uint16_t bits = 0;
  GetReservedBits(chip, strings, bits);
  GetNoDebugBits(chip, strings, bits);
  TChipRecord debug;
  if (database.FindDebugInfoRecord(chip.DebugInfoKey(), debug)) {
    debug.ExecutiveCode(debug.ExecutiveLength());
    for (int i = 1; i <= kMaxAliasEntries; ++i)
      debug.Alias(i);
  }
}

void LookUpChips(TChipDatabase& database) {
  std::vector<std::string> names;
  database.ListChipNames(names, kAllFamilies, 0x877A);
  std::vector<TChipRecord> visited;
  database.ForEachChip(
      [&](const TChipRecord& record, void*) {
        visited.push_back(record);
        return visited.size() < kMaxChipsLookedUp;
      },
      kAllFamilies, nullptr);
  for (const TChipRecord& chip : visited) {
    TChipRecord found;
    if (!database.FindChipRecord(chip.Name(), found) || found.Name() != chip.Name())
      std::abort();
    DescribeChip(database, found);
  }
  for (const char* name : {"@#0", "##1", "@#+2", "##-1", "@#x", "@#99999"}) {
    TChipRecord record;
    database.FindChipRecord(name, record);
  }
  FindChipByCoffId(database, 0x877A);
  FindChipByDeviceId(database, 0x0E20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TChipDatabase database(fuzz::WriteFuzzFile("devices4.dat", data, size));
  try {
    LookUpChips(database);
  } catch (const EChipDatabaseError&) {
    // A file cut inside a record is refused as a whole.
  }
  return 0;
}
