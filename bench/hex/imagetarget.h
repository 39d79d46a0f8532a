// The image the HEX benchmarks load into: every data record filed into program memory the way a
// family object files a file's records.
#pragma once

#include "driver/targets/hexloader.h"
#include "driver/targets/memoryimage.h"
#include "driver/targets/virtualchip.h"

namespace tethra::bench {

class TImageTarget : public TVirtualChip {
 public:
  bool TargetReady() override { return true; }
  bool VerifyAfterWrite() override { return false; }
  bool AcceptBlock(const memdata& block, THEXLoader*) override {
    AddLoadedBytes(Image.ProgramBlocks, block.Address, block.Data);
    return true;
  }
  void ClearImage() override { Image.Clear(); }
  TMemoryImage Image;
};

}  // namespace tethra::bench
