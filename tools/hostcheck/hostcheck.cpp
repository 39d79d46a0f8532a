// hostcheck: loads libtethra.so and libtethrau.so from the library folder next to this program,
// binds their exports by name and prints the identity each one reports.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tethra.h"

namespace {

std::string Text(const uint8_t* shortText) {
  return std::string(reinterpret_cast<const char*>(shortText + 1), shortText[0]);
}

bool Report(const std::filesystem::path& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "hostcheck: %s\n", dlerror());
    return false;
  }
  auto name = reinterpret_cast<TethraFn_DBG_NAME>(dlsym(handle, "DBG_NAME"));
  auto version = reinterpret_cast<TethraFn_DBG_DLL_VERSION>(dlsym(handle, "DBG_DLL_VERSION"));
  auto lock = reinterpret_cast<TethraFn_DBG_LOCK>(dlsym(handle, "DBG_LOCK"));
  const bool bound = name != nullptr && version != nullptr && lock != nullptr;
  if (bound) {
    TethraShortText nameText{}, versionText{};
    name(nameText);
    version(versionText);
    std::printf("%-16s name \"%s\", version %s, busy %s\n", library.filename().c_str(),
                Text(nameText).c_str(), Text(versionText).c_str(), lock() ? "yes" : "no");
  } else {
    std::fprintf(stderr, "hostcheck: %s lacks an identity export\n", library.c_str());
  }
  dlclose(handle);
  return bound;
}

}  // namespace

int main() {
  const std::filesystem::path libDir =
      std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "lib";
  bool ok = Report(libDir / "libtethra.so");
  ok = Report(libDir / "libtethrau.so") && ok;
  return ok ? 0 : 1;
}
