// The main window driven like a user drives it, against a simulated unit through the built
// serial library: downloads with progress and verification, run and stop, the tests, and a
// reconnection after the unit was power-cycled. Questions are answered by a script.
#include <QFile>
#include <QPushButton>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

#include "control/probectl/drivercall.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/progressview.h"
#include "sim/core/chipsource.h"
#include "tests/interface/hostrig.h"
#include "tests/probectl/unitrig.h"

namespace {

using probectl::kAnswerOk;
using probectl::kAnswerYes;
using probectl::kStyleYesNo;
using probectl::MainWindow;
using probectl::TTargetState;

// The database path is formed by joining string literals, so TETHRA_BUILD_DIR must expand to a
// string literal.
const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

// What the window showed, in order.
struct TShown {
  QString kind;  // "box", "plain", "error", "verification", "diagnostics", "voltage"
  QString caption;
  QString text;
};

// Stands in for the host dialogs. Each call is appended to `shown` in order. Yes/no boxes take the
// next scripted answer and answer Yes once the script is empty. Every other box style answers OK
// without using the script.
class TScriptedDialogs : public probectl::IHostDialogs {
 public:
  int MessageBox(const QString& text, const QString& caption, int style) override {
    shown.push_back({"box", caption, text});
    if (style != kStyleYesNo)
      return kAnswerOk;
    return answers.empty() ? kAnswerYes : Next();
  }
  // whenShown runs inside PlainMessage, while the window's operation has not yet returned, so a
  // test can sample the cursor and status mid-operation.
  void PlainMessage(const QString& text) override {
    shown.push_back({"plain", "", text});
    if (whenShown)
      whenShown();
  }
  void ErrorDialog(const QString& text) override { shown.push_back({"error", "ICD Error", text}); }
  bool ErrorFileMode() const override { return false; }
  // Records the warning under the caption "ICD Warning" and always returns true. The target state
  // is not touched.
  bool VoltageWarning(const QString& text, TTargetState&) override {
    shown.push_back({"voltage", "ICD Warning", text});
    return true;
  }
  // Ignores its argument and returns whatever path the test put in `file`, which is empty until
  // set.
  QString ChooseDownloadFile(const QString&) override { return file; }
  void ShowVerification(const QString& results) override {
    shown.push_back({"verification", "", results});
  }
  void OpenDiagnostics() override { shown.push_back({"diagnostics", "", ""}); }
  void ShowAdvanced() override {}
  void UpdateFirmware() override {}
  void ShowProductionTest() override {}
  void ConfigureAppearance() override {}

  // Matches on kind and text exactly; the caption is not compared.
  bool Showed(const QString& kind, const QString& text) const {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const TShown& s) { return s.kind == kind && s.text == text; });
  }
  // One line per recorded entry, used as the failure message when a check on `shown` fails.
  QString Describe() const {
    QStringList lines;
    for (const TShown& s : shown)
      lines << s.kind + " [" + s.caption + "] " + s.text;
    return lines.join("\n");
  }

  QString file;
  std::deque<int> answers;
  // Runs as a plain message shows (the operation is still under way).
  std::function<void()> whenShown;
  std::vector<TShown> shown;

 private:
  // Only reached from MessageBox after it has checked that `answers` is not empty.
  int Next() {
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A unit with a chip on COM1, the serial library bound, the settings in the per-user folder and
// the main window as the program builds it, answering through the test's dialogs.
struct TWindowRig : probectltest::TWindowUnitRig {
  // The dialogs are attached before any test step runs. Burn mode 7 is set on the TTargetState
  // singleton, which outlives each rig, so every rig resets it.
  explicit TWindowRig(const tethra::sim::TUnitOptions& options) : TWindowUnitRig(options) {
    window->SetDialogs(dialogs);
    // Program memory, EEPROM and configuration, as the advanced window's settings give them.
    TTargetState::Instance().SetBurnMode(7);
  }
  // CloseWindow runs while `dialogs` still exists. That member is destroyed after this body and
  // before the TWindowUnitRig base.
  ~TWindowRig() { CloseWindow(); }

  // Returns nullptr when the window has no QPushButton with that object name.
  QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
  // Controls are enabled whether or not ApplyConnection succeeded. Callers check the returned
  // result themselves.
  bool Connect() {
    const bool connected = window->ApplyConnection(true);
    window->EnableControls(true);
    return connected;
  }

  TScriptedDialogs dialogs;
};

// An empty chip name is used by the test in which no target is detected.
tethra::sim::TUnitOptions UnitWith(const std::string& chip) {
  return {.model = "Rook40", .chipName = chip, .chipDatabase = kDatabase};
}

// A PIC16F877A program with a known word at 0x10 and configuration 0x3F32.
QString AssembleProgram(const QString& folder) {
  // A goto at address 0 jumps to an endless loop at 0x100, and the data words sit at 0x10 and
  // 0x11. The __config line sets the configuration word that the verification test relies on.
  const std::string source =
      "  processor 16f877a\n  __config 0x3F32\n  org 0\n  goto start\n"
      "  org 0x10\n  dw 0x0123, 0x0456\n  org 0x100\nstart:\n  goto start\n  end\n";
  tethra::test::WriteTextFile(folder.toStdString() + "/prog.asm", source);
  // An external assembler runs in the folder. If it fails, an empty path is returned, and callers
  // check for that.
  if (!tethra::test::RunIn(folder.toStdString(), {"gpasm", "-q", "prog.asm", "-o", "prog.hex"}))
    return {};
  return folder + "/prog.hex";
}

// The operator's answers to the burn code prompt, in order; none left: cancelled.
class TScriptedPrompt : public probectl::IBurnCodePrompt {
 public:
  // Each question is recorded as "text|proposed|numeric" or "...|text". Answers are consumed in
  // order.
  std::optional<std::string> Ask(const std::string& text, const std::string& proposed,
                                 bool numeric) override {
    asked.push_back(text + "|" + proposed + "|" + (numeric ? "numeric" : "text"));
    if (answers.empty())
      return std::nullopt;
    const std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::string> answers;
  std::vector<std::string> asked;
};

// The open result is not checked, so a file that cannot be opened reads as an empty string.
std::string FileText(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll().toStdString();
}

// The program of AssembleProgram with a directive line at its end.
QString ProgramWithDirective(const QString& folder, const std::string& directive) {
  // The hex file is rewritten in place with the directive as its last line, so the download reads
  // the records and then the directive.
  const QString file = AssembleProgram(folder);
  tethra::test::WriteTextFile(file.toStdString(), FileText(file) + directive + "\n");
  return file;
}

}  // namespace

// Each test builds its own rig, and therefore its own simulated unit and window. The TTargetState
// singleton is the only state carried between tests.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void downloadShowsProgressVerifiesAndReportsCompletion();
  void downloadThatFailsVerificationOpensTheReport();
  void runAndStopFollowTheTarget();
  void theThreeTestsReportTheirResult_data();
  void theThreeTestsReportTheirResult();
  void undetectedTargetOffersTheDiagnostics();
  void reconnectAfterPowerCycleRestoresTheWindow();
  void downloadBurnsTheSerialNumberFromEachSource_data();
  void downloadBurnsTheSerialNumberFromEachSource();
  void serialPromptIsAnsweredOrCancelled();
  void burnCodePromptTakesOnlyADecimalNumber();
  void fileDirectivesHoldForThatDownloadOnly();
  void lostUnitIsToldAndTheStatusCleared();
};

// Clicking Download runs the whole download before click() returns, which is why the results are
// checked right after. The Reported signal samples the window's state at every progress step.
void MainWindowTest::downloadShowsProgressVerifiesAndReportsCompletion() {
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.loaded);
  QVERIFY(rig.Connect());
  TTargetState::Instance().SetShowCompleteMessage(true);
  QTemporaryDir folder;
  rig.dialogs.file = AssembleProgram(folder.path());
  QVERIFY(!rig.dialogs.file.isEmpty());

  std::vector<int> reports;
  bool shownWhileReporting = true;
  bool downloadButtonDisabled = true;
  // Both flags start true and are ANDed at each report. A single report seen while the progress
  // view was hidden, or while the button was enabled, makes the check fail.
  QObject::connect(&rig.window->Progress(), &probectl::Tprogressview::Reported, [&](int percent) {
    reports.push_back(percent);
    shownWhileReporting = shownWhileReporting && rig.window->Progress().isVisible();
    downloadButtonDisabled = downloadButtonDisabled && !rig.Button("download")->isEnabled();
  });
  rig.Button("download")->click();

  QVERIFY2(rig.dialogs.Showed("box", "Download completed. 100% success."),
           qPrintable(rig.dialogs.Describe()));
  QVERIFY(!reports.empty());
  QCOMPARE(*std::max_element(reports.begin(), reports.end()), 100);
  QVERIFY(shownWhileReporting);
  QVERIFY2(downloadButtonDisabled, "the window is disabled while the library works");
  QVERIFY(!rig.window->Progress().isVisible());
  // The word at 0x10 must read back as the first value the program's dw placed there.
  QCOMPARE(rig.ProgramWord(0x10), 0x0123u);
  QCOMPARE(rig.window->Status(), QString("PIC16F877A"));
  QCOMPARE(rig.window->ProgramMode(), QString("Fast"));
  QCOMPARE(rig.window->EraseMode(), QString("Bulk"));
  QCOMPARE(rig.window->RecentFiles().Items().front(), rig.dialogs.file.toStdString());
  QVERIFY(rig.Button("download")->isEnabled());
  QVERIFY(!rig.window->Busy());
}

void MainWindowTest::downloadThatFailsVerificationOpensTheReport() {
  // Bit 0 of this chip's configuration word cannot be programmed: it reads back 1.
  std::optional<tethra::sim::TChipDefinition> chip = tethra::sim::FindChip("PIC16F877A", kDatabase);
  QVERIFY(chip.has_value());
  // The mask 0x3FFE leaves out bit 0. The program's configuration 0x3F32 has bit 0 clear, so it
  // reads back as 0x3F33 and verification fails.
  chip->configImplemented = {0x3FFE};
  TWindowRig rig({.model = "Rook40", .chip = chip});
  QVERIFY(rig.Connect());
  TTargetState::Instance().SetShowCompleteMessage(true);
  QTemporaryDir folder;
  // With a serial number: the number burnt on the failing chip is recorded with the outcome.
  tethra::test::WriteTextFile(folder.filePath("serials.txt").toStdString(), "1000\n");
  // The directive burns the ID into 0x1FF0 and 0x1FF1 as binary, takes the number from serials.txt
  // and appends the outcome to burn.log.
  const QString file = ProgramWithDirective(
      folder.path(), ";BURNTIME 0x1FF0,0x1FF1 BINARY NEXTFILE=serials.txt LOG=burn.log");

  // Download returns false when verification fails.
  QVERIFY(!rig.window->Download(file));

  // The failing number is recorded with its outcome in serials.txt.unfinished, and the log's last
  // line ends with the same ID and "verify failed".
  QVERIFY(FileText(folder.filePath("serials.txt.unfinished"))
              .find("ID value: 1000\tverification failed") != std::string::npos);
  QVERIFY(QString::fromStdString(FileText(folder.filePath("burn.log")))
              .endsWith("\tID value: 1000\tverify failed\n"));
  QVERIFY(!rig.dialogs.Showed("box", "Download completed. 100% success."));
  // The report is the first "verification" entry, and it must carry text.
  const auto report = std::find_if(rig.dialogs.shown.begin(), rig.dialogs.shown.end(),
                                   [](const TShown& s) { return s.kind == "verification"; });
  QVERIFY2(report != rig.dialogs.shown.end(), qPrintable(rig.dialogs.Describe()));
  QVERIFY(!report->text.isEmpty());
  QVERIFY(rig.Button("download")->isEnabled());
}

// Each click toggles the run state. While running, the button reads Stop and the unit does not
// hold the target in reset. After stopping, the reset is held again and the button stays usable.
void MainWindowTest::runAndStopFollowTheTarget() {
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  QPushButton* run = rig.Button("run");
  QCOMPARE(run->text(), QString("Run Program"));

  run->click();
  QVERIFY2(TTargetState::Instance().Running(), qPrintable(rig.dialogs.Describe()));
  QCOMPARE(run->text(), QString("Stop Program"));
  QVERIFY(!rig.unit.State().targetHeldInReset);

  run->click();
  QVERIFY(!TTargetState::Instance().Running());
  QCOMPARE(run->text(), QString("Run Program"));
  QVERIFY(rig.unit.State().targetHeldInReset);
  QVERIFY(run->isEnabled());
}

void MainWindowTest::theThreeTestsReportTheirResult_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("passed");  // the message; empty: any report text
  QTest::addColumn<QString>("note");    // the status panel while the test runs; empty: unchanged
  QTest::newRow("Test Target") << "testTarget"
                               << "Target test passed"
                               << "";
  QTest::newRow("Test ICD") << "testIcd"
                            << "ICD test passed"
                            << "";
  QTest::newRow("Check COMM") << "checkComm"
                              << ""
                              << "Checking communication...";
}

void MainWindowTest::theThreeTestsReportTheirResult() {
  QFETCH(QString, button);
  QFETCH(QString, passed);
  QFETCH(QString, note);
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  // The program's version in the caption.
  QCOMPARE(rig.window->windowTitle(),
           "ICD Control Program   V" + QString(PROBECTL_VERSION).section('.', 0, 1));
  const QString statusBefore = rig.window->Status();
  Qt::CursorShape cursorWhileShown = Qt::ArrowCursor;
  QString statusWhileShown;
  // Samples the cursor and status while the result message is up, that is, before the operation
  // has finished.
  rig.dialogs.whenShown = [&] {
    cursorWhileShown = rig.window->cursor().shape();
    statusWhileShown = rig.window->Status();
  };

  // toLatin1 gives the const char* that Button's findChild lookup takes.
  rig.Button(button.toLatin1().constData())->click();

  // Exactly one entry means the test raised no box besides its result message.
  QCOMPARE(rig.dialogs.shown.size(), size_t(1));
  const TShown& shown = rig.dialogs.shown.front();
  QVERIFY2(shown.kind == "plain", qPrintable(rig.dialogs.Describe()));
  if (!passed.isEmpty())
    QCOMPARE(shown.text, passed);
  else
    QVERIFY(!shown.text.isEmpty());
  QVERIFY(rig.Button(button.toLatin1().constData())->isEnabled());
  // The window looked busy while the library worked, and no longer does.
  QCOMPARE(cursorWhileShown, Qt::BusyCursor);
  QCOMPARE(rig.window->cursor().shape(), Qt::ArrowCursor);
  if (!note.isEmpty()) {
    QCOMPARE(statusWhileShown, note);
    QCOMPARE(rig.window->Status(), statusBefore);
  }
  // Each leaves the unit usable (Check COMM ends the library's session; the window establishes
  // it again): the ICD test passes afterwards.
  rig.dialogs.shown.clear();
  rig.Button("testIcd")->click();
  QVERIFY2(rig.dialogs.Showed("plain", "ICD test passed"), qPrintable(rig.dialogs.Describe()));
  QCOMPARE(rig.window->COMM(), QString("COM1 - 115200"));
}

// With no chip in the unit, Test Target raises a yes/no box. The script is empty, so it is
// answered Yes, and that answer opens the diagnostics recorded next.
void MainWindowTest::undetectedTargetOffersTheDiagnostics() {
  TWindowRig rig(UnitWith(""));
  QVERIFY(rig.Connect());

  rig.Button("testTarget")->click();

  QVERIFY2(rig.dialogs.Showed("box",
                              "Target could not be detected. Would you like to run the "
                              "hardware diagnostics"),
           qPrintable(rig.dialogs.Describe()));
  QVERIFY(rig.dialogs.Showed("diagnostics", ""));
  QCOMPARE(rig.window->Status(), QString("Not Detected"));
}

// The power cycle drops the link. Clicking configurePort connects again, which makes two
// connections counting the one from Connect. The unit's type, COMM text and ICD test all come
// back.
void MainWindowTest::reconnectAfterPowerCycleRestoresTheWindow() {
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  QCOMPARE(rig.window->COMM(), QString("COM1 - 115200"));

  rig.unit.PowerCycle();
  rig.Button("configurePort")->click();

  QCOMPARE(rig.connection->connects, 2);
  QVERIFY(rig.window->Connected());
  QVERIFY(rig.window->ICDType().startsWith("VYX"));
  QCOMPARE(rig.window->COMM(), QString("COM1 - 115200"));
  rig.dialogs.shown.clear();
  rig.Button("testIcd")->click();
  QVERIFY2(rig.dialogs.Showed("plain", "ICD test passed"), qPrintable(rig.dialogs.Describe()));
}

// In the first row, 1000 is 0x03E8. Its low byte 0xE8 goes to 0x1FF0 and its high byte 0x03 to
// 0x1FF1, each wrapped as 0x34xx, and the counter file moves to 1001. In the second row, "AB"
// fills three EEPROM bytes as '0', 'A', 'B', and the list loses its first line. In the last row, 9
// becomes one word, 0x3409.
void MainWindowTest::downloadBurnsTheSerialNumberFromEachSource_data() {
  QTest::addColumn<QString>("directive");
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("sourceAfter");
  QTest::addColumn<int>("memory");
  QTest::addColumn<int>("index");
  QTest::addColumn<QList<uint32_t>>("cells");
  // The memory is carried as an int column and cast back to TMemory when the cells are read.
  const int program = static_cast<int>(tethra::sim::TMemory::kProgram);
  const int eeprom = static_cast<int>(tethra::sim::TMemory::kEeprom);
  // PIC16 program memory takes RETLW words, the EEPROM plain bytes.
  QTest::newRow("counter into program memory")
      << ";BURNTIME 0x1FF0,0x1FF1 BINARY NEXTFILE=serials.txt LOG=burn.log"
      << "1000\n"
      << "1001\n"
      << program << 0x1FF0 << QList<uint32_t>{0x34E8, 0x3403};
  QTest::newRow("list into EEPROM")
      << ";BURNTIME 0x10,0x12 STRING EEPROM LISTFILE=serials.txt LOG=burn.log"
      << "AB\nCD\n"
      << "CD\n"
      << eeprom << 0x10 << QList<uint32_t>{'0', 'A', 'B'};
  QTest::newRow("value in the file into program memory")
      << ";BURNTIME 0x1FF0,0x1FF0 BINARY NEXT=\"9\" LOG=burn.log"
      << ""
      << "" << program << 0x1FF0 << QList<uint32_t>{0x3409};
}

// cells.size() cells are read from the row's memory, starting at `index`, and compared to the
// expected words.
void MainWindowTest::downloadBurnsTheSerialNumberFromEachSource() {
  QFETCH(QString, directive);
  QFETCH(QString, source);
  QFETCH(QString, sourceAfter);
  QFETCH(int, memory);
  QFETCH(int, index);
  QFETCH(QList<uint32_t>, cells);
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  QTemporaryDir folder;
  tethra::test::WriteTextFile(folder.filePath("serials.txt").toStdString(), source.toStdString());
  const QString file = ProgramWithDirective(folder.path(), directive.toStdString());
  QVERIFY2(rig.window->Download(file), qPrintable(rig.dialogs.Describe()));
  const std::vector<uint32_t> read = rig.unit.ReadCells(static_cast<tethra::sim::TMemory>(memory),
                                                        static_cast<size_t>(index), cells.size());
  QCOMPARE(QList<uint32_t>(read.begin(), read.end()), cells);
  // With no source file, the next value lives in the hex file itself, whose directive must now
  // read NEXT="10".
  if (!source.isEmpty())
    QCOMPARE(QString::fromStdString(FileText(folder.filePath("serials.txt"))), sourceAfter);
  else
    QVERIFY(FileText(file).find("NEXT=\"10\" LOG") != std::string::npos);
  // The log's last line must end with the file path, the ID that was burnt (the source's first
  // line, or 9) and "verified".
  const QString log = QString::fromStdString(FileText(folder.filePath("burn.log")));
  QVERIFY2(
      log.endsWith("\t" + file + "\tID value: " +
                   (source.isEmpty() ? QString("9") : source.section('\n', 0, 0)) + "\tverified\n"),
      qPrintable(log));
}

// The counter's 7 is offered as the proposed value. 70000 exceeds the 65535 that two bytes hold,
// so a box refuses it. Then 300, which is 0x012C, is burnt as 0x342C and 0x3401, and the counter
// becomes 301.
void MainWindowTest::serialPromptIsAnsweredOrCancelled() {
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  TScriptedPrompt prompt;
  rig.window->DirectiveReader().SetPrompt(prompt);
  QTemporaryDir folder;
  const QString counter = folder.filePath("serials.txt");
  tethra::test::WriteTextFile(counter.toStdString(), "7\n");
  const QString file = ProgramWithDirective(
      folder.path(), ";BURNTIME 0x1FF0,0x1FF1 BINARY NEXTFILE=serials.txt PROMPT=\"Scan it\"");
  // Too big for two bytes: refused, then a fitting number is burnt and the counter follows it.
  prompt.answers = {"70000", "300"};
  QVERIFY2(rig.window->Download(file), qPrintable(rig.dialogs.Describe()));
  QCOMPARE(prompt.asked.front(), std::string("Scan it|7|numeric"));
  QVERIFY(rig.dialogs.Showed("box", "The ID code is too big for the memory location"));
  QCOMPARE(rig.unit.ReadCells(tethra::sim::TMemory::kProgram, 0x1FF0, 2),
           (std::vector<uint32_t>{0x342C, 0x3401}));
  QCOMPARE(FileText(counter), std::string("301\n"));
  // Cancelled: no download, the counter as it was.
  QVERIFY(!rig.window->Download(file));
  QCOMPARE(prompt.asked.back(), std::string("Scan it|301|numeric"));
  QCOMPARE(FileText(counter), std::string("301\n"));
}

// A numeric prompt refuses "12a" with an "Invalid number" box and stays open. After "1200" it is
// accepted. A text prompt takes "AB-1" without any box, so exactly one box is shown in total.
void MainWindowTest::burnCodePromptTakesOnlyADecimalNumber() {
  TScriptedDialogs dialogs;
  probectl::Tburncode prompt(dialogs);
  prompt.Prepare("Serial?", "12a", true);
  QCOMPARE(prompt.windowTitle(), QString("Download to Taget Prompt"));
  QVERIFY(!(prompt.windowFlags() & Qt::WindowCloseButtonHint));
  // Only "Ok": neither Escape nor a close request ends the prompt.
  QCOMPARE(prompt.findChildren<QPushButton*>().size(), qsizetype(1));
  prompt.show();
  // Escape and close() both leave the prompt visible; only Ok can end it.
  QTest::keyClick(&prompt, Qt::Key_Escape);
  QVERIFY(prompt.isVisible());
  prompt.close();
  QVERIFY(prompt.isVisible());
  prompt.OkButton()->click();
  QVERIFY(dialogs.Showed("box", "Please enter a decimal number"));
  QCOMPARE(dialogs.shown.back().caption, QString("Invalid number"));
  QVERIFY(prompt.result() != QDialog::Accepted);
  prompt.Edit()->setText("1200");
  prompt.OkButton()->click();
  QCOMPARE(prompt.result(), int(QDialog::Accepted));
  prompt.Prepare("Label?", "AB-1", false);
  prompt.OkButton()->click();
  QCOMPARE(prompt.Value(), QString("AB-1"));
  QCOMPARE(dialogs.shown.size(), size_t(1));
}

void MainWindowTest::fileDirectivesHoldForThatDownloadOnly() {
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  TTargetState& state = TTargetState::Instance();
  // The user's settings on the singleton are Fast, with the completion message off. The file's
  // block must override both for its own download only.
  state.SetProgramMode(probectl::TProgramMode::kFast);
  state.SetShowCompleteMessage(false);
  QTemporaryDir folder;
  const QString program = AssembleProgram(folder.path());
  QVERIFY(!program.isEmpty());
  // The same program with a settings block: program mode Normal, and the completion message on.
  QFile plain(program);
  QVERIFY(plain.open(QIODevice::ReadOnly));
  const QByteArray records = plain.readAll();
  plain.close();
  rig.dialogs.file = folder.filePath("directives.hex");
  QFile withDirectives(rig.dialogs.file);
  QVERIFY(withDirectives.open(QIODevice::WriteOnly));
  // The ";$" line opens the settings block, and each setting is a ";" line placed ahead of the hex
  // records.
  withDirectives.write(";$\n;PROGRAMMODE=NORMAL\n;SHOWCOMPLETEMESSAGE=TRUE\n" + records);
  withDirectives.close();

  // Each progress report samples the program-mode panel, so the first sample shows the mode in
  // force during the download.
  std::vector<QString> programDuring;
  QObject::connect(&rig.window->Progress(), &probectl::Tprogressview::Reported,
                   [&](int) { programDuring.push_back(rig.window->ProgramMode()); });
  rig.Button("download")->click();

  // The file's settings held for its download ...
  QVERIFY2(rig.dialogs.Showed("box", "Download completed. 100% success."),
           qPrintable(rig.dialogs.Describe()));
  QVERIFY(!programDuring.empty());
  QCOMPARE(programDuring.front(), QString("Normal"));
  QCOMPARE(rig.ProgramWord(0x10), 0x0123u);
  // ... and no longer: the user's settings are back, and so saved.
  QCOMPARE(state.ProgramMode(), probectl::TProgramMode::kFast);
  QCOMPARE(rig.window->ProgramMode(), QString("Fast"));
  QVERIFY(!state.ShowCompleteMessage());

  // The next download of a file without directives runs with the user's settings: it says
  // nothing in a box, the status bar tells that it went well.
  rig.dialogs.shown.clear();
  rig.dialogs.file = program;
  rig.Button("download")->click();
  QVERIFY2(rig.dialogs.shown.empty(), qPrintable(rig.dialogs.Describe()));
  QCOMPARE(rig.window->Status(), QString("PIC16F877A - download completed"));
  QCOMPARE(state.ProgramMode(), probectl::TProgramMode::kFast);
}

// After the unit is unplugged, Test Target produces one error. The status reads "No ICD", the type
// and COMM panels are cleared, and configurePort stays enabled so the user can reconnect.
void MainWindowTest::lostUnitIsToldAndTheStatusCleared() {
  TWindowRig rig(UnitWith("PIC16F877A"));
  QVERIFY(rig.Connect());
  QVERIFY(!rig.window->ICDType().isEmpty());
  rig.unit.Unplug();

  rig.Button("testTarget")->click();

  // Not the link's own words alone, nor a quiet "Not Detected": what happened and what to check.
  QVERIFY2(rig.dialogs.shown.size() == 1, qPrintable(rig.dialogs.Describe()));
  const TShown& shown = rig.dialogs.shown.front();
  QCOMPARE(shown.kind, QString("error"));
  QVERIFY2(shown.text.startsWith("The ICD stopped answering. Check that it is powered"),
           qPrintable(shown.text));
  QCOMPARE(rig.window->Status(), QString("No ICD"));
  QVERIFY(rig.window->ICDType().isEmpty());
  QVERIFY(rig.window->COMM().isEmpty());
  // The way back stays open.
  QVERIFY(rig.Button("configurePort")->isEnabled());
}

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
