// The debugged program's character channel: bytes the host queued for it, and the handler that
// receives each byte it sends.
#pragma once

#include <cstdint>
#include <functional>

#include "driver/targets/bytestructures.h"

namespace tethra {

using TOutputHandler = std::function<void(uint8_t byte)>;

struct TUserStream {
  TByteQueue Input;
  // None: the program's output is dropped.
  TOutputHandler OutputHandler;

  void Output(uint8_t byte) const {
    if (OutputHandler)
      OutputHandler(byte);
  }
};

}  // namespace tethra
