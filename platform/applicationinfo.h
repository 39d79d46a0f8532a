// The idle hook: every wait and polling loop of the library calls it on each pass, so the host's
// window stays responsive during long operations (and may call back into the library meanwhile).
#pragma once

#include <string>

namespace tethra {

class TApplicationInfo {
 public:
  // A host's idle callback: no arguments, no result (the exported interface passes it as is).
  using IdleCallback = void (*)();

  // The process-wide hook, created on first use.
  static TApplicationInfo& Instance();

  // Full path of the host executable (the program that loaded the library).
  const std::string& ExeName() const { return exeName_; }

  // Installs the host's callback; null restores the default, which does nothing.
  void SetIdleCallback(IdleCallback callback) { callback_ = callback; }
  void Idle() const {
    if (callback_ != nullptr)
      callback_();
  }

 private:
  TApplicationInfo();
  std::string exeName_;
  IdleCallback callback_ = nullptr;
};

}  // namespace tethra
