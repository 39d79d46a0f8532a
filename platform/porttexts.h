// The texts of the port layer that reach the user's message, in one place. A port that cannot be
// opened is reported as kCouldNotOpenDeviceText, the device, ": " and the cause; hosts match the
// start of that message, so it stays as it is and the cause only ever follows it.
#pragma once

#include <string_view>

namespace tethra::texts {

inline constexpr std::string_view kCouldNotOpenDeviceText = "Could not open device: ";
inline constexpr std::string_view kCauseSeparator = ": ";

// A terminal device.
inline constexpr std::string_view kNoSuchDeviceText = "no such device";
inline constexpr std::string_view kPermissionDeniedText =
    "permission denied (is the user in the group that owns the device, usually dialout?)";
inline constexpr std::string_view kBusyText = "busy: another program has it open";
inline constexpr std::string_view kNotASerialDeviceText = "not a serial device";

// A network serial port.
inline constexpr std::string_view kBadNetworkAddressText =
    "not a network serial port address (rfc2217://HOST:PORT)";
inline constexpr std::string_view kNameNotResolvedText = "host name not resolved";
inline constexpr std::string_view kConnectionRefusedText = "connection refused";
inline constexpr std::string_view kNoComPortAnswerText =
    "no COM-PORT-OPTION answer from the server";
inline constexpr std::string_view kComPortRefusedText = "the server refuses the COM-PORT-OPTION";
inline constexpr std::string_view kServerClosedText = "the server closed the connection";

// A USB unit reached through the kernel's FTDI driver (ftdi_sio).
inline constexpr std::string_view kKernelTtyAccessText =
    " (install the udev rule 70-tethra.rules, which gives the logged-in user the tty, or join the "
    "group that owns it, usually dialout)";
inline constexpr std::string_view kKernelLatencyAccessText =
    " (the udev rule 70-tethra.rules lets the user set the latency timer)";
inline constexpr std::string_view kKernelUnboundText =
    "the kernel's ftdi_sio driver has not bound USB device ";
inline constexpr std::string_view kKernelNewIdText =
    ", as it does not know the product ID; install the udev rule 70-tethra.rules and plug the "
    "unit in again, or as root: echo ";
inline constexpr std::string_view kKernelNewIdPathText =
    " > /sys/bus/usb-serial/drivers/ftdi_sio/new_id";

}  // namespace tethra::texts
