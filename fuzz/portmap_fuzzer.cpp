// Reads arbitrary bytes as a port-map entry: a file "com1" in the folder $TETHRA_PORTS_DIR names,
// or, when the input's first byte is odd, a symbolic link whose target is the rest of the input.
// The device the entry resolves to is the entry itself, the URL on its first line, or the link's
// target; a URL is then taken apart into host and port as the network serial port opens it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzzfiles.h"
#include "platform/portmap.h"
#include "platform/rfc2217device.h"
#include "platform/serialdevice.h"

namespace {

using namespace tethra;

void CheckUrl(const std::string& device) {
  std::string host, port;
  if (!ParseRfc2217Url(device, host, port))
    return;
  if (host.empty() || port.empty() || port.size() > 5)
    std::abort();
  const int number = std::stoi(port);
  if (number < 1 || number > 65535)
    std::abort();
}

std::string MakeEntry(const uint8_t* data, size_t size) {
  const std::string entry = fuzz::FuzzFolder() + "/com1";
  std::error_code ignored;
  std::filesystem::remove(entry, ignored);
  if (size > 0 && (data[0] & 1) != 0) {
    const std::string target(reinterpret_cast<const char*>(data + 1), size - 1);
    if (target.find('\0') == std::string::npos && !target.empty())
      std::filesystem::create_symlink(target, entry, ignored);
    return entry;
  }
  fuzz::WriteFuzzFile("com1", data, size);
  return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int once = ::setenv("TETHRA_PORTS_DIR", fuzz::FuzzFolder().c_str(), 1);
  (void)once;
  const std::string entry = MakeEntry(data, size);
  const std::string device = ResolveComPort(1);
  if (IsNetworkSerialUrl(device)) {
    if (device.find('\n') != std::string::npos)
      std::abort();
    CheckUrl(device);
  }
  return 0;
}
