// The ICD's device port: the one link to the ICD that the packet protocol and everything above
// it talk through. The serial build reaches the ICD on a COM port, the USB build on a D2XX
// device; the port adds nothing to the byte interface of either.
#pragma once

#include <type_traits>

#include "driver/link/D2CommU.h"
#include "driver/link/buildkind.h"
#include "driver/link/comport.h"

namespace tethra {

using TicdDevicePortBase = std::conditional_t<kUsbBuild, TD2Comm, TComPort>;

class TicdDevicePort : public TicdDevicePortBase {
 public:
  using TicdDevicePortBase::TicdDevicePortBase;
};

}  // namespace tethra
