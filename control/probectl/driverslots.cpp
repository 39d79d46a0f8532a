#include "control/probectl/driverslots.h"

#include <algorithm>

#include "control/probectl/icdmessagebox.h"
#include "control/probectl/libraryhooks.h"
#include "control/probectl/probesettings.h"

namespace probectl {

using tethra::host::FromShortText;

const std::vector<const char*>& TDriverSlots::RequiredNames() {
  static const std::vector<const char*> names = {
      "DBG_NAME",
      "DBG_DLL_VERSION",
      "DBG_GET_OPTIONS",
      "DBG_ESTABLISH_COMMUNICATION",
      "DBG_ESTABLISH_COMMUNICATION1",
      "DBG_DOWNLOAD_TO_TARGET",
      "DBG_DOWNLOAD_TO_TARGET1",
      "DBG_RESET",
      "DBG_UPDATE_FIRMWARE",
      "DBG_TEST_TARGET",
      "DBG_TEST_ICD",
      "DBG_TEST_ICD1",
      "DBG_TEST_PRODUCTION",
      "DBG_IS_PORT_AVALIBLE",
      "DBG_TEST_COMM",
      "DBG_READ_REVISION",
      "DBG_WRITE_REVISION",
      "DBG_HALT",
      "DBG_RUN",
      "DBG_MCLR_VDD",
      "DBG_GET_TARGET_NAME",
      "DBG_SET_TARGET_OUTPUT",
      "DBG_SEND_TARGET_INPUT",
      "DBG_GO",
      "DBG_STOP",
      "DBG_STEP",
      "DBG_SET_BREAK1",
      "DBG_CLEAR_BREAK1",
      "DBG_READ_RAM",
      "DBG_VALID_RAM",
      "DBG_READ_ROM",
      "DBG_READ_EEPROM",
      "DBG_WRITE_RAM",
      "DBG_WRITE_ROM",
      "DBG_WRITE_EEPROM",
      "DBG_READ_STACK",
      "DBG_LAUNCH_CONFIGURATION",
      "DBG_STARTLOG",
      "DBG_FINISHLOG",
      "DBG_SET_DIRECTORY",
      "DBG_FORCE_CHIP",
      "DBG_ERASE_CHIP",
      "DBG_UPLOAD_FROM_TARGET",
      "DBG_VERIFY_HEX_FILE",
      "DBG_GET_VERIFICATION_RESULTS",
      "DBG_SET_PROGRAMMING_VOLTAGE",
      "DBG_VERIFY_BLANK",
      "DBG_READ_CONFIGURATION",
      "DBG_GET_DEVICE_ID",
      "DBG_READ_VDD",
      "DBG_CALC_CHECKSUM",
      "DBG_SET_BREAK_MODE",
      "DBG_SET_ERASE_MODE",
      "DBG_DISCONNECT",
      "DBG_SEND_LL_COMMAND",
      "DBG_SET_WARNING_CALLBACK",
      "DBG_GET_CLOCK_SPEED",
      "DBG_GET_SUPPORTED_TARGETS",
      "DBG_CALIBRATE_TARGET",
      "DBG_MODIFY_ROM",
      "DBG_MODIFY_EEPROM",
      "DBG_HAWK_SET_TARGET",
      "DBG_HAWK_DEACTIVATE",
      "DBG_HAWK_BUTTON_PRESSED",
      "DBG_HAWK_SET_STATUS",
      "DBG_SET_BURN_MODE",
      "DBG_HAWK_PRODUCTION",
      "DBG_WREN_CHECK",
      "DBG_HAWK_CHECK",
      "DBG_HAWK_BUTTON_CONTROL",
      "DBG_HAWK_PRODUCTION_TEST",
      "DBG_SET18FJCHIP",
      "DBG_SET_TARGET_ERROR_CALLBACK",
  };
  return names;
}

TDriverSlots::TDriverSlots(const TProbeSettings& settings) : settings_(settings) {}

TDriverSlots::~TDriverSlots() {
  UnloadAll();
}

bool TDriverSlots::LoadAll() {
  bool any = false;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    std::string error;
    const QString path = settings_.DriverLibraryPath(QString::fromLatin1(kBaseNames[slot]));
    if (!slots_[slot].Load(path.toStdString(), error))
      continue;
    any = true;
    if (const auto idle = slots_[slot].Exports().DBG_SET_IDLE_CALLBACK; idle != nullptr)
      idle(OnLibraryIdle);
  }
  return any;
}

bool TDriverSlots::SlotLoaded(int slot) const {
  return slot >= 0 && slot < kSlotCount && slots_[slot].Loaded();
}

bool TDriverSlots::DisconnectCurrent() {
  const auto disconnect = bound_.Exports().DBG_DISCONNECT;
  if (!SlotLoaded(current_) || disconnect == nullptr)
    return true;
  TethraShortText msg{};
  return disconnect(msg, 255) != 0;
}

bool TDriverSlots::SelectSlot(int slot) {
  lastFailureShown_ = false;
  if (!DisconnectCurrent())
    return false;
  if (!SlotLoaded(slot))
    return false;
  current_ = slot;
  try {
    Bind();
  } catch (const EICDDLLError& error) {
    bound_.Unload();
    // The library does not change while the program runs: one message says it all.
    if (!bindingReported_[size_t(slot)]) {
      bindingReported_[size_t(slot)] = true;
      lastFailureShown_ = true;
      ShowErrorDialog(QString::fromStdString(error.what()) +
                      QStringLiteral(". Make sure you are running the latest version."));
    }
    return false;
  }
  return true;
}

bool TDriverSlots::BindingFailureReported() const {
  return std::find(bindingReported_.begin(), bindingReported_.end(), true) !=
         bindingReported_.end();
}

void TDriverSlots::Bind() {
  // The same file again: the loader hands back the slot's library, already loaded.
  std::string error;
  if (!bound_.Load(slots_[current_].Path(), error))
    throw EICDDLLError(slots_[current_].Path());
  for (const char* name : RequiredNames())
    if (!bound_.Has(name))
      throw EICDDLLError(name);
  const tethra::host::TDriverExports& fn = bound_.Exports();
  TethraShortText msg{};
  if (fn.DBG_SET_WARNING_CALLBACK(OnLibraryWarning, msg, 255) == 0)
    ShowErrorDialog(QString::fromStdString(FromShortText(msg)));
  // The library waits on the GUI thread; while it waits, the windows go on being painted and
  // answer (the library's lock refuses a second operation).
  if (fn.DBG_SET_IDLE_CALLBACK != nullptr)
    fn.DBG_SET_IDLE_CALLBACK(OnLibraryIdle);
}

bool TDriverSlots::StartLogInAll(QString& message) {
  bool result = true;
  for (tethra::host::TDriverBinding& slot : slots_) {
    if (!slot.Loaded() || slot.Exports().DBG_STARTLOG == nullptr)
      continue;
    TethraShortText msg{};
    result = slot.Exports().DBG_STARTLOG(msg, 255) != 0;
    message = QString::fromStdString(FromShortText(msg));
  }
  return result;
}

bool TDriverSlots::FinishLogInAll(QString& message) {
  bool result = true;
  for (tethra::host::TDriverBinding& slot : slots_) {
    if (!slot.Loaded() || slot.Exports().DBG_FINISHLOG == nullptr)
      continue;
    TethraShortText msg{};
    result = slot.Exports().DBG_FINISHLOG(msg, 255) != 0;
    message = QString::fromStdString(FromShortText(msg));
  }
  return result;
}

std::vector<TethraDeviceRecord> TDriverSlots::UsbDeviceList() {
  const auto info = slots_[1].Exports().DBG_GET_DEVICE_INFO;
  if (!slots_[1].Loaded() || info == nullptr)
    return {};
  std::vector<TethraDeviceRecord> devices(TETHRA_MAX_DEVICES);
  int32_t count = 0;
  info(&count, devices.data());
  devices.resize(std::clamp<int32_t>(count, 0, TETHRA_MAX_DEVICES));
  return devices;
}

bool TDriverSlots::SerialPortAvailable(int n) {
  const auto probe = slots_[0].Exports().DBG_IS_PORT_AVALIBLE;
  return slots_[0].Loaded() && probe != nullptr && probe(n) != 0;
}

void TDriverSlots::UnloadAll() {
  if (bound_.Loaded()) {
    DisconnectCurrent();
    bound_.Unload();
  }
  for (tethra::host::TDriverBinding& slot : slots_)
    slot.Unload();
}

}  // namespace probectl
