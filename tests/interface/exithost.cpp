// A host program that connects and then ends without unloading the library, as many programs
// do: the library must shut down cleanly while the process exits.
// Usage: exithost LIBRARY SETTINGS; exits with 0 after a successful connection, 1 otherwise.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tethra.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: exithost LIBRARY SETTINGS\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto establish = reinterpret_cast<TethraFn_DBG_ESTABLISH_COMMUNICATION1>(
      dlsym(library, "DBG_ESTABLISH_COMMUNICATION1"));
  const std::string settings = argv[2];
  std::vector<uint8_t> file(TETHRA_SHORTTEXT_SIZE, 0);
  file[0] = static_cast<uint8_t>(settings.size());
  std::copy(settings.begin(), settings.end(), file.begin() + 1);
  TethraShortText msg{};
  if (establish(file.data(), msg, 255) == 0) {
    std::fprintf(stderr, "%.*s\n", msg[0], reinterpret_cast<const char*>(msg + 1));
    return 1;
  }
  return 0;  // the library stays loaded
}
