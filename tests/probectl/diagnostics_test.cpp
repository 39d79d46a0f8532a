// The diagnostic windows against simulated units through the built serial library: each page of
// the target diagnostics wizard on a good unit and on a unit with the fault that page is there to
// find, the verification display of a report with mismatches, the production test window on a
// good and a faulty fixture, and the serial tests window over the raw link commands.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "common/pc_dirs.h"
#include "control/probectl/commdiagwnd.h"
#include "control/probectl/diagnostictexts.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/fquillselpart.h"
#include "control/probectl/ftargeterror.h"
#include "control/probectl/icdmessagebox.h"
#include "control/probectl/prdtst.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/verificationdisplay.h"
#include "sim/core/chipsource.h"
#include "sim/core/simfixture.h"
#include "tests/interface/hostrig.h"

namespace {

using probectl::Tftargeterror;
using tethra::sim::TBoard;
using tethra::test::TUnitBench;

namespace texts = probectl::diagnostictexts;

// The chip database that every rig and wizard in this file loads, read from the build tree; the
// macro and the literal join into one path at compile time.
const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

// Given to the library as its idle callback, so Qt events, including the zero-interval timers that
// close or stop modal work in the tests below, keep running while a library call is waiting.
void ProcessEvents() {
  QCoreApplication::processEvents();
}

// The diagnostic text constants are lists of lines, and the windows show them joined by newlines,
// so expected memos are built the same way.
QString Lines(const QStringList& lines) {
  return lines.join(QLatin1Char('\n'));
}

// A unit on COM1 with the serial library connected to it, messages recorded instead of shown.
struct TUnitRig {
  // An empty chip database in the options falls back to kDatabase. When the library fails to load,
  // the constructor returns early with connected still false, and each test checks that flag
  // before using the rig.
  explicit TUnitRig(tethra::sim::TUnitOptions options) {
    if (options.chipDatabase.empty())
      options.chipDatabase = kDatabase;
    // bench keeps the unit, so the pointer stays valid for as long as the rig lives.
    unit = &bench.AddUnit(options);
    tethra::InitInstallDirs(tethra::RunningProgramFolder());
    // The settings text is taken from the bench for the serial build and this unit, then passed to
    // the connection call as a short text.
    const std::string settings = bench.SettingsFor(tethra::test::kSerialBuild, *unit);
    std::string error;
    if (!driver.Load(TETHRA_LIB_DIR "/libtethra.so", error))
      return;
    // Installed before connecting, so events are processed during the connection as well.
    driver.Exports().DBG_SET_IDLE_CALLBACK(&ProcessEvents);
    driver.Exports().DBG_SET_DIRECTORY();
    TethraShortText file{};
    tethra::host::ToShortText(settings, file);
    probectl::TDriverCall call;
    // True only when the library reports that the connection succeeded.
    connected =
        call(driver.Exports().DBG_ESTABLISH_COMMUNICATION1, static_cast<const uint8_t*>(file));
    // The responder is set only after connecting, so messages raised while connecting are shown
    // rather than recorded. Recorded messages are always answered OK, so no dialog ever waits for
    // a user.
    probectl::SetMessageResponder([this](const probectl::TShownMessage& m) {
      messages.push_back(m);
      return probectl::kIcdAnswerOk;
    });
  }
  // The responder is cleared first because its lambda captures this and must not run once the rig
  // is gone. Disconnect and idle-callback reset run only when the library was loaded.
  ~TUnitRig() {
    probectl::SetMessageResponder(nullptr);
    if (driver.Loaded()) {
      probectl::TDriverCall call;
      call(driver.Exports().DBG_DISCONNECT);
      driver.Exports().DBG_SET_IDLE_CALLBACK(nullptr);
    }
  }
  // Formats recorded messages as "[caption] text", one per line, for QVERIFY2 failure output.
  QString Shown() const {
    QStringList lines;
    for (const probectl::TShownMessage& m : messages)
      lines << "[" + m.caption + "] " + m.text;
    return lines.join('\n');
  }
  // Frames of a command code the unit received.
  size_t Received(uint8_t code) const {
    size_t n = 0;
    for (const tethra::sim::TTranscriptEntry& e : unit->Transcript())
      n += e.direction == tethra::sim::TDirection::kToUnit &&
           e.kind == tethra::sim::TTranscriptEntry::kFrame && e.code == code;
    return n;
  }

  TUnitBench bench;
  tethra::sim::TSimUnit* unit = nullptr;
  tethra::host::TDriverBinding driver;
  bool connected = false;
  std::vector<probectl::TShownMessage> messages;
};

// Every test unit is the Rook40 model on the shared database. The board defaults to one with no
// faults.
tethra::sim::TUnitOptions UnitWith(const std::string& chip, const TBoard& board = {}) {
  return {.model = "Rook40", .chipName = chip, .chipDatabase = kDatabase, .board = board};
}

// The wizard on a rig's unit, prepared as a showing starts it, for the chip given.
struct TWizard {
  // The database is a member declared before the wizard, so it is built first and stays alive for
  // the wizard's whole lifetime.
  TWizard(TUnitRig& rig, const QString& chip) : database(kDatabase) {
    state.startChip = chip;
    wizard = std::make_unique<Tftargeterror>(rig.driver, database, state);
    // Pictures the wizard would open are collected into pictures, so a test can check which file
    // was requested.
    wizard->openPicture = [this](const QString& file) { pictures << file; };
    // Restart puts the wizard into the state a showing begins with, including the chip taken from
    // state.startChip.
    wizard->Restart();
  }
  QPushButton* Button(const char* name) const { return wizard->Button(name); }

  tethra::TChipDatabase database;
  probectl::TDiagnosticState state;
  std::unique_ptr<Tftargeterror> wizard;
  QStringList pictures;
};

// A program row of a verification report.
QString Row(int address, const QString& actual, const QString& expected) {
  return QString::number(address, 16).toUpper() + '\t' + actual + '\t' + expected;
}

}  // namespace

// Lets TBoard be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(tethra::sim::TBoard)

class DiagnosticsTest : public QObject {
  Q_OBJECT

 private slots:
  void wizardOpensOnTheDetectedChip_data();
  void wizardOpensOnTheDetectedChip();
  void vddCheck_data();
  void vddCheck();
  void supportCheckPreparesTheDeviceIdPage_data();
  void supportCheckPreparesTheDeviceIdPage();
  void chipSupportDialogShowsTheDatabaseFacts();
  void vppCheckSwitchesTheProgrammingVoltage();
  void deviceIdCheck_data();
  void deviceIdCheck();
  void signalCheckReadsUntilStopped_data();
  void signalCheckReadsUntilStopped();
  void pagesStepBackAndForth();
  void verificationReport_data();
  void verificationReport();
  void verificationDisplayShowsMismatches();
  void productionTestOnAFixture_data();
  void productionTestOnAFixture();
  void productionTestRevisionGetAndSet();
  void productionTestRevisionOfABootloaderUnitIsNotSet();
  void productionTestChecksHowTheUnitEnumerated_data();
  void productionTestChecksHowTheUnitEnumerated();
  void serialTests_data();
  void serialTests();
};

void DiagnosticsTest::wizardOpensOnTheDetectedChip_data() {
  QTest::addColumn<QString>("chip");
  QTest::addColumn<QString>("startChip");
  QTest::newRow("PIC18 on the cable") << "PIC18F452"
                                      << "PIC18F452";
  // With no chip on the unit, the wizard opens on PIC16F877A.
  QTest::newRow("no target: the default chip") << ""
                                               << "PIC16F877A";
}

// OpenTargetDiagnostics runs the wizard modally and returns only after it closes, so the values
// are captured from inside its event loop.
void DiagnosticsTest::wizardOpensOnTheDetectedChip() {
  QFETCH(QString, chip);
  QFETCH(QString, startChip);
  TUnitRig rig(UnitWith(chip.toStdString()));
  QVERIFY(rig.connected);
  tethra::TChipDatabase database(kDatabase);
  probectl::TDiagnosticState state;
  QString expected;
  int page = -1;
  // The name is read before the wizard shows (the library processes events meanwhile): the
  // wizard is closed once it is the modal window.
  QTimer closer;
  // The timer fires again on each pass of the event loop until a Tftargeterror becomes the active
  // modal widget. It then stops itself, reads the values and closes the wizard, which lets
  // OpenTargetDiagnostics return.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* wizard = qobject_cast<Tftargeterror*>(QApplication::activeModalWidget());
    if (wizard == nullptr)
      return;
    closer.stop();
    expected = wizard->ExpectedDeviceId();
    page = wizard->Notebook()->currentIndex();
    wizard->close();
  });
  closer.start(0);
  probectl::OpenTargetDiagnostics(rig.driver, database, state);
  QCOMPARE(state.startChip, startChip);
  QCOMPARE(state.wizardChip, startChip);
  // The wizard must open on its first page, the recommendations.
  QCOMPARE(page, int(Tftargeterror::kRecommendations));
  tethra::TChipRecord record;
  QVERIFY(database.FindChipRecord(startChip.toStdString(), record));
  // Four uppercase hex digits padded with zeros, e.g. 0x3FF becomes "03FF", matching the wizard's
  // expected-value line.
  auto hex4 = [](unsigned v) { return QString("%1").arg(v, 4, 16, QChar('0')).toUpper(); };
  QCOMPARE(expected, "Expected value: Device ID = 0x" + hex4(record.DeviceId()) + " Mask = 0x" +
                         hex4(record.DeviceIdMask()));
  // Opening the wizard must not raise any message.
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
}

void DiagnosticsTest::vddCheck_data() {
  QTest::addColumn<double>("vdd");
  QTest::addColumn<QString>("memo");
  // The memo depends on the measured supply: 5 V gets the good text, while both no supply and 1.8
  // V get the low text.
  QTest::newRow("powered target") << 5.0 << Lines(texts::kVddGood);
  QTest::newRow("no target supply") << 0.0 << Lines(texts::kVddLow);
  QTest::newRow("supply too low") << 1.8 << Lines(texts::kVddLow);
}

void DiagnosticsTest::vddCheck() {
  QFETCH(double, vdd);
  QFETCH(QString, memo);
  // The chip definition is copied from the database and its vdd overridden, so the simulated unit
  // reports this target supply.
  std::optional<tethra::sim::TChipDefinition> chip = tethra::sim::FindChip("PIC16F877A", kDatabase);
  QVERIFY(chip.has_value());
  chip->vdd = vdd;
  TUnitRig rig({.model = "Rook40", .chip = chip});
  QVERIFY(rig.connected);
  TWizard w(rig, "PIC16F877A");
  QCOMPARE(w.wizard->Memo(Tftargeterror::kVddCheck), texts::kVddPrompt);
  // Before the button is clicked, no value is shown and the page holds the prompt.
  QVERIFY(w.wizard->VddValue().isEmpty());
  w.Button("vddbutton")->click();
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
  QVERIFY(w.wizard->VddValue().startsWith("Target Vdd = "));
  // "Target Vdd = " is 13 characters long, so mid(13) leaves only the number. It must be within
  // 0.05 of the simulated supply.
  const double shown = w.wizard->VddValue().mid(13).toDouble();
  QVERIFY2(std::abs(shown - vdd) < 0.05, qPrintable(w.wizard->VddValue()));
  // The text after the first '.' must be two digits, e.g. "5.00" gives "00".
  QCOMPARE(w.wizard->VddValue().section('.', 1).size(), 2);
  QCOMPARE(w.wizard->Memo(Tftargeterror::kVddCheck), memo);
}

void DiagnosticsTest::supportCheckPreparesTheDeviceIdPage_data() {
  QTest::addColumn<QString>("choice");
  QTest::addColumn<bool>("readEnabled");
  QTest::addColumn<bool>("vppEnabled");
  QTest::addColumn<QString>("idMemo");
  QTest::newRow("PIC18 part") << "PIC18F452" << true << true << texts::kReadPrompt;
  // A part without a device ID disables the read button and replaces the Device ID page's prompt
  // with the no-ID text.
  QTest::newRow("part without a device ID") << "PIC10F200" << false << true << texts::kNoDeviceId;
  // A J-series part keeps reading enabled but disables the VPP button and puts the J-series text
  // on the VPP page.
  QTest::newRow("J-series part") << "PIC18F45J10" << true << false << texts::kReadPrompt;
}

void DiagnosticsTest::supportCheckPreparesTheDeviceIdPage() {
  QFETCH(QString, choice);
  QFETCH(bool, readEnabled);
  QFETCH(bool, vppEnabled);
  QFETCH(QString, idMemo);
  TUnitRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.connected);
  TWizard w(rig, "PIC16F877A");
  // The chip dialog is replaced by a hook that returns the row's part, so the support check takes
  // that part as the wizard's chip.
  w.wizard->chooseChip = [&] { return choice; };
  w.Button("supportbutton")->click();
  QCOMPARE(w.state.wizardChip, choice);
  // The support memo is built with an empty contact because no settings supply one.
  QCOMPARE(w.wizard->Memo(Tftargeterror::kSupportCheck), Lines(texts::SupportLines(QString())));
  QCOMPARE(w.Button("singlebut")->isEnabled(), readEnabled);
  QCOMPARE(w.Button("vppbutton")->isEnabled(), vppEnabled);
  QCOMPARE(w.wizard->Memo(Tftargeterror::kDeviceIdCheck), idMemo);
  // The expected-ID line is present exactly when the part can be read.
  QCOMPARE(w.wizard->ExpectedDeviceId().isEmpty(), !readEnabled);
  if (!vppEnabled)
    QCOMPARE(w.wizard->Memo(Tftargeterror::kVppCheck), Lines(texts::kVppJSeries));
  // The next showing starts again from the chip found on opening.
  w.wizard->Restart();
  // Restart reverts both the chosen chip and the read button's state that the support check
  // changed.
  QCOMPARE(w.state.wizardChip, QString("PIC16F877A"));
  QVERIFY(w.Button("singlebut")->isEnabled());
}

void DiagnosticsTest::chipSupportDialogShowsTheDatabaseFacts() {
  tethra::TChipDatabase database(kDatabase);
  // The dialog is built on the database and a family set made from the given bits, and starts on
  // PIC16F877A.
  probectl::Tfquillselpart dialog(database, tethra::FamilySet::FromBits(75));
  QCOMPARE(dialog.windowTitle(), QString("Select Target Chip"));
  QCOMPARE(dialog.Target()->currentText(), QString("PIC16F877A"));
  QVERIFY(dialog.Target()->findText("PIC18F452") >= 0);
  QVERIFY(dialog.Target()->findText("PIC10F200") >= 0);
  tethra::TChipRecord record;
  for (const char* chip : {"PIC16F877A", "PIC10F200", "PIC18F45J10"}) {
    QVERIFY(database.FindChipRecord(chip, record));
    dialog.Target()->setCurrentText(chip);
    // For each listed part, every mark in the dialog must mirror one fact of its database record,
    // and the compiler edition must follow the record's family.
    QCOMPARE(dialog.Marked("NoDevice"), record.DeviceIdMask() == 0);
    QCOMPARE(dialog.Marked("Debugging"), record.DebugInfoKey() > 0);
    QCOMPARE(dialog.Marked("ToolsCheckBx"),
             probectl::Tfquillselpart::ProgrammedByTools(int(record.Algorithm())));
    QCOMPARE(dialog.Marked("_3vProgramming"), record.ThreeVoltProgramming());
    QCOMPARE(dialog.Marked("ICDBeta"), !record.IcdReleased());
    QCOMPARE(dialog.CompilerEdition(), probectl::Tfquillselpart::Edition(record.Family()));
  }
  // Fixed answers for single algorithm numbers, checked apart from any chip.
  QVERIFY(probectl::Tfquillselpart::ProgrammedByTools(20));
  QVERIFY(!probectl::Tfquillselpart::ProgrammedByTools(13));
  QVERIFY(!probectl::Tfquillselpart::ProgrammedByTools(46));
}

void DiagnosticsTest::vppCheckSwitchesTheProgrammingVoltage() {
  TUnitRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.connected);
  TWizard w(rig, "PIC16F877A");
  QPushButton* vpp = w.Button("vppbutton");
  // The first click switches VPP on at the unit, turns the button into a stop button and shows the
  // VPP-on memo.
  vpp->click();
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
  QCOMPARE(vpp->text(), texts::kStop);
  QCOMPARE(w.wizard->Memo(Tftargeterror::kVppCheck), Lines(texts::kVppOn));
  QVERIFY(rig.unit->State().vppOn);
  // The second click switches VPP off and restores the caption. The memo then changes to the
  // pass/fail advice.
  vpp->click();
  QCOMPARE(vpp->text(), texts::kVppButton);
  // Without a support contact in the settings the advice points to the help.
  QCOMPARE(
      w.wizard->Memo(Tftargeterror::kVppCheck),
      QString("If you measure >10V then the VPP Generator has passed.Move to the next test by "
              "clicking the Next button.\nIf not then VPP Generator has failed(the ICD unit is "
              "bad), contact support as the Support section of the help (probectl.html) "
              "describes to have the unit repaired or replaced."));
  QVERIFY(!rig.unit->State().vppOn);
  // The distributor's contact from the settings file takes the help's place.
  QTemporaryDir folder;
  const QString ini = folder.filePath("quill.ini");
  {
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The contact value has spaces around it; the advice expected below shows it trimmed.
    file.write("[Support]\nContact= Example Distribution, service desk \n");
  }
  probectl::TProbeSettings settings{probectl::TStartupOptions{}};
  // The contact reaches the wizard only through state.supportContact, which the wizard reads when
  // it rebuilds the memo.
  settings.UseQuillIni(ini);
  w.state.supportContact = settings.SupportContact();
  // A full on/off cycle is needed because the advice is written when VPP is switched off.
  vpp->click();
  vpp->click();
  // The second line of the memo is the failure advice, which now names the contact instead of the
  // help page.
  QCOMPARE(w.wizard->Memo(Tftargeterror::kVppCheck).split('\n').value(1),
           QString("If not then VPP Generator has failed(the ICD unit is bad),call Example "
                   "Distribution, service desk to have the unit repaired or replaced."));
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
}

void DiagnosticsTest::deviceIdCheck_data() {
  QTest::addColumn<QString>("unitChip");
  QTest::addColumn<uint32_t>("chipRevision");
  QTest::addColumn<bool>("vppPumpDead");
  QTest::addColumn<bool>("clockLineDead");
  QTest::addColumn<QString>("wizardChip");
  QTest::addColumn<QString>("memo");
  QTest::addColumn<QString>("result");
  // An empty result column means only the prefix of the read value is checked. A filled one must
  // match the read value exactly.
  QTest::newRow("good unit") << "PIC16F877A" << 0u << false << false << "PIC16F877A"
                             << Lines(texts::kIdMatch) << "";
  // A chip revision other than 0 replaces the unit's default, and the row still expects the ID to
  // match.
  QTest::newRow("other revision of the chip")
      << "PIC16F877A" << 3u << false << false << "PIC16F877A" << Lines(texts::kIdMatch) << "";
  QTest::newRow("PIC18 part") << "PIC18F452" << 0u << false << false << "PIC18F452"
                              << Lines(texts::kIdMatch) << "";
  // The unit carries PIC16F876A while the wizard expects PIC16F877A, so the read ID is reported as
  // a mismatch.
  QTest::newRow("wrong device ID")
      << "PIC16F876A" << 0u << false << false << "PIC16F877A" << Lines(texts::kIdMismatch) << "";
  // With a dead VPP pump, a dead clock line or no target at all, the read returns all ones for the
  // family (3FFF for PIC16, FFFF for PIC18) and the silent-unit memo is shown.
  QTest::newRow("no programming voltage") << "PIC16F877A" << 0u << true << false << "PIC16F877A"
                                          << Lines(texts::kIdSilent) << "PIC16=3FFF";
  QTest::newRow("dead clock line") << "PIC16F877A" << 0u << false << true << "PIC16F877A"
                                   << Lines(texts::kIdSilent) << "PIC16=3FFF";
  QTest::newRow("no target") << "" << 0u << false << false << "PIC18F452" << Lines(texts::kIdSilent)
                             << "PIC18=FFFF";
}

void DiagnosticsTest::deviceIdCheck() {
  QFETCH(QString, unitChip);
  QFETCH(uint32_t, chipRevision);
  QFETCH(bool, vppPumpDead);
  QFETCH(bool, clockLineDead);
  QFETCH(QString, wizardChip);
  QFETCH(QString, memo);
  QFETCH(QString, result);
  tethra::sim::TUnitOptions options = UnitWith(
      unitChip.toStdString(), {.vppPumpDead = vppPumpDead, .clockLineDead = clockLineDead});
  // A revision of 0 leaves the option unset, so the simulator keeps its own default.
  if (chipRevision != 0)
    options.chipRevision = chipRevision;
  TUnitRig rig(options);
  QVERIFY(rig.connected);
  TWizard w(rig, wizardChip);
  // The expected-ID line is ready as soon as the wizard is prepared, before anything is read.
  QVERIFY(w.wizard->ExpectedDeviceId().startsWith("Expected value: Device ID = 0x"));
  QCOMPARE(w.wizard->Memo(Tftargeterror::kDeviceIdCheck), texts::kReadPrompt);
  w.Button("singlebut")->click();
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
  QCOMPARE(w.wizard->Memo(Tftargeterror::kDeviceIdCheck), memo);
  if (!result.isEmpty())
    QCOMPARE(w.wizard->DeviceIdResult(), result);
  else
    QVERIFY(w.wizard->DeviceIdResult().startsWith(wizardChip.left(5) + "="));
}

void DiagnosticsTest::signalCheckReadsUntilStopped_data() {
  QTest::addColumn<bool>("clockLineDead");
  QTest::newRow("good unit") << false;
  QTest::newRow("dead clock line") << true;
}

// The loop's reads are what the oscilloscope shows; the unit answers them either way (a dead
// clock line shows only on the target's side), and "Stop" ends the loop.
void DiagnosticsTest::signalCheckReadsUntilStopped() {
  QFETCH(bool, clockLineDead);
  TUnitRig rig(UnitWith("PIC16F877A", {.clockLineDead = clockLineDead}));
  QVERIFY(rig.connected);
  TWizard w(rig, "PIC16F877A");
  w.Button("singlebut")->click();  // sets the PIC16 selector
  // The transcript is cleared after the single read, so whatever remains afterwards comes from the
  // scope loop.
  rig.unit->ClearTranscript();
  QPushButton* scope = w.Button("scopebut");
  int reads = 0;
  QString captionWhileRunning;
  QTimer poll;
  // The scope click starts a loop that keeps processing events, so this timer runs during it. The
  // first three ticks record the caption; the third also clicks the button again to stop the loop.
  // Later ticks do nothing.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (reads == 3)
      return;
    captionWhileRunning = scope->text();
    if (++reads == 3)
      scope->click();
  });
  poll.start(0);
  // Returns only once the loop has ended.
  scope->click();
  poll.stop();
  QCOMPARE(captionWhileRunning, texts::kStop);
  QCOMPARE(scope->text(), texts::kScopeButton);
  QCOMPARE(w.wizard->Memo(Tftargeterror::kSignalCheck), Lines(texts::ScopeDoneLines(QString())));
  // Stopping opens the signal picture exactly once.
  QCOMPARE(w.pictures, QStringList{w.wizard->SignalPicture()});
  QVERIFY(w.wizard->SignalPicture().endsWith("/ICDSignals.bmp"));
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
  QVERIFY(!rig.unit->Transcript().empty());
  // The loop's reads also fill the Device ID page: the silent value appears only with a dead clock
  // line.
  QCOMPARE(w.wizard->Memo(Tftargeterror::kDeviceIdCheck).isEmpty(), false);
  QCOMPARE(w.wizard->DeviceIdResult() == "PIC16=3FFF", clockLineDead);
}

void DiagnosticsTest::pagesStepBackAndForth() {
  // An unbound driver is enough here, because the wizard's layout, texts and navigation do not
  // talk to a unit.
  tethra::host::TDriverBinding unbound;
  tethra::TChipDatabase database(kDatabase);
  probectl::TDiagnosticState state;
  Tftargeterror wizard(unbound, database, state);
  wizard.Restart();
  QCOMPARE(wizard.windowTitle(), QString("VYX ICD Diagnostics"));
  QCOMPARE(wizard.Notebook()->count(), 6);
  QCOMPARE(wizard.Memo(Tftargeterror::kRecommendations), Lines(texts::kGuidelines));
  const QStringList tabs = {"Recommendations", "VDD Check",       "Support Check",
                            "VPP Check",       "Device ID Check", "Signal Check"};
  for (int page = 0; page < 6; ++page) {
    QCOMPARE(wizard.Notebook()->tabText(page), tabs[page]);
    auto* header = wizard.findChild<QLabel*>(QString("header%1").arg(page));
    QVERIFY(header != nullptr);
    QCOMPARE(header->text(), Lines(texts::kHeaders[page]));
    // Each page's header is named header0 to header5 and begins with its number counted from 1,
    // e.g. page 2 shows "Test 3:".
    QVERIFY(header->text().startsWith(QString("Test %1:").arg(page + 1)));
  }
  // Clicks the button with the given caption on the page now shown, and returns false when the
  // page has no such button.
  auto press = [&](const QString& caption) {
    QWidget* page = wizard.Notebook()->currentWidget();
    for (QPushButton* b : page->findChildren<QPushButton*>())
      if (b->text() == caption) {
        b->click();
        return true;
      }
    return false;
  };
  for (int page = 1; page < 6; ++page) {
    QVERIFY(press("Next Step"));
    QCOMPARE(wizard.Notebook()->currentIndex(), page);
  }
  // The last page has no Next Step button, and its memo is still the scope prompt.
  QVERIFY(!press("Next Step"));
  QCOMPARE(wizard.Memo(Tftargeterror::kSignalCheck), Lines(texts::kScopePrompt));
  for (int page = 4; page >= 0; --page) {
    QVERIFY(press("Back"));
    QCOMPARE(wizard.Notebook()->currentIndex(), page);
  }
  // The first page has no Back button.
  QVERIFY(!press("Back"));
}

void DiagnosticsTest::verificationReport_data() {
  QTest::addColumn<QString>("report");
  QTest::addColumn<int>("programRows");
  QTest::addColumn<bool>("programCut");
  QTest::addColumn<int>("dataRows");
  QTest::addColumn<int>("fuseRows");
  QTest::addColumn<bool>("anything");
  QStringList many;
  for (int i = 0; i < 250; ++i)
    many << Row(i, "3FFF", "0123");
  // Blank lines separate the program, data and fuse sections. Program rows are cut at 199, so 250
  // rows leave 199 with programCut set, followed by the two data rows.
  QTest::newRow("250 program rows, 2 data rows")
      << many.join('\n') + "\n\n" + Row(0, "FF", "01") + "\n" + Row(1, "FF", "02") << 199 << true
      << 2 << 0 << true;
  QStringList exactly;
  for (int i = 0; i < 199; ++i)
    exactly << Row(i, "3FFF", "0123");
  // Exactly 199 program rows are kept whole, and programCut stays false.
  QTest::newRow("199 program rows") << exactly.join('\n') << 199 << false << 0 << 0 << true;
  // A leading empty line makes the program section empty, so the row belongs to the data section.
  QTest::newRow("begins with an empty line: data rows")
      << "\n" + Row(0, "FF", "01") << 0 << false << 1 << 0 << true;
  // The fuse section has value rows followed by one line of actual names and one of expected
  // names. When they all match, there is nothing to show.
  QTest::newRow("equal fuse names: nothing to show")
      << "\n\n300000\t22\t22\n300001\t0F\t0F\nHS\tWDT\nHS\tWDT" << 0 << false << 0 << 2 << false;
  QTest::newRow("fuse names that differ")
      << "\n\n300000\t22\t21\n300001\t0F\t0F\nHS\tWDT\nXT\tWDT" << 0 << false << 0 << 2 << true;
  // Fuse groups are counted by their names, taking the longer list of each group. Here the first
  // group has one actual and two expected names and the second group one of each, giving 3.
  QTest::newRow("more expected names than actual ones, groups apart")
      << "\n\n300000\t22\t21\n300001\t0F\t0F\nHS\nXT\tPUT\n\n300002\t01\t01\n300003\t00\t00\nBOR\n"
         "BOR"
      << 0 << false << 0 << 3 << true;
}

void DiagnosticsTest::verificationReport() {
  QFETCH(QString, report);
  QFETCH(int, programRows);
  QFETCH(bool, programCut);
  QFETCH(int, dataRows);
  QFETCH(int, fuseRows);
  QFETCH(bool, anything);
  // The parsed report and the display's Fill must agree. Fill returns whether anything is worth
  // showing.
  const probectl::TVerificationReport parsed = probectl::ParseVerificationReport(report);
  QCOMPARE(int(parsed.program.size()), programRows);
  QCOMPARE(parsed.programCut, programCut);
  QCOMPARE(int(parsed.data.size()), dataRows);
  QVERIFY(!parsed.dataCut);
  QCOMPARE(int(parsed.fuses.size()), fuseRows);
  QCOMPARE(parsed.AnythingToShow(), anything);
  probectl::TVerificationDisplay display;
  QCOMPARE(display.Fill(report), anything);
  // A cut program list gets one extra row, the marker.
  QCOMPARE(display.ProgramList()->topLevelItemCount(), programRows + (programCut ? 1 : 0));
  QCOMPARE(display.DataList()->topLevelItemCount(), dataRows);
  // Tabs with no rows are hidden.
  QCOMPARE(display.Pages()->isTabVisible(0), programRows > 0);
  QCOMPARE(display.Pages()->isTabVisible(1), dataRows > 0);
}

void DiagnosticsTest::verificationDisplayShowsMismatches() {
  QStringList program;
  for (int i = 0; i < 205; ++i)
    program << Row(0x10 + i, "3FFF", "0123") + "\textra";
  // The program rows carry a fourth field, which the list does not show. The fuse section's two
  // values become the hex lines, and its name lines differ in count, 2 against 3.
  const QString report = program.join('\n') + "\n\n" + Row(2, "FF", "5A") + "\n\n" +
                         "2007\t3F72\t3F32\n2008\t3F\t3F\nHS\tNOWDT\nHS\tWDT\tPUT\n";
  probectl::TVerificationDisplay display;
  QCOMPARE(display.windowTitle(), QString("Verification Results"));
  QVERIFY(display.Fill(report));
  QCOMPARE(display.Pages()->currentIndex(), 0);
  QCOMPARE(display.Pages()->tabText(0), QString("Program Memory Results"));
  QCOMPARE(display.Pages()->tabText(1), QString("Data Memory Results"));
  QCOMPARE(display.Pages()->tabText(2), QString("Configuration Fuses"));
  for (int tab = 0; tab < 3; ++tab)
    QVERIFY(display.Pages()->isTabVisible(tab));
  QTreeWidget* list = display.ProgramList();
  // 205 rows become 199 rows plus the marker at index 199.
  QCOMPARE(list->topLevelItemCount(), 200);
  QTreeWidgetItem* first = list->topLevelItem(0);
  QCOMPARE(first->text(0), QString("10"));
  QCOMPARE(first->text(1), QString("3FFF"));
  QCOMPARE(first->text(2), QString("0123"));
  QCOMPARE(first->text(3), QString());
  QTreeWidgetItem* marker = list->topLevelItem(199);
  QCOMPARE(marker->text(0), QString("****"));
  QCOMPARE(marker->text(2), QString("****"));
  QCOMPARE(marker->text(3), QString("Additional verification errors not shown"));
  QVERIFY(list->columnWidth(3) > 20);
  QCOMPARE(display.DataList()->topLevelItem(0)->text(2), QString("5A"));
  // Values are joined with a space after each one.
  QCOMPARE(display.ActualHex()->text(), QString("3F72 3F "));
  QCOMPARE(display.ExpectedHex()->text(), QString("3F32 3F "));
  QVERIFY(display.ActualHex()->isReadOnly());
  QTreeWidget* fuses = display.FuseList();
  // There is one fuse row for each name of the longer list. Column 0 holds the actual name and
  // column 1 the expected one, and a name that differs or has no partner is shown in red.
  QCOMPARE(fuses->topLevelItemCount(), 3);
  const QColor red(Qt::red);
  QCOMPARE(fuses->topLevelItem(0)->text(1), QString("HS"));
  QVERIFY(fuses->topLevelItem(0)->foreground(0).color() != red);
  QCOMPARE(fuses->topLevelItem(1)->text(0), QString("NOWDT"));
  QCOMPARE(fuses->topLevelItem(1)->foreground(0).color(), red);
  QCOMPARE(fuses->topLevelItem(2)->text(0), QString());
  QCOMPARE(fuses->topLevelItem(2)->text(1), QString("PUT"));
  QCOMPARE(fuses->topLevelItem(2)->foreground(1).color(), red);
  // An eight-digit address is shown whole, not cut to "00000…".
  display.Fill("0001F000\tFFFF\t0123\n");
  display.resize(display.minimumSizeHint());
  display.show();
  QVERIFY(QTest::qWaitForWindowExposed(&display));
  QCOMPARE(list->topLevelItem(0)->text(0), QString("0001F000"));
  // What the view itself needs to show the column's texts whole.
  const int needed = static_cast<QAbstractItemView*>(list)->sizeHintForColumn(0);
  // The column must be at least as wide as both the view's and the header's size hints.
  QVERIFY2(list->columnWidth(0) >= needed,
           qPrintable(QString("%1 < %2").arg(list->columnWidth(0)).arg(needed)));
  QVERIFY(list->columnWidth(0) >= list->header()->sectionSizeHint(0));
  display.hide();
  // A second report replaces the first; the display and then the advice open only when there is
  // something to show.
  int advices = 0;
  // The advice hook counts calls instead of opening the advice.
  display.openAdvice = [&] { ++advices; };
  // ShowResults runs the dialog modally; this timer accepts it from inside that loop so the call
  // returns. It is armed only once, so only the first call may show the dialog.
  QTimer::singleShot(0, &display, &QDialog::accept);
  display.ShowResults("\n" + Row(4, "00", "FF"));
  QCOMPARE(advices, 1);
  QCOMPARE(display.ProgramList()->topLevelItemCount(), 0);
  // A report with only data rows clears the program list and opens on the data tab, the first one
  // visible.
  QCOMPARE(display.Pages()->currentIndex(), 1);
  // A report whose fuses all match, and an empty report, neither show the dialog nor call the
  // advice, which is why advices stays at 1.
  display.ShowResults("\n\n2007\t3F32\t3F32\n2008\t3F\t3F\nHS\nHS\n");
  display.ShowResults(QString());
  QCOMPARE(advices, 1);
}

void DiagnosticsTest::productionTestOnAFixture_data() {
  QTest::addColumn<TBoard>("board");
  QTest::addColumn<QString>("results");
  QTest::newRow("good unit") << TBoard{} << "All tests passed";
  QTest::newRow("broken RTS wire")
      << TBoard{.rtsWireBroken = true} << "(Test #3) B4 did not reflect RTS when set low";
}

void DiagnosticsTest::productionTestOnAFixture() {
  QFETCH(TBoard, board);
  QFETCH(QString, results);
  TUnitRig rig({.model = "Rook40", .board = board});
  QVERIFY(rig.connected);
  // The fixture draws 85 mA and is linked to the rig's unit. It is reached through COM2, while the
  // window is given "com1".
  tethra::sim::TSimFixture fixture({.currentMa = 85}, *rig.unit);
  rig.bench.MapComPort(2, fixture.Url());
  probectl::TprdTst window(rig.driver, [] { return QString("com1"); });
  QCOMPARE(window.windowTitle(), QString("Production Test"));
  window.Button("Button1")->click();
  QVERIFY2(rig.messages.empty(), qPrintable(rig.Shown()));
  const QStringList lines = window.Results().split('\n');
  QCOMPARE(lines.front(), results);
  // A broken RTS wire stops the run after the failing test, so only that line is shown. A good
  // unit adds the firmware version, current, Vdd and Vpp.
  if (board.rtsWireBroken) {
    QCOMPARE(lines.size(), 1);
  } else {
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[1].startsWith("Firmware Version: "));
    // "Firmware Version: " is 18 characters long, so a version must follow it.
    QVERIFY(lines[1].size() > 18);
    QVERIFY(lines[2].startsWith("Current: ") && lines[2].endsWith("mA"));
    QVERIFY(lines[3].startsWith("Vdd: "));
    QVERIFY(lines[4].startsWith("Vpp: "));
  }
  // After the run the button is enabled again, whichever way it ended.
  QVERIFY(window.Button("Button1")->isEnabled());
}

void DiagnosticsTest::productionTestRevisionGetAndSet() {
  // Without a bootloader the revision byte lives in the ICD's data EEPROM, where "Set" writes.
  TUnitRig rig({.model = "Rook40", .icdRevision = 0x61, .kind = tethra::sim::TUnitKind::kFirmware});
  QVERIFY(rig.connected);
  probectl::TprdTst window(rig.driver, [] { return QString("COM1"); });
  window.Button("SpeedButton2")->click();
  QCOMPARE(window.Results(), QString("Revision number read"));
  // The byte 0x61 is shown as revision 1 of type WREN-40.
  QCOMPARE(window.RevisionNumber(), 1);
  QCOMPARE(window.TypeShown(), QString("WREN-40"));
  // The new number is sent only when Set is clicked.
  window.SetRevisionNumber(5);
  window.Button("SpeedButton1")->click();
  QCOMPARE(window.Results(), QString("Revision number set"));
  uint8_t revision = 0;
  probectl::TDriverCall call;
  QVERIFY(call(rig.driver.Exports().DBG_READ_REVISION, &revision));
  // After setting 5, the library reads back 0x65.
  QCOMPARE(int(revision), 0x65);
  window.SetRevisionNumber(0);
  window.Button("SpeedButton2")->click();
  QCOMPARE(window.RevisionNumber(), 5);
  // The expected type name for each revision byte, checked through the static TypeName without any
  // unit.
  const std::vector<std::pair<uint8_t, const char*>> types = {{0x00, "ROOK"},
                                                              {0x3F, "ROOK-20"},
                                                              {0x41, "WREN"},
                                                              {0x60, "WREN-40"},
                                                              {0x80, "ROOK-A"},
                                                              {0xA5, "ROOK-40"},
                                                              {0xC0, "Unknown ICD type"},
                                                              {0xE0, "Unknown ICD type"}};
  for (const auto& [byte, name] : types)
    QCOMPARE(probectl::TprdTst::TypeName(byte), QString(name));
}

// A unit that greets through its bootloader tells its revision in the greeting, and the library
// writes none: "Set" says so instead of "Revision number set", and shows what the unit reports.
void DiagnosticsTest::productionTestRevisionOfABootloaderUnitIsNotSet() {
  TUnitRig rig(
      {.model = "Rook40", .icdRevision = 0x63, .kind = tethra::sim::TUnitKind::kIcdBootloader});
  QVERIFY(rig.connected);
  probectl::TprdTst window(rig.driver, [] { return QString("COM1"); });
  window.Button("SpeedButton2")->click();
  // The greeting's 0x63 is shown as revision 3.
  QCOMPARE(window.RevisionNumber(), 3);
  window.SetRevisionNumber(5);
  window.Button("SpeedButton1")->click();
  QCOMPARE(window.Results(),
           QString("The revision number was not set: this ICD reports the revision its bootloader "
                   "gives, 3"));
  // The refused Set puts the unit's own number back in the field, replacing the 5 that was typed.
  QCOMPARE(window.RevisionNumber(), 3);
  QCOMPARE(window.TypeShown(), QString("WREN-40"));
  window.Button("SpeedButton2")->click();
  QCOMPARE(window.RevisionNumber(), 3);
}

void DiagnosticsTest::productionTestChecksHowTheUnitEnumerated_data() {
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("message");
  // Each port name gives exactly one message captioned "ICD", and no results: a Hawk, a USB unit
  // not recognised as a Wren, or no port chosen.
  QTest::newRow("Hawk") << "VYX Hawk-1 (H0001)"
                        << "unit wrongly enumerated";
  QTest::newRow("USB unit that is not a Wren") << "VYX Wren-40 (W0001)"
                                               << "wrong unit ";
  QTest::newRow("nothing chosen") << ""
                                  << "unit not enumerated";
}

void DiagnosticsTest::productionTestChecksHowTheUnitEnumerated() {
  QFETCH(QString, port);
  QFETCH(QString, message);
  // No FTDI layer answers (the D2XX library named is not there), so the unit check finds no Wren
  // whatever the port's name says; with the kernel's driver as the layer, an empty bus would count
  // as a Wren check that succeeded.
  const tethra::test::TScopedEnv noD2xx("TETHRA_D2XX_LIBRARY", "/nonexistent/libftd2xx.so");
  TUnitRig rig({.model = "Rook40"});
  QVERIFY(rig.connected);
  // The port name is read through the callback each time the test is run.
  probectl::TprdTst window(rig.driver, [&] { return port; });
  window.Button("Button1")->click();
  QCOMPARE(rig.messages.size(), size_t(1));
  QCOMPARE(rig.messages[0].text, message);
  QCOMPARE(rig.messages[0].caption, QString("ICD"));
  QVERIFY(window.Results().isEmpty());
}

void DiagnosticsTest::serialTests_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("port");
  QTest::addColumn<QString>("results");
  QTest::newRow("port") << "SpeedButton1" << 1 << "Port test finished sucessfully";
  QTest::newRow("reset") << "SpeedButton2" << 1 << "Reset test finished sucessfully";
  QTest::newRow("baud rate") << "SpeedButton3" << 1 << "Baud rate test finished sucessfully";
  QTest::newRow("port that cannot be opened") << "SpeedButton1" << 5 << "";
}

void DiagnosticsTest::serialTests() {
  QFETCH(QString, button);
  QFETCH(int, port);
  QFETCH(QString, results);
  TUnitRig rig({.model = "Rook40"});
  QVERIFY(rig.connected);
  // Port 5 is mapped to a port that cannot be opened.
  rig.bench.MapDeadComPort(5);
  probectl::Tcommdiagwnd window(rig.driver);
  window.SetFlashTime(0);
  QCOMPARE(window.windowTitle(), QString("ICD Serial Tests"));
  window.show();
  // Showing the window starts the troubleshooter, and its first line says so.
  QCOMPARE(window.Results(), QString("Troubleshooter initialized"));
  window.SetPort(port);
  // The click's command has finished by the time click returns, and the window is no longer busy.
  window.Button(button.toLatin1().constData())->click();
  QVERIFY(!window.Busy());
  if (results.isEmpty()) {
    // A failing command leaves a line that does not report success.
    QVERIFY2(!window.Results().isEmpty(), "the failing command left its line");
    QVERIFY(!window.Results().contains("sucessfully"));
  } else {
    QCOMPARE(window.Results(), results);
  }
  // A name without an extension becomes a text file; one with an extension is kept.
  QTemporaryDir folder;
  // Each chosen name is given through the chooseFile hook in place of a file dialog. "results" is
  // saved as results.txt, while run.log keeps its name.
  const QStringList chosen = {"results", "run.log"};
  const QStringList written = {"results.txt", "run.log"};
  for (int i = 0; i < chosen.size(); ++i) {
    const QString name = folder.filePath(chosen[i]);
    window.chooseFile = [name] { return name; };
    window.Button("Button1")->click();
    QFile saved(folder.filePath(written[i]));
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(written[i]));
    // The file holds the results text followed by one newline.
    QCOMPARE(QString::fromLatin1(saved.readAll()), window.Results() + "\n");
  }
  QVERIFY(!QFile::exists(folder.filePath("results")));
  window.hide();
  // Hiding closes the troubleshooter, and this must give the port back to the library, which the
  // next call checks.
  QCOMPARE(window.Results(), QString("Troubleshooter closed"));
  // The library has its port back.
  probectl::TDriverCall call;
  QVERIFY2(call(rig.driver.Exports().DBG_TEST_ICD), call.message.c_str());
  // The option text places "\n\r" between the port and baud entries.
  QCOMPARE(probectl::Tcommdiagwnd::PortOptions(3, 19200), std::string("Port=3\n\rBaud=19200"));
  QCOMPARE(int(probectl::Tcommdiagwnd::BaudCode(115200)), 6);
  QCOMPARE(int(probectl::Tcommdiagwnd::BaudCode(250000)), 7);
  QCOMPARE(int(probectl::Tcommdiagwnd::BaudCode(4800)), 255);
}

QTEST_MAIN(DiagnosticsTest)
#include "diagnostics_test.moc"
