// The driver binding unit: one driver library (libtethra.so or libtethrau.so) loaded by path and
// its exports bound by name into one table, as every host of the libraries uses them (probectl,
// icdprog). A host is never linked against a library; a name the loaded library lacks leaves its
// pointer null and is listed in Missing(), so that only the operations needing it fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The public header, found on the include path (a quoted name would find this file itself).
#include <tethra.h>

namespace tethra::host {

// One pointer per export of the interface; null while unbound.
struct TDriverExports {
#define TETHRA_BINDING_POINTER(result, name, params) TethraFn_##name name = nullptr;
  TETHRA_EXPORTS(TETHRA_BINDING_POINTER)
#undef TETHRA_BINDING_POINTER
};

// Every export name of the interface, in the order of the header.
const std::vector<std::string>& ExportNames();

class TDriverBinding {
 public:
  TDriverBinding() = default;
  ~TDriverBinding();
  TDriverBinding(const TDriverBinding&) = delete;
  TDriverBinding& operator=(const TDriverBinding&) = delete;

  // Unloads a library already loaded, loads the file at path and binds every export. False, with
  // the loader's reason in error, when the file cannot be loaded; a library that loads but lacks
  // names is bound as far as it goes (see Missing()).
  bool Load(const std::string& path, std::string& error);
  // Forgets every pointer and unloads the library (the library then closes its port and log).
  void Unload();

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }
  const TDriverExports& Exports() const { return exports_; }
  // The export names the loaded library does not provide, in header order.
  const std::vector<std::string>& Missing() const { return missing_; }
  bool Has(std::string_view name) const;

 private:
  void* handle_ = nullptr;
  std::string path_;
  TDriverExports exports_;
  std::vector<std::string> missing_;
};

// A ShortText buffer holding text; false when text has more than 255 characters.
bool ToShortText(std::string_view text, TethraShortText& out);
std::string FromShortText(const uint8_t* shortText);

// The message pair of one export call: the buffer the library writes its message into, and the
// capacity to pass with it.
class TMessageBuffer {
 public:
  uint8_t* Buffer() { return text_; }
  static constexpr int32_t kCapacity = 255;
  std::string Text() const { return FromShortText(text_); }

 private:
  TethraShortText text_{};
};

}  // namespace tethra::host
