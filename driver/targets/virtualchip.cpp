#include "driver/targets/virtualchip.h"

#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/fileloaderbase.h"

namespace tethra {

void TVirtualChip::LoadFile(const std::shared_ptr<IFileLoader>& loader, std::string& error) {
  if (!loader) {
    error = texts::kLoadFileInternalError;
    return;
  }
  error.clear();
  loader->LoadInto(*this, error);
}

void TPicHooks::HookedWrite(const memdata& block, int32_t timeout) {
  if (WriteHook) {
    WriteHook(block, timeout);
  } else {
    WriteTargetROM(Link(), block, timeout == kStandardRomTimeout ? kStandardRomTimeoutMs : timeout);
  }
}

void TPicHooks::HookedRead(int32_t address, int32_t length, memdata& block) {
  if (ReadHook) {
    ReadHook(address, length, block);
  } else {
    if (length < 0 || length > 255) {
      throw EICDMemoryReadFailed(std::string(texts::kReadRomFailed) + texts::kReadTooLong);
    }
    block = ReadTargetROM(Link(), static_cast<uint32_t>(address), static_cast<uint8_t>(length));
  }
}

TIcdLink& TPicHooks::Link() const {
  if (link_ == nullptr)
    throw EICDException(texts::kNoCommunication);
  return *link_;
}

}  // namespace tethra
