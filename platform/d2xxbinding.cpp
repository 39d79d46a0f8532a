/*
 * Holds the process's one binding of the D2XX entry points and the last error a D2XX call
 * reported, each in a function-local static built on first use. LoadD2XX fills the table in one of
 * two ways: by looking up each symbol in a dlopen'd library, driven by the
 * TETHRA_D2XX_ENTRY_POINTS list, or from the kernel backend's own functions. D2XX() then hands
 * that table to callers, and UnloadD2XX resets it so that the next LoadD2XX chooses again. A
 * backend may first store a detail with SetD2XXErrorDetail; the next ReportD2XXError folds it into
 * the error text and clears it.
 */
#include "platform/d2xxbinding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "platform/diagnostics.h"
#include "platform/ftdikernel.h"

namespace tethra {

using namespace d2xx;

namespace {

// The binding's state. A version of 0 means it is not known yet. kernel is true only when the
// table came from the ftdi_sio backend, and library stays null in that case.
struct TBinding {
  void* library = nullptr;
  bool loaded = false;
  TD2XXFunctions functions;
  uint32_t version = 0;
  std::string backend;
  bool kernel = false;
};

constexpr TDiagnostics kDiag("d2xx");

// A function-local static is built on its first call, so it does not depend on the order in which
// static objects are initialized.
TBinding& Binding() {
  static TBinding binding;
  return binding;
}

struct TLastError {
  FT_STATUS code = FT_OK;
  std::string text;
  std::string operation;
  std::string detail;
};

TLastError& LastError() {
  static TLastError error;
  return error;
}

// True when the symbol was found, or when the entry point may be missing.
template <typename Function>
bool Bind(void* library, const char* symbol, EntryNeed need, Function& into) {
  // dlsym gives null for an absent symbol, and the pointer is cast to the entry's function-pointer
  // type.
  into = reinterpret_cast<Function>(::dlsym(library, symbol));
  // A missing optional entry leaves its member null, so callers must test that member before
  // calling it.
  return into != nullptr || need == EntryNeed::kOptional;
}

// Binds every entry point; false when one that is not optional is missing.
bool BindAll(void* library, TD2XXFunctions& f) {
  // &= does not short-circuit, so every symbol is looked up even after one is missing.
  bool all = true;
#define TETHRA_D2XX_BIND_ENTRY(member, symbol, need, Function) \
  all &= Bind(library, #symbol, need, f.member);
  TETHRA_D2XX_ENTRY_POINTS(TETHRA_D2XX_BIND_ENTRY)
#undef TETHRA_D2XX_BIND_ENTRY
  return all;
}

}  // namespace

bool LoadD2XX() {
  TBinding& binding = Binding();
  // A second call returns here and does not read the environment again.
  if (binding.loaded)
    return true;
  const char* named = std::getenv("TETHRA_D2XX_LIBRARY");
  // A variable that is set but empty counts as unset, so the default library is tried.
  const bool isNamed = named != nullptr && *named != '\0';
  const char* path = isNamed ? named : "libftd2xx.so";
  const bool kernelNamed = isNamed && std::string_view(named) == kKernelBackendName;
  // RTLD_NOW resolves the library's own dependencies at load, so a missing one fails here rather
  // than at a first call.
  void* library = kernelNamed ? nullptr : ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Only the default name falls back to the kernel driver. With TETHRA_D2XX_LIBRARY=/opt/x.so
    // and no such file, the call fails. When the variable is unset and libftd2xx.so is absent, the
    // kernel backend is bound.
    if (isNamed && !kernelNamed) {
      kDiag.Error(std::string("D2XX library ") + path + " not loaded: " + ::dlerror());
      return false;
    }
    // BindKernelBackend clears the whole table before filling it, so members it does not assign
    // stay null.
    ftdikernel::BindKernelBackend(binding.functions);
    binding.backend = "kernel driver ftdi_sio (" + ftdikernel::DevRoot() + "/ttyUSB*)";
    binding.kernel = true;
    // The version stays 0 so that D2XXLibraryVersion asks the backend's GetLibraryVersion when it
    // is first needed.
    binding.version = 0;
    binding.loaded = true;
    kDiag.Info("D2XX backend: " + binding.backend +
               (kernelNamed ? std::string(", as named")
                            : std::string(", as ") + path + " is not installed"));
    return true;
  }
  TD2XXFunctions functions;
  // Binding into a local table leaves binding.functions untouched when an entry that is not
  // optional is missing.
  if (!BindAll(library, functions)) {
    kDiag.Error(std::string("D2XX library ") + path + " lacks an entry point");
    ::dlclose(library);
    return false;
  }
  binding.library = library;
  binding.functions = functions;
  binding.version = 0;
  binding.backend = std::string("library ") + path;
  binding.kernel = false;
  binding.loaded = true;
  kDiag.Info("D2XX backend: " + binding.backend);
  return true;
}

std::string D2XXBackendText() {
  return Binding().backend;
}

bool D2XXKernelBackend() {
  // The kernel flag counts only while loaded.
  return Binding().loaded && Binding().kernel;
}

bool D2XXLoaded() {
  return Binding().loaded;
}

void UnloadD2XX() {
  TBinding& binding = Binding();
  if (binding.library != nullptr)
    ::dlclose(binding.library);
  // Resetting to a default TBinding also clears loaded, so the next LoadD2XX chooses a backend
  // again.
  binding = TBinding{};
}

const TD2XXFunctions& D2XX() {
  return Binding().functions;
}

uint32_t D2XXLibraryVersion() {
  TBinding& binding = Binding();
  // A failing call leaves the version at 0, so the next call asks again.
  if (binding.version == 0 && binding.loaded && binding.functions.GetLibraryVersion != nullptr) {
    DWORD version = 0;
    if (binding.functions.GetLibraryVersion(&version) == FT_OK)
      binding.version = version;
  }
  return binding.version;
}

bool IsOldD2XXLibrary(uint32_t version) {
  return version < kFirstSignatureLayoutVersion;
}

std::string D2XXVersionText(uint32_t version) {
  char text[32];
  // Each byte is printed separately: 0x030115 prints as "3.01.15", with the major number in hex
  // and without padding.
  std::snprintf(text, sizeof text, "%x.%02x.%02x", (version >> 16) & 0xff, (version >> 8) & 0xff,
                version & 0xff);
  return text;
}

std::string D2XXStatusText(FT_STATUS status) {
  static const char* const kTexts[] = {
      "Sucessful",         "Invalid Handle.",         "Device Not Found.",  "Device Not Opened.",
      "General IO Error.", "Insufficient Resources.", "Invalid Parameter.",
  };
  // Statuses index the table directly: 2 gives "Device Not Found.", while 7 or higher gives "ERROR
  // CODE 7" and so on.
  if (status < std::size(kTexts))
    return kTexts[status];
  return "ERROR CODE " + std::to_string(status);
}

void ReportD2XXError(const std::string& operationText, FT_STATUS status) {
  TLastError& last = LastError();
  last.code = status;
  last.text = D2XXStatusText(status);
  // A detail set since the last report is appended once, then cleared, so it never reaches a later
  // error.
  if (!last.detail.empty())
    last.text += " (" + last.detail + ")";
  last.detail.clear();
  last.operation = operationText;
}

void SetD2XXErrorDetail(const std::string& detail) {
  LastError().detail = detail;
}

FT_STATUS LastD2XXErrorCode() {
  return LastError().code;
}

const std::string& LastD2XXErrorText() {
  return LastError().text;
}

const std::string& LastD2XXErrorOperation() {
  return LastError().operation;
}

bool D2XXCallOk(FT_STATUS status, const std::string& operationText) {
  if (status == FT_OK)
    return true;
  ReportD2XXError(operationText, status);
  return false;
}

}  // namespace tethra
