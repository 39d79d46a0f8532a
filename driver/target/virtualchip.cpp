#include "driver/target/virtualchip.h"

#include "driver/target/fileloaderbase.h"

namespace tethra {

void TVirtualChip::LoadFile(const std::shared_ptr<IFileLoader>& loader, std::string& error) {
  if (!loader) {
    error = kLoadFileInternalError;
    return;
  }
  error.clear();
  loader->LoadInto(*this, error);
}

void TPicHooks::HookedWrite(const memdata& block, int32_t timeout) {
  if (WriteHook) {
    WriteHook(block, timeout);
  } else {
    WriteTargetRom(block, timeout);
  }
}

void TPicHooks::HookedRead(int32_t address, int32_t length, memdata& block) {
  if (ReadHook) {
    ReadHook(address, length, block);
  } else {
    ReadTargetRom(address, length, block);
  }
}

}  // namespace tethra
