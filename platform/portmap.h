// The port map: which device a COM port number stands for on this machine.
//
// COM port n is looked up as the entry "comN" in $TETHRA_PORTS_DIR, then in
// ${XDG_CONFIG_HOME:-$HOME/.config}/tethra/ports; without an entry it is /dev/ttyS<n-1>. An entry
// is a symbolic link to a device node (com1 -> /dev/ttyUSB0) or a text file whose first line is
// the URL of a network serial port (rfc2217://HOST:PORT).
#pragma once

#include <string>

namespace tethra {

// The device to open for COM port n: a device path or an rfc2217:// URL. An entry that is
// neither (an unreadable file, a file without a URL) yields the entry's own path, which then
// fails to open as a serial device and is named in the failure.
std::string ResolveComPort(int n);

// The folder searched after $TETHRA_PORTS_DIR; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string UserPortsFolder();

}  // namespace tethra
