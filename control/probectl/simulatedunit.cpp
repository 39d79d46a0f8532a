#include "control/probectl/simulatedunit.h"

#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <stdexcept>

#include "common/pc_dirs.h"
#include "sim/core/chipsource.h"
#include "sim/core/simunit.h"

namespace probectl {

namespace {

// The description and serial number a simulated USB unit is listed with.
constexpr char kSimUsbDescription[] = "VYX Wren-40";
constexpr char kSimUsbSerial[] = "SIM00001";

}  // namespace

TSimulatedUnit::TSimulatedUnit() = default;

TSimulatedUnit::~TSimulatedUnit() {
  unit_.reset();
  if (!folder_.isEmpty())
    QDir(folder_).removeRecursively();
}

bool TSimulatedUnit::Start(const QString& part, bool usb, QString& error) {
  try {
    unit_ = std::make_unique<tethra::sim::TSimUnit>(
        tethra::sim::TUnitOptions{.model = usb ? "Wren-40" : "Rook40",
                                  .chipName = part.toStdString(),
                                  .chipDatabase = tethra::sim::DefaultChipDatabase()});
  } catch (const std::exception& failure) {
    error =
        QStringLiteral("--sim ") + part + QStringLiteral(": ") + QString::fromUtf8(failure.what());
    return false;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "probectl.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error = QStringLiteral("cannot make a temporary folder");
    return false;
  }
  folder_ = QString::fromStdString(pattern);
  const QString url = QString::fromStdString(unit_->Url());
  if (usb) {
    const std::string library = tethra::GetDllDir() + "libftd2xx-sim.so";
    const std::string devices =
        std::string(kSimUsbDescription) + "|" + kSimUsbSerial + "|0403:F9D0|" + unit_->Url();
    setenv("TETHRA_D2XX_LIBRARY", library.c_str(), 1);
    setenv("TETHRA_SIM_USB", devices.c_str(), 1);
  } else {
    QDir(folder_).mkdir(QStringLiteral("ports"));
    QFile entry(folder_ + QStringLiteral("/ports/com1"));
    if (!entry.open(QIODevice::WriteOnly) || entry.write((url + QLatin1Char('\n')).toUtf8()) < 0) {
      error = QStringLiteral("cannot write the port map of the simulated unit");
      return false;
    }
    setenv("TETHRA_PORTS_DIR", (folder_ + QStringLiteral("/ports")).toLocal8Bit().constData(), 1);
  }
  return true;
}

}  // namespace probectl
