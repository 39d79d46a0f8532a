#include "control/probectl/readtofile.h"

#include <QCoreApplication>

#include "control/probectl/icdmessagebox.h"

namespace probectl {

namespace {

using tethra::host::FromShortText;

// Burn modes: 2 the data EEPROM, 7 program memory, data EEPROM and configuration.
constexpr uint8_t kBurnDataEeprom = 2;
constexpr uint8_t kBurnEverything = 7;

// The unattended read has no progress window; it keeps the display message painted.
uint8_t KeepPainting(int32_t /*position*/, uint8_t /*cancelable*/, const uint8_t* /*text*/) {
  QCoreApplication::processEvents();
  return 1;
}

bool Check(uint8_t result, const TethraShortText& msg) {
  if (result != 0)
    return true;
  ShowErrorDialog(QString::fromStdString(FromShortText(msg)));
  return false;
}

}  // namespace

bool ReadDeviceToFile(tethra::host::TDriverBinding& driver, const QString& file) {
  TethraShortText name{}, msg{};
  if (!tethra::host::ToShortText(file.toStdString(), name)) {
    ShowErrorDialog(QStringLiteral("The file name is too long: ") + file);
    return false;
  }
  return Check(driver.Exports().DBG_UPLOAD_FROM_TARGET(name, KeepPainting, msg, 255), msg);
}

bool ReadDataEepromToFile(tethra::host::TDriverBinding& driver, const QString& file) {
  TethraShortText msg{};
  if (!Check(driver.Exports().DBG_SET_BURN_MODE(kBurnDataEeprom, msg, 255), msg))
    return false;
  if (!ReadDeviceToFile(driver, file))
    return false;
  TethraShortText restoreMsg{};
  return Check(driver.Exports().DBG_SET_BURN_MODE(kBurnEverything, restoreMsg, 255), restoreMsg);
}

}  // namespace probectl
