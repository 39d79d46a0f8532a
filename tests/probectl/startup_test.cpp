// probectl's start-up against simulated units through the built libraries: binding the slots,
// connecting automatically and through the dialog, reconnecting, and each unattended switch
// with its exit code.
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "common/inifile.h"
#include "control/probectl/cntdlg.h"
#include "control/probectl/driverslots.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probectl.h"
#include "control/probectl/singleinstance.h"
#include "control/probectl/splitfwwnd.h"
#include "control/probectl/targetstate.h"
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
  void SecondStartRaisesTheFirst();
  void FirmwareReloadKeepsTheSavedRate();
  void FileWarningsShowWhateverTheCpuSwitch();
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
  QTest::addColumn<int>("messages");  // how many the run showed in all
  QTest::newRow("no library loads")
      << kMissing << kMissing << QStringList{} << 0 << QString::fromLatin1(kLibraryLoadError) << 1;
  // The start-up tries the serial library three times: the missing name is told once, then
  // only that the run could not connect.
  QTest::newRow("a library missing a name is refused")
      << PARTIAL_DRIVER << kMissing << QStringList{"+S"} << 1
      << "Could not load function: DBG_GET_OPTIONS. Make sure you are running the latest version."
      << 2;
  QTest::newRow("+T without the serial library")
      << kMissing << TETHRA_LIB_DIR "/libtethrau.so" << QStringList{"+T"} << 0
      << QString::fromLatin1(kLibraryLoadError) << 1;
  // The serial check runs unattended: its message goes to the error file.
  QTest::newRow("+SERIALCHECK without the serial library")
      << kMissing << TETHRA_LIB_DIR "/libtethrau.so" << QStringList{"+SERIALCHECK1"} << 0
      << "ICD Interface Program: " + QString::fromLatin1(kLibraryLoadError) << 1;
}

void TStartupTest::LibrariesAreBound() {
  QFETCH(QString, serial);
  QFETCH(QString, usb);
  QFETCH(QStringList, arguments);
  TProbeRun run;
  run.UseLibrary("tethra", serial);
  run.UseLibrary("tethrau", usb);
  QTEST(run.Run(arguments), "code");
  // What the run showed, and what an unattended run wrote into the error file instead.
  QStringList shown;
  for (const TShownMessage& message : run.Messages())
    shown << message.text;
  shown << run.ErrorFileText().split('\n', Qt::SkipEmptyParts);
  QVERIFY(!shown.empty());
  QTEST(shown.front(), "firstMessage");
  QFETCH(int, messages);
  QVERIFY2(shown.size() == messages, qPrintable(shown.join("\n")));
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
  QString entryInUse;
  run.onInteractive = [&](TProbeApplication& app) {
    entryInUse = app.ConnectionDialog()->PortEntry();
  };
  QCOMPARE(run.Run({}), 0);
  QCOMPARE(run.DialogShown(), 1);
  QVERIFY2(offered.contains("COM2"), qPrintable(offered.join(",")));
  // The dialog keeps the entry of the port in use chosen.
  QCOMPARE(entryInUse, QString("COM2"));
  QVERIFY(run.Connection().connected);
  QCOMPARE(run.Connection().port, std::string("COM2"));
  QVERIFY2(run.ReadQuillIni().contains("PORT=COM2"), qPrintable(run.ReadQuillIni()));
}

void TStartupTest::DialogAbortEndsTheRun() {
  for (const bool unattended : {false, true}) {
    TProbeRun run;
    // The saved port leads nowhere (a link to a missing device), so the automatic connection
    // fails at once whatever serial devices the machine has. The window's start asks through the
    // dialog, whose Abort ends the run; an unattended read does not wait at the dialog and says
    // why it ends in the error file.
    run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\n[ROOK-DEBUGGER]\nICD-KIND=0\n");
    QVERIFY(QFile::link("/nonexistent/ttyNONE", run.File("ports/com1")));
    const QStringList arguments =
        unattended ? QStringList{"/RA" + run.File("back.hex")} : QStringList{};
    QCOMPARE(run.Run(arguments), 1);
    QCOMPARE(run.DialogShown(), unattended ? 0 : 1);
    QCOMPARE(run.Shown("Could not connect"), !unattended);
    QCOMPARE(run.ErrorFileText().contains("ICD: Could not connect"), unattended);
    QVERIFY(!QFile::exists(run.File("back.hex")));
  }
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

void TStartupTest::SecondStartRaisesTheFirst() {
  TProbeRun run;
  run.AddUnit(1);
  bool answered = false, raised = false, otherSettingsAnswered = true;
  run.onInteractive = [&](TProbeApplication& app) {
    TSingleInstance* first = app.SingleInstance();
    QVERIFY(first != nullptr);
    app.Window()->showMinimized();
    QSignalSpy asked(first, &TSingleInstance::BringToFrontRequested);
    // A second start on the same settings finds the first and asks it to the front.
    TSingleInstance second(TSingleInstance::NameFor(run.File("quill.ini")));
    QCOMPARE(second.Name(), first->Name());
    answered = second.AskRunningInstance();
    QVERIFY(asked.wait());
    raised = !(app.Window()->windowState() & Qt::WindowMinimized) && app.Window()->isVisible();
    // A start on other settings (another user's or another run's) runs beside it.
    TSingleInstance other(TSingleInstance::NameFor(run.File("other.ini")));
    otherSettingsAnswered = other.AskRunningInstance();
  };
  QCOMPARE(run.Run({}), 0);
  QVERIFY(answered);
  QVERIFY(raised);
  QVERIFY(!otherSettingsAnswered);
  // Once the first has ended, nobody answers under its name.
  TSingleInstance later(TSingleInstance::NameFor(run.File("quill.ini")));
  QVERIFY(!later.AskRunningInstance());
}

void TStartupTest::FirmwareReloadKeepsTheSavedRate() {
  // A unit whose firmware must be reloaded talks at 19200 baud: the window shows that rate, but
  // the rate saved for later sessions stays the user's.
  TProbeRun run;
  run.AddUnit(1, "PIC16F877A", tethra::sim::TUnitKind::kNeedsReload);
  run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\nBAUD_RATE=57600\n[ROOK-DEBUGGER]\nICD-KIND=0\n");
  QString comm;
  run.onInteractive = [&](TProbeApplication& app) { comm = app.Window()->COMM(); };
  QCOMPARE(run.Run({}), 0);
  QCOMPARE(run.Connection().icdState, TIcdState::kReload);
  QCOMPARE(run.Connection().baud, 19200);
  QCOMPARE(comm, QString("COM1 - 19200"));
  tethra::TIniFile quill(run.File("quill.ini").toStdString());
  QCOMPARE(QString::fromStdString(quill.ReadString("ICD-SERIAL", "BAUD_RATE", "")),
           QString("57600"));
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
  // The completion message is on: the unattended run does not wait for its OK but writes it
  // into the error file.
  run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\nDownload Complete Message=True\n");
  QCOMPARE(run.Run({"-T" + file}), 0);
  QCOMPARE(run.DialogShown(), 0);
  QCOMPARE(unit.ReadCells(tethra::sim::TMemory::kProgram, 0x10, 2),
           (std::vector<uint32_t>{0x0123, 0x0456}));
  QCOMPARE(unit.ReadCells(tethra::sim::TMemory::kConfig, 0, 1).at(0) & 0x3FFF, 0x3F32u);
  QVERIFY(run.Messages().empty());
  QCOMPARE(run.ErrorFileText(), QString("ICD: Download completed. 100% success.\n"));
}

void TStartupTest::FileWarningsShowWhateverTheCpuSwitch() {
  TProbeRun run;
  tethra::sim::TSimUnit& unit = run.AddUnit(1);
  const QString program = AssembleProgram(run.File(""));
  QVERIFY(!program.isEmpty());
  // The same program cut short: without its end record.
  QFile whole(program);
  QVERIFY(whole.open(QIODevice::ReadOnly));
  QByteArray text = whole.readAll();
  whole.close();
  QVERIFY(text.contains(":00000001FF"));
  text.replace(":00000001FF", "");
  const QString cut = run.File("cut.hex");
  QFile file(cut);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
  file.close();
  // The CPU-mode warnings are switched off.
  run.WriteQuillIni("[ICD-SERIAL]\nPORT=COM1\nCPU_FUSE_WARNING=False\n");
  bool warningsOff = false, downloaded = false;
  run.onInteractive = [&](TProbeApplication& app) {
    warningsOff = !TTargetState::Instance().ShowWarnings();
    downloaded = app.Window()->Download(cut);
  };
  QCOMPARE(run.Run({}), 0);
  QVERIFY(warningsOff);
  // The file's warning was asked all the same (answered Yes: the download went on).
  const TShownMessage* asked = nullptr;
  for (const TShownMessage& message : run.Messages())
    if (message.text.startsWith("The file ends without its end record: "))
      asked = &message;
  QVERIFY(asked != nullptr);
  QCOMPARE(asked->caption, QString("ICD Warning"));
  QCOMPARE(asked->style, kMbYesNo);
  QVERIFY(asked->text.endsWith("Do you want to download it anyway?"));
  QVERIFY(downloaded);
  QCOMPARE(unit.ReadCells(tethra::sim::TMemory::kProgram, 0x10, 2),
           (std::vector<uint32_t>{0x0123, 0x0456}));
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
