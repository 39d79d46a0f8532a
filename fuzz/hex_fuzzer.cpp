// Feeds arbitrary text to the HEX reader in both modes. Whatever the reader accepts must survive
// a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

#include "driver/targets/hexloader.h"

namespace {

using tethra::memdata;
using tethra::THEXLoader;
using tethra::THEXWriter;
using ByteMap = std::map<uint32_t, uint8_t>;

void Collect(const memdata& block, ByteMap& bytes) {
  for (size_t i = 0; i < block.Data.size(); ++i) {
    bytes[static_cast<uint32_t>(block.Address) + static_cast<uint32_t>(i)] =
        static_cast<uint8_t>(block.Data[i]);
  }
}

// The data blocks of the text, as a writer would be given them, and their bytes.
bool ReadDataBlocks(std::string_view text, bool wide, THEXWriter* writer, ByteMap& bytes) {
  THEXLoader reader;
  reader.OpenText(text);
  memdata block;
  try {
    while (reader.ReadBlock(wide, block) && !block.Data.empty()) {
      if (block.Kind == tethra::kHexDataRecord) {
        if (writer) {
          writer->AddBlock(block);
        }
        Collect(block, bytes);
      }
    }
  } catch (const tethra::EHEXFileError&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool wide : {false, true}) {
    THEXWriter writer;
    ByteMap first;
    ReadDataBlocks(text, wide, &writer, first);
    // Written records are always narrow.
    ByteMap second;
    if (!ReadDataBlocks(writer.Format(";", true), false, nullptr, second) || first != second) {
      std::abort();
    }
  }
  tethra::DirectiveValue(text);
  return 0;
}
