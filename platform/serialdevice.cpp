#include "platform/serialdevice.h"

#include <netdb.h>

#include <system_error>

#include "platform/porttexts.h"
#include "platform/rfc2217device.h"
#include "platform/ttydevice.h"

namespace tethra {

namespace {

std::string_view FixedCauseText(SerialOpenCause cause) {
  switch (cause) {
    case SerialOpenCause::kNoSuchDevice:
      return texts::kNoSuchDeviceText;
    case SerialOpenCause::kPermissionDenied:
      return texts::kPermissionDeniedText;
    case SerialOpenCause::kBusy:
      return texts::kBusyText;
    case SerialOpenCause::kNotASerialDevice:
      return texts::kNotASerialDeviceText;
    case SerialOpenCause::kBadNetworkAddress:
      return texts::kBadNetworkAddressText;
    case SerialOpenCause::kNameNotResolved:
      return texts::kNameNotResolvedText;
    case SerialOpenCause::kConnectionRefused:
      return texts::kConnectionRefusedText;
    case SerialOpenCause::kNoComPortAnswer:
      return texts::kNoComPortAnswerText;
    case SerialOpenCause::kComPortRefused:
      return texts::kComPortRefusedText;
    case SerialOpenCause::kServerClosed:
      return texts::kServerClosedText;
    case SerialOpenCause::kNone:
    case SerialOpenCause::kSystemError:
      break;
  }
  return {};
}

}  // namespace

std::string SerialOpenCauseText(const TSerialOpenError& error) {
  const std::string_view fixed = FixedCauseText(error.cause);
  if (!fixed.empty())
    return std::string(fixed);
  return std::generic_category().message(error.code);
}

std::string SerialOpenCauseDetail(const TSerialOpenError& error) {
  std::string detail = SerialOpenCauseText(error);
  if (error.code == 0)
    return detail;
  if (error.cause == SerialOpenCause::kNameNotResolved)
    return detail + " (resolver code " + std::to_string(error.code) + ": " +
           ::gai_strerror(error.code) + ")";
  return detail + " (errno " + std::to_string(error.code) + ": " +
         std::generic_category().message(error.code) + ")";
}

bool IsNetworkSerialUrl(const std::string& name) {
  return name.rfind("rfc2217://", 0) == 0;
}

std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name, TSerialOpenError& error) {
  if (IsNetworkSerialUrl(name))
    return TRfc2217Device::Open(name, error);
  return TTtyDevice::Open(name, error);
}

std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name) {
  TSerialOpenError ignored;
  return OpenSerialDevice(name, ignored);
}

}  // namespace tethra
