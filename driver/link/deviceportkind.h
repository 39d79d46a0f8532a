// What only one build's device port can do, callable from code shared by both builds: each call
// is a no-op (or answers nothing) on the port class that lacks it.
#pragma once

#include <string>
#include <utility>

#include "driver/link/comdeviceu.h"

namespace tethra {

template <typename Port>
void OpenByIndex(Port& port, int index) {
  if constexpr (requires { port.OpenByIndex(index); })
    port.OpenByIndex(index);
}

template <typename Port>
void SetPortNumber(Port& port, int number) {
  if constexpr (requires { port.SetPortNumber(number); })
    port.SetPortNumber(number);
}

template <typename Port>
int ComPortNumber(const Port& port) {
  if constexpr (requires { port.GetPortNumber(); })
    return port.GetPortNumber();
  else
    return 0;
}

template <typename Port>
std::string UsbDeviceDescription(const Port& port) {
  if constexpr (requires { port.DeviceDescription(); })
    return port.DeviceDescription();
  else
    return {};
}

template <typename Port>
void SetLatencyTimer(Port& port, uint8_t ms) {
  if constexpr (requires { port.SetLatencyTimer(ms); })
    port.SetLatencyTimer(ms);
}

template <typename Port, typename Hook>
void SetReconnectHook(Port& port, const std::string& ownerText, Hook hook) {
  if constexpr (requires { port.SetReconnectCallback(std::move(hook)); }) {
    port.SetOwnerText(ownerText);
    port.SetReconnectCallback(std::move(hook));
  }
}

}  // namespace tethra
