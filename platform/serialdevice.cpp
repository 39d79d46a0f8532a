#include "platform/serialdevice.h"

#include "platform/rfc2217device.h"
#include "platform/ttydevice.h"

namespace tethra {

bool IsNetworkSerialUrl(const std::string& name) {
  return name.rfind("rfc2217://", 0) == 0;
}

std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name) {
  if (IsNetworkSerialUrl(name))
    return TRfc2217Device::Open(name);
  return TTtyDevice::Open(name);
}

}  // namespace tethra
