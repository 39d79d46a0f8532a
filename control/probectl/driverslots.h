// The driver slots of probectl: the serial library (slot 0, "tethra"), the USB library (slot 1,
// "tethrau") and a further debugger library (slot 2, "HeronU", not part of this system), each
// loaded once at start-up from the install map. The current slot's library is bound into one
// table (Current()), which every window calls through; binding requires every name the program
// may call, so that a library of another version is refused at once with a clear message rather
// than failing later at some button.
#pragma once

#include <QString>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/tethra.h"

namespace probectl {

class TProbeSettings;

// A required name is missing from the library being bound.
class EICDDLLError : public std::runtime_error {
 public:
  explicit EICDDLLError(const std::string& name)
      : std::runtime_error("Could not load function: " + name) {}
};

class TDriverSlots {
 public:
  static constexpr int kSlotCount = 3;
  static constexpr std::array<const char*, kSlotCount> kBaseNames = {"tethra", "tethrau", "HeronU"};
  // Every name a bound library must offer, in binding order.
  static const std::vector<const char*>& RequiredNames();

  explicit TDriverSlots(const TProbeSettings& settings);
  ~TDriverSlots();
  TDriverSlots(const TDriverSlots&) = delete;
  TDriverSlots& operator=(const TDriverSlots&) = delete;

  // Loads the library of every slot; true when at least one loaded.
  bool LoadAll();
  bool SlotLoaded(int slot) const;
  int CurrentSlot() const { return current_; }
  // Disconnects the current slot's library, then makes slot current and binds it. False when
  // the disconnection is refused, the slot has no library or the binding fails (after telling
  // the user why: once per slot, as the start-up tries the same slot several times).
  bool SelectSlot(int slot);
  // The last failed SelectSlot showed why it failed.
  bool LastFailureShown() const { return lastFailureShown_; }
  // A library that lacks a required name was reported (the user knows the installation is wrong).
  bool BindingFailureReported() const;
  // The bound table of the current slot.
  tethra::host::TDriverBinding& Current() { return bound_; }
  bool Bound() const { return bound_.Loaded(); }

  // The communication log in every loaded library; the result of the last call made.
  bool StartLogInAll(QString& message);
  bool FinishLogInAll(QString& message);
  // The USB library's device list (empty without that library).
  std::vector<TethraDeviceRecord> UsbDeviceList();
  // Whether the serial library can open COM port n.
  bool SerialPortAvailable(int n);
  // Disconnects the current slot and unloads every library.
  void UnloadAll();

 private:
  void Bind();
  bool DisconnectCurrent();

  const TProbeSettings& settings_;
  std::array<tethra::host::TDriverBinding, kSlotCount> slots_;
  tethra::host::TDriverBinding bound_;
  int current_ = 0;
  std::array<bool, kSlotCount> bindingReported_{};
  bool lastFailureShown_ = false;
};

}  // namespace probectl
