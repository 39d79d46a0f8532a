// Feeds arbitrary bytes to the COFF reader: it must refuse them with a TCoffError or read them,
// never reach outside the input nor allocate beyond it, and then answer every accessor.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/targets/coff_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tethra::TCoff2 coff;
  try {
    coff.LoadBytes("fuzz.cof", std::vector<uint8_t>(data, data + size));
  } catch (const tethra::TCoffError&) {
    return 0;
  }
  for (size_t i = 0; i < coff.SectionCount(); ++i) {
    const tethra::TCoffSection& section = coff.Section(static_cast<int64_t>(i));
    coff.SectionName(section.Header);
  }
  for (const tethra::TCoffSymbol& symbol : coff.Symbols()) {
    coff.SymbolName(symbol.Entry);
  }
  coff.ChipFamily();
  return 0;
}
