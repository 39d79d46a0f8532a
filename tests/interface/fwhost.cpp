// A host program for the firmware update, run from a folder of its own: the update looks for the
// bootloader image next to the program that loaded the library. It loads the library, establishes
// communication (a failure is printed as "E text", and the update is tried all the same, as on a
// unit that does not answer in the vendor protocol) and updates the firmware from the file, or
// with a slot mask the firmware of a slot loader's slaves, printing every progress report
// ("P position cancelable text"), then the result ("R 0|1"), the message ("M text") and the
// command lock ("L 0|1").
// Usage: fwhost LIBRARY SETTINGS FIRMWARE [SLOTMASK]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tethra.h"

namespace {

std::vector<uint8_t> ShortText(const std::string& text) {
  std::vector<uint8_t> buffer(TETHRA_SHORTTEXT_SIZE, 0);
  buffer[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), buffer.begin() + 1);
  return buffer;
}

std::string Text(const uint8_t* shortText) {
  return std::string(reinterpret_cast<const char*>(shortText) + 1, shortText[0]);
}

uint8_t Report(int32_t position, uint8_t cancelable, const uint8_t* text) {
  std::printf("P %d %d %s\n", position, cancelable, Text(text).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: fwhost LIBRARY SETTINGS FIRMWARE [SLOTMASK]\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto establish = reinterpret_cast<TethraFn_DBG_ESTABLISH_COMMUNICATION>(
      dlsym(library, "DBG_ESTABLISH_COMMUNICATION"));
  const auto update =
      reinterpret_cast<TethraFn_DBG_UPDATE_FIRMWARE>(dlsym(library, "DBG_UPDATE_FIRMWARE"));
  const auto updateSlaves =
      reinterpret_cast<TethraFn_DBG_UPDATE_SLAVE_FW>(dlsym(library, "DBG_UPDATE_SLAVE_FW"));
  const auto locked = reinterpret_cast<TethraFn_DBG_LOCK>(dlsym(library, "DBG_LOCK"));
  const auto disconnect =
      reinterpret_cast<TethraFn_DBG_DISCONNECT>(dlsym(library, "DBG_DISCONNECT"));
  TethraShortText msg{};
  const std::vector<uint8_t> settings = ShortText(argv[2]);
  if (establish(settings.data(), msg, 255) == 0)
    std::printf("E %s\n", Text(msg).c_str());
  const std::vector<uint8_t> firmware = ShortText(argv[3]);
  msg[0] = 0;
  uint8_t result = 0;
  if (argc == 5) {
    TethraSlaveFirmwareRequest request{};
    std::memcpy(request.fileName, firmware.data(), TETHRA_SHORTTEXT_SIZE);
    request.slotMask = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    request.progress = Report;
    TethraSlaveFirmwareReply reply{};
    result = updateSlaves(&request, &reply);
    std::memcpy(msg, reply.text, TETHRA_SHORTTEXT_SIZE);
  } else {
    result = update(firmware.data(), Report, msg, 255);
  }
  std::printf("R %d\nM %s\nL %d\n", result, Text(msg).c_str(), locked());
  disconnect(msg, 255);
  std::fflush(stdout);
  dlclose(library);
  return 0;
}
