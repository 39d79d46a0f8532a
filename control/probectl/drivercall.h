// One call of a driver export that ends with the message pair: the buffer is kept here, so that
// the caller shows exactly what the library wrote.
#pragma once

#include <string>

#include "control/tethra.h"

namespace probectl {

class TDriverCall {
 public:
  template <typename Fn, typename... Args>
  bool operator()(Fn function, Args... args) {
    TethraShortText buffer{};
    const bool result = function != nullptr && function(args..., buffer, 255) != 0;
    message = tethra::host::FromShortText(buffer);
    return result;
  }

  std::string message;
};

}  // namespace probectl
