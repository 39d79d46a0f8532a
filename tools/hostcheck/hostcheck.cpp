// hostcheck: loads libtethra.so and libtethrau.so from the library folder next to this program,
// binds their exports by name and prints the identity each one reports. With --connect SETTINGS
// it also establishes communication through each library with the settings file SETTINGS (the
// host's quill.ini) and prints the options the library then reports. It also says which D2XX
// backend the USB library takes in this environment: the library $TETHRA_D2XX_LIBRARY names,
// FTDI's libftd2xx.so, or the kernel's FTDI driver.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/d2xxbinding.h"
#include "tethra.h"

namespace {

std::string Text(const uint8_t* shortText) {
  return std::string(reinterpret_cast<const char*>(shortText + 1), shortText[0]);
}

template <typename Fn>
Fn Bind(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

bool Connect(void* handle, const std::string& label, const std::string& settingsFile) {
  TethraShortText file{}, msg{};
  if (settingsFile.size() > 255) {
    std::fprintf(stderr, "hostcheck: settings path too long\n");
    return false;
  }
  file[0] = static_cast<uint8_t>(settingsFile.size());
  std::memcpy(file + 1, settingsFile.data(), settingsFile.size());
  const bool connected = Bind<TethraFn_DBG_ESTABLISH_COMMUNICATION1>(
                             handle, "DBG_ESTABLISH_COMMUNICATION1")(file, msg, 255) != 0;
  std::printf("%-16s connect: %s%s%s\n", label.c_str(), connected ? "ok" : "failed",
              msg[0] != 0 ? ", " : "", Text(msg).c_str());
  uint8_t options[TETHRA_MAX_OPTIONS][TETHRA_SHORTTEXT_SIZE] = {};
  int32_t count = 0;
  const bool listed =
      Bind<TethraFn_DBG_GET_OPTIONS>(handle, "DBG_GET_OPTIONS")(&options[0][0], &count) != 0;
  for (int32_t i = 0; i < count; ++i)
    std::printf("%-16s   %s\n", "", Text(options[i]).c_str());
  if (!listed)
    std::printf("%-16s   (no options: the link check failed)\n", "");
  TethraShortText disconnectMsg{};
  Bind<TethraFn_DBG_DISCONNECT>(handle, "DBG_DISCONNECT")(disconnectMsg, 255);
  return connected && listed;
}

bool Report(const std::filesystem::path& library, const char* settingsFile) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "hostcheck: %s\n", dlerror());
    return false;
  }
  auto name = Bind<TethraFn_DBG_NAME>(handle, "DBG_NAME");
  auto version = Bind<TethraFn_DBG_DLL_VERSION>(handle, "DBG_DLL_VERSION");
  auto lock = Bind<TethraFn_DBG_LOCK>(handle, "DBG_LOCK");
  bool ok = name != nullptr && version != nullptr && lock != nullptr;
  if (ok) {
    TethraShortText nameText{}, versionText{};
    name(nameText);
    version(versionText);
    std::printf("%-16s name \"%s\", version %s, busy %s\n", library.filename().c_str(),
                Text(nameText).c_str(), Text(versionText).c_str(), lock() ? "yes" : "no");
    if (settingsFile != nullptr)
      ok = Connect(handle, library.filename(), settingsFile);
  } else {
    std::fprintf(stderr, "hostcheck: %s lacks an identity export\n", library.c_str());
  }
  dlclose(handle);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* settingsFile = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--connect") == 0) {
    settingsFile = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "Usage: hostcheck [--connect SETTINGS_FILE]\n");
    return 2;
  }
  const std::filesystem::path libDir =
      std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "lib";
  // The same choice the USB library makes when it loads, in the same environment.
  if (tethra::LoadD2XX()) {
    std::printf("%-16s %s\n", "D2XX backend", tethra::D2XXBackendText().c_str());
    tethra::UnloadD2XX();
  } else {
    const char* named = std::getenv("TETHRA_D2XX_LIBRARY");
    std::printf("%-16s none: %s does not load or lacks an entry point\n", "D2XX backend",
                named != nullptr ? named : "libftd2xx.so");
  }
  bool ok = Report(libDir / "libtethra.so", settingsFile);
  ok = Report(libDir / "libtethrau.so", settingsFile) && ok;
  return ok ? 0 : 1;
}
