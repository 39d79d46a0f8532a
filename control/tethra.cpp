#include "control/tethra.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace tethra::host {

namespace {

template <typename Fn>
void BindOne(void* handle, const char* name, Fn& slot, std::vector<std::string>& missing) {
  // dlsym's object pointer becomes the function pointer type the header declares for the name.
  void* symbol = dlsym(handle, name);
  slot = reinterpret_cast<Fn>(symbol);
  if (symbol == nullptr)
    missing.emplace_back(name);
}

}  // namespace

const std::vector<std::string>& ExportNames() {
  static const std::vector<std::string> names = {
#define TETHRA_BINDING_NAME(result, name, params) #name,
      TETHRA_EXPORTS(TETHRA_BINDING_NAME)
#undef TETHRA_BINDING_NAME
  };
  return names;
}

TDriverBinding::~TDriverBinding() {
  Unload();
}

bool TDriverBinding::Load(const std::string& path, std::string& error) {
  Unload();
  // RTLD_LOCAL: the libraries of the two builds export the same names and may both be loaded.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load " + path;
    return false;
  }
  path_ = path;
#define TETHRA_BINDING_BIND(result, name, params) BindOne(handle_, #name, exports_.name, missing_);
  TETHRA_EXPORTS(TETHRA_BINDING_BIND)
#undef TETHRA_BINDING_BIND
  return true;
}

void TDriverBinding::Unload() {
  exports_ = TDriverExports{};
  missing_.clear();
  path_.clear();
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

bool TDriverBinding::Has(std::string_view name) const {
  if (!Loaded())
    return false;
  const auto& names = ExportNames();
  if (std::find(names.begin(), names.end(), name) == names.end())
    return false;
  return std::find(missing_.begin(), missing_.end(), name) == missing_.end();
}

bool ToShortText(std::string_view text, TethraShortText& out) {
  std::memset(out, 0, sizeof(TethraShortText));
  if (text.size() > 255)
    return false;
  out[0] = static_cast<uint8_t>(text.size());
  std::memcpy(out + 1, text.data(), text.size());
  return true;
}

std::string FromShortText(const uint8_t* shortText) {
  return std::string(reinterpret_cast<const char*>(shortText) + 1, shortText[0]);
}

}  // namespace tethra::host
