// probectl's start-up against simulated units through the built libraries: binding the slots,
// connecting automatically and through the dialog, reconnecting, and each unattended switch
// with its exit code.
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "common/inifile.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/driverslots.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probectl.h"
#include "control/probectl/splitfwwnd.h"
#include "probectlrun.h"
#include "sim/core/simunit.h"
#include "tests/support/testsupport.h"

using namespace probectl;
using probectltest::ConnectThrough;
using probectltest::TProbeRun;

namespace {

const QString kMissing = QStringLiteral("/nonexistent/libmissing.so");

}  // namespace

class TStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void LibrariesAreBound_data();
  void LibrariesAreBound();
  void EveryRequiredNameIsExported();
  void AutomaticConnectionUsesSavedSettings();
  void DialogConnectsWhenSavedPortFails();
  void DialogAbortEndsTheRun();
  void ReconnectAfterPowerCycle();
  void BatchSwitches_data();
  void BatchSwitches();
  void SerialCheckEstablishesOnThePortItTests();
  void DownloadSwitchProgramsTheChip();
  void SimulatedUnitSwitchConnects_data();
  void SimulatedUnitSwitchConnects();
  void SplitFirmwareMessageAtStartUp_data();
  void SplitFirmwareMessageAtStartUp();
};

void TStartupTest::LibrariesAreBound_data() {
  QTest::addColumn<QString>("serial");
  QTest::addColumn<QString>("usb");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("firstMessage");
  QTest::newRow("no library loads")
      << kMissing << kMissing << QStringList{} << 0 << QString::fromLatin1(kLibraryLoadError);
  QTest::newRow("a library missing a name is refused")
      << PARTIAL_DRIVER << kMissing << QStringList{"+S"} << 1
      << "Could not load function: DBG_GET_OPTIONS. Make sure you are running the latest version.";
  QTest::newRow("+T without the serial library")
      << kMissing << TETHRA_LIB_DIR "/libtethrau.so" << QStringList{"+T"} << 0
      << QString::fromLatin1(kLibraryLoadError);
  QTest::newRow("+SERIALCHECK without the serial library")
      << kMissing << TETHRA_LIB_DIR "/libtethrau.so" << QStringList{"+SERIALCHECK1"} << 0
      << QString::fromLatin1(kLibraryLoadError);
}

void TStartupTest::LibrariesAreBound() {
  QFETCH(QString, serial);
  QFETCH(QString, usb);
  QFETCH(QStringList, arguments);
  TProbeRun run;
  run.UseLibrary("tethra", serial);
  run.UseLibrary("tethrau", usb);
  QTEST(run.Run(arguments), "code");
  QVERIFY(!run.Messages().empty());
  QTEST(run.Messages().front().text, "firstMessage");
}

void TStartupTest::EveryRequiredNameIsExported() {
  // Both libraries of this system bind: every name the program requires is exported.
  for (const char* file : {"/libtethra.so", "/libtethrau.so"}) {
    tethra::host::TDriverBinding binding;
    std::string error;
    QVERIFY2(binding.Load(std::string(TETHRA_LIB_DIR) + file, error), error.c_str());
    for (const char* name : TDriverSlots::RequiredNames())
      QVERIFY2(binding.Has(name), name);
  }
  QCOMPARE(TDriverSlots::RequiredNames().size(), size_t(73));
}

void TStartupTest::AutomaticConnectionUsesSavedSettings() {
  TProbeRun run;
  run.AddUnit(1);
  QCOMPARE(run.Run({}), 0);
  QCOMPARE(run.DialogShown(), 0);
  const Tconnectioninfo& connection = run.Connection();
  QVERIFY(connection.connected);
  QCOMPARE(connection.port, std::string("COM1"));
  QCOMPARE(connection.icdState, TIcdState::kOwnFirmware);
  QVERIFY2(connection.firmware.starts_with("VYX"), connection.firmware.c_str());
  QVERIFY(connection.supported & kSupportsPic16);
  const QString ini = run.ReadQuillIni();
  QVERIFY2(ini.contains("[ICD-SERIAL]") && ini.contains("PORT=COM1"), qPrintable(ini));
  QVERIFY2(ini.contains("[ROOK-DEBUGGER]") && ini.contains("ICD-KIND=0"), qPrintable(ini));
}

void TStartupTest::DialogConnectsWhenSavedPortFails() {
  TProbeRun run;
  run.AddUnit(2);
  // The saved settings name the USB library, which finds no unit on COM2.
  run.WriteQuillIni("[ICD-USB]\nPORT=COM2\n[ROOK-DEBUGGER]\nICD-KIND=1\n");
  QStringList offered;
  run.onDialog = [&](Tcntdlg& dialog) {
    auto* ports = dialog.findChild<QComboBox*>("comport");
    for (int i = 0; i < ports->count(); ++i)
      offered << ports->itemText(i);
    ConnectThrough(dialog, "COM2");
  };
  QCOMPARE(run.Run({}), 0);
  QCOMPARE(run.DialogShown(), 1);
  QVERIFY2(offered.contains("COM2"), qPrintable(offered.join(",")));
  QVERIFY(run.Connection().connected);
  QCOMPARE(run.Connection().port, std::string("COM2"));
  QVERIFY2(run.ReadQuillIni().contains("PORT=COM2"), qPrintable(run.ReadQuillIni()));
}

void TStartupTest::DialogAbortEndsTheRun() {
  TProbeRun run;
  // The saved port leads nowhere (a link to a missing device), so the automatic connection fails
  // at once whatever serial devices the machine has, and the dialog's Abort ends the run.
  run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\n[ROOK-DEBUGGER]\nICD-KIND=0\n");
  QVERIFY(QFile::link("/nonexistent/ttyNONE", run.File("ports/com1")));
  QCOMPARE(run.Run({"/RA" + run.File("back.hex")}), 1);
  QCOMPARE(run.DialogShown(), 1);
  QVERIFY(run.Shown("Could not connect"));
  QVERIFY(!QFile::exists(run.File("back.hex")));
}

void TStartupTest::ReconnectAfterPowerCycle() {
  TProbeRun run;
  tethra::sim::TSimUnit& unit = run.AddUnit(1);
  bool reconnected = false;
  run.onDialog = [](Tcntdlg& dialog) { ConnectThrough(dialog, "COM1"); };
  run.onInteractive = [&](TProbeApplication& app) {
    unit.PowerCycle();
    reconnected = app.Window()->ApplyConnection(false);
  };
  QCOMPARE(run.Run({}), 0);
  QVERIFY(reconnected);
  QCOMPARE(run.DialogShown(), 1);
}

void TStartupTest::BatchSwitches_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("output");         // a file the run must have written ("" none)
  QTest::addColumn<QString>("errorFileLine");  // text error.txt must hold ("" none)
  QTest::newRow("/RA reads the device") << QStringList{"/RA@back.hex"} << 0 << "back.hex"
                                        << "";
  QTest::newRow("/RD reads the data EEPROM") << QStringList{"/RD@ee.hex"} << 0 << "ee.hex"
                                             << "";
  QTest::newRow("/RA into a missing folder fails")
      << QStringList{"/RA@nofolder/back.hex", "+L"} << 1 << ""
      << "back.hex";
  QTest::newRow("-T of a missing file fails") << QStringList{"-T@missing.hex", "+L"} << 1 << ""
                                              << "";
  QTest::newRow("+SERIALCHECK ends normally") << QStringList{"+SERIALCHECK1"} << 0 << ""
                                              << "";
  QTest::newRow("+F ends normally") << QStringList{"+F"} << 0 << ""
                                    << "";
  QTest::newRow("target type other than J with a read")
      << QStringList{"/RA@back.hex", "n"} << 0 << "back.hex"
      << "";
}

void TStartupTest::BatchSwitches() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, output);
  QFETCH(QString, errorFileLine);
  TProbeRun run;
  run.AddUnit(1);
  for (QString& argument : arguments)
    argument.replace("@", run.File("") + "/");
  QTEST(run.Run(arguments), "code");
  QCOMPARE(run.DialogShown(), 0);
  if (!output.isEmpty()) {
    QFile file(run.File(output));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(output));
    QVERIFY(file.readAll().startsWith(":"));
  }
  if (!errorFileLine.isEmpty())
    QVERIFY2(run.ErrorFileText().contains(errorFileLine), qPrintable(run.ErrorFileText()));
}

// "+SERIALCHECKn" tests the unit on COM n over an established session (without one the library
// refuses the test), leaving the saved port alone.
void TStartupTest::SerialCheckEstablishesOnThePortItTests() {
  TProbeRun run;
  tethra::sim::TSimUnit& saved = run.AddUnit(1);
  tethra::sim::TSimUnit& tested = run.AddUnit(3);
  run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\nBAUD_RATE=57600\n[ROOK-DEBUGGER]\nICD-KIND=0\n");
  QCOMPARE(run.Run({"+SERIALCHECK3"}), 0);
  QVERIFY2(run.Messages().empty(),
           qPrintable(run.Messages().empty() ? QString() : run.Messages().front().text));
  const auto frames = [](const tethra::sim::TSimUnit& unit) {
    size_t count = 0;
    for (const tethra::sim::TTranscriptEntry& entry : unit.Transcript())
      count += entry.direction == tethra::sim::TDirection::kToUnit &&
               entry.kind == tethra::sim::TTranscriptEntry::kFrame;
    return count;
  };
  QVERIFY(frames(tested) > 0);
  QCOMPARE(frames(saved), size_t(0));
  QVERIFY2(run.ReadQuillIni().contains("PORT=COM1"), qPrintable(run.ReadQuillIni()));
}

// A PIC16F877A program with known words at 0x10 and 0x11, assembled into folder/prog.hex.
QString AssembleProgram(const QString& folder) {
  const std::string source =
      "  processor 16f877a\n  __config 0x3F32\n  org 0\n  goto start\n"
      "  org 0x10\n  dw 0x0123, 0x0456\n  org 0x100\nstart:\n  goto start\n  end\n";
  tethra::test::WriteTextFile(folder.toStdString() + "/prog.asm", source);
  if (!tethra::test::RunIn(folder.toStdString(), {"gpasm", "-q", "prog.asm", "-o", "prog.hex"}))
    return {};
  return folder + "/prog.hex";
}

void TStartupTest::DownloadSwitchProgramsTheChip() {
  TProbeRun run;
  tethra::sim::TSimUnit& unit = run.AddUnit(1);
  const QString file = AssembleProgram(run.File(""));
  QVERIFY(!file.isEmpty());
  QCOMPARE(run.Run({"-T" + file, "+L"}), 0);
  QCOMPARE(run.DialogShown(), 0);
  QCOMPARE(unit.ReadCells(tethra::sim::TMemory::kProgram, 0x10, 2),
           (std::vector<uint32_t>{0x0123, 0x0456}));
  QCOMPARE(unit.ReadCells(tethra::sim::TMemory::kConfig, 0, 1).at(0) & 0x3FFF, 0x3F32u);
  QVERIFY2(run.ErrorFileText().trimmed().isEmpty(), qPrintable(run.ErrorFileText()));
}

void TStartupTest::SimulatedUnitSwitchConnects_data() {
  QTest::addColumn<QStringList>("switches");
  QTest::newRow("serial unit") << QStringList{};
  QTest::newRow("USB unit") << QStringList{"+U"};
}

void TStartupTest::SimulatedUnitSwitchConnects() {
  // --sim serves a unit inside the program on a private port map and settings file; with +U
  // the unit is reached through the simulated D2XX library and the USB driver library.
  QFETCH(QStringList, switches);
  TProbeRun run;
  QTemporaryDir out;
  const QString file = out.filePath("sim.hex");
  QCOMPARE(run.Run(QStringList{"--sim", "PIC16F877A"} + switches + QStringList{"/RA" + file}), 0);
  QCOMPARE(run.DialogShown(), 0);
  QFile read(file);
  QVERIFY(read.open(QIODevice::ReadOnly));
  // A whole HEX file of the chip: records up to the end record, then the part's name.
  const QByteArray text = read.readAll();
  QVERIFY2(text.startsWith(":") && text.contains(":00000001FF\r\n;PIC16F877A"),
           text.right(40).constData());
}

void TStartupTest::SplitFirmwareMessageAtStartUp_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<int>("revision");  // the unit's revision byte; -1 the model's own
  QTest::addColumn<QString>("ini");   // quill.ini before the run
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("untick");  // the user switches the message off
  QTest::addColumn<bool>("shown");
  QTest::addColumn<QString>("setting");  // SplitFW afterwards ("" not written)
  const QString off = QStringLiteral("[Global Warnings]\nSplitFW=False\n");
  QTest::newRow("plain Rook, box left ticked")
      << "Rook" << -1 << "" << QStringList{} << false << true << "True";
  QTest::newRow("plain Rook, box unticked")
      << "Rook" << -1 << "" << QStringList{} << true << true << "False";
  QTest::newRow("Wren-40 revision without the new generation")
      << "Rook40" << 0x61 << "" << QStringList{} << false << false << "";
  QTest::newRow("switched off") << "Rook" << -1 << off << QStringList{} << false << false
                                << "False";
  QTest::newRow("firmware update switch")
      << "Rook" << -1 << "" << QStringList{"+F"} << false << false << "";
  QTest::newRow("download switch")
      << "Rook" << -1 << "" << QStringList{"-T@missing.hex", "+L"} << false << false << "";
  QTest::newRow("read switch") << "Rook" << -1 << "" << QStringList{"/RA@back.hex"} << false
                               << false << "";
}

void TStartupTest::SplitFirmwareMessageAtStartUp() {
  QFETCH(QString, model);
  QFETCH(int, revision);
  QFETCH(QString, ini);
  QFETCH(QStringList, arguments);
  QFETCH(bool, untick);
  TProbeRun run;
  tethra::sim::TUnitOptions options{.model = model.toStdString(), .chipName = "PIC16F877A"};
  if (revision >= 0)
    options.icdRevision = uint8_t(revision);
  run.AddUnit(1, options);
  if (!ini.isEmpty())
    run.WriteQuillIni(ini);
  for (QString& argument : arguments)
    argument.replace("@", run.File("") + "/");
  QString text;
  run.onSplitFirmwareMessage = [&](Tsplitfwwnd& message) {
    text = message.Text();
    if (untick)
      message.ShowOnStartUp()->setChecked(false);
  };
  run.Run(arguments);
  QCOMPARE(run.DialogShown(), 0);
  QFETCH(bool, shown);
  QCOMPARE(run.SplitFirmwareMessageShown(), shown ? 1 : 0);
  if (shown)
    QVERIFY(text.startsWith("**Important Message for rook, rook20 and wren users***"));
  QFETCH(QString, setting);
  tethra::TIniFile quill(run.File("quill.ini").toStdString());
  QCOMPARE(QString::fromStdString(quill.ReadString("Global Warnings", "SplitFW", "")), setting);
  // The connection's settings written at start-up are kept beside it.
  QVERIFY2(run.ReadQuillIni().contains("PORT=COM1"), qPrintable(run.ReadQuillIni()));
}

QTEST_MAIN(TStartupTest)
#include "startup_test.moc"
