#include "tests/probectl/unitrig.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <vector>

#include "common/pc_dirs.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/targetstate.h"

namespace probectltest {

using probectl::TDriverCall;
using probectl::TTargetState;

void ProcessWindowEvents() {
  if (QThread::currentThread() == QCoreApplication::instance()->thread())
    QCoreApplication::processEvents();
}

TUnitRig::TUnitRig(const tethra::sim::TUnitOptions& options) : unit(bench.AddUnit(options)) {
  bench.MapComPort(1, unit);
  tethra::InitInstallDirs(tethra::RunningProgramFolder());
  quill = tethra::GetAppDataDir() + "quill.ini";
  tethra::test::WriteTextFile(quill, "[ICD-SERIAL]\nPORT=COM1\nBAUD_RATE=115200\n");
  std::string error;
  loaded = driver.Load(TETHRA_LIB_DIR "/libtethra.so", error);
  if (loaded)
    driver.Exports().DBG_SET_IDLE_CALLBACK(&ProcessWindowEvents);
  settings = std::make_unique<probectl::TProbeSettings>(probectl::TStartupOptions{});
  TTargetState::Instance().Reset();
}

TUnitRig::~TUnitRig() {
  TTargetState::Instance().ClearObservers();
  if (loaded)
    driver.Exports().DBG_SET_IDLE_CALLBACK(nullptr);
}

bool TUnitRig::Establish() {
  driver.Exports().DBG_SET_DIRECTORY();
  TethraShortText file{};
  tethra::host::ToShortText(quill, file);
  TDriverCall call;
  return call(driver.Exports().DBG_ESTABLISH_COMMUNICATION1, static_cast<const uint8_t*>(file));
}

uint32_t TUnitRig::ProgramWord(size_t index) const {
  return unit.ReadCells(tethra::sim::TMemory::kProgram, index, 1).at(0);
}

bool TLibraryConnection::Connect(bool /*automatic*/, probectl::TConnectionInfo& info) {
  ++connects;
  const tethra::host::TDriverExports& x = driver_.Exports();
  x.DBG_SET_DIRECTORY();
  TethraShortText file{};
  tethra::host::ToShortText(settings_, file);
  TDriverCall call;
  info.port = "COM1";
  info.connected = call(x.DBG_ESTABLISH_COMMUNICATION1, static_cast<const uint8_t*>(file));
  info.info = call.message;
  if (!info.connected)
    return false;
  info.firmware = Option("ICD F/W");
  info.target = Option("Processor");
  info.baud = QString::fromStdString(Option("Baud Rate")).toInt();
  info.icdState = probectl::IcdStateOf(QString::fromStdString(info.firmware),
                                       probectl::TIcdState::kOwnFirmware);
  call(x.DBG_GET_SUPPORTED_TARGETS, &info.supported, &info.supportedExtra);
  return true;
}

std::string TLibraryConnection::Option(const std::string& name) const {
  std::vector<uint8_t> table(size_t(TETHRA_MAX_OPTIONS) * TETHRA_SHORTTEXT_SIZE, 0);
  int32_t count = 0;
  driver_.Exports().DBG_GET_OPTIONS(table.data(), &count);
  QStringList options;
  for (int32_t i = 0; i < count && i < TETHRA_MAX_OPTIONS; ++i)
    options << QString::fromStdString(
        tethra::host::FromShortText(&table[size_t(i) * TETHRA_SHORTTEXT_SIZE]));
  return probectl::OptionValue(options, QString::fromStdString(name)).toStdString();
}

TWindowUnitRig::TWindowUnitRig(const tethra::sim::TUnitOptions& options) : TUnitRig(options) {
  connection = std::make_unique<TLibraryConnection>(driver, quill);
  window = std::make_unique<probectl::MainWindow>(driver, *settings);
  window->SetConnectionLink(*connection);
}

TWindowUnitRig::~TWindowUnitRig() {
  CloseWindow();
}

void TWindowUnitRig::CloseWindow() {
  TTargetState::Instance().ClearObservers();
  window.reset();
}

}  // namespace probectltest
