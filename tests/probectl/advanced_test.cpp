// The advanced window driven like a user drives it, against a simulated unit through the built
// serial library: every operation, the modes and settings, the frames that drive the
// programming pins (the simulator reports the pins), and the pin workers on their thread.
#include <QFile>
#include <QtTest>
#include <deque>
#include <memory>

#include "common/inifile.h"
#include "control/probectl/advancedctrl.h"
#include "control/probectl/configfuses.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/pinworker.h"
#include "control/probectl/probesettings.h"
#include "tests/interface/hostrig.h"
#include "tests/probectl/unitrig.h"

namespace {

using probectl::kAnswerNo;
using probectl::kAnswerOk;
using probectl::kAnswerYes;
using probectl::kStyleYesNo;
using probectl::TAdvancedCtrl;
using probectl::TDriverCall;
using probectl::TEraseMode;
using probectl::TFrameKind;
using probectl::TProgramMode;
using probectl::TTargetState;
using tethra::sim::TMclrLevel;

const std::string kDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat";

struct TShown {
  QString kind;  // "box", "error", "verification", "configuration", "diagnostics"
  QString caption;
  QString text;
};

class TScriptedDialogs : public probectl::IAdvancedDialogs {
 public:
  int MessageBox(const QString& text, const QString& caption, int style) override {
    shown.push_back({"box", caption, text});
    if (style != kStyleYesNo)
      return kAnswerOk;
    if (answers.empty())
      return kAnswerYes;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ErrorDialog(const QString& text) override { shown.push_back({"error", "ICD Error", text}); }
  bool ErrorFileMode() const override { return false; }
  QString SaveHexFile() override { return file; }
  QString OpenDownloadFile() override { return file; }
  QString OpenVerifyFile() override { return file; }
  void ShowVerification(const QString& report) override {
    shown.push_back({"verification", "", report});
  }
  void ShowConfiguration(const QString& raw, const QString& fuses, bool dsPic) override {
    shown.push_back(
        {"configuration", "",
         probectl::RawConfigurationText(raw, dsPic) + "|" + probectl::FuseLines(fuses)});
  }
  void OpenDiagnostics() override { shown.push_back({"diagnostics", "", ""}); }

  bool Showed(const QString& kind, const QString& prefix) const {
    return std::any_of(shown.begin(), shown.end(), [&](const TShown& s) {
      return s.kind == kind && s.text.startsWith(prefix);
    });
  }
  size_t Count(const QString& kind) const {
    return size_t(
        std::count_if(shown.begin(), shown.end(), [&](const TShown& s) { return s.kind == kind; }));
  }
  QString Describe() const {
    QStringList lines;
    for (const TShown& s : shown)
      lines << s.kind + " [" + s.caption + "] " + s.text;
    return lines.join("\n");
  }

  QString file;
  std::deque<int> answers;
  std::vector<TShown> shown;
};

// A unit with a chip on COM1, the serial library connected to it and the advanced window.
struct TAdvancedRig : probectltest::TUnitRig {
  explicit TAdvancedRig(const std::string& chip)
      : TUnitRig({.model = "Rook40", .chipName = chip, .chipDatabase = kDatabase}) {
    connected = Establish();
    TTargetState::Instance().SetBurnMode(7);
    window = std::make_unique<TAdvancedCtrl>(driver, *settings);
    window->SetDialogs(dialogs);
  }
  ~TAdvancedRig() { window.reset(); }

  template <typename Widget = QAbstractButton>
  Widget* Find(const char* name) const {
    Widget* found = window->findChild<Widget*>(name);
    if (found == nullptr)
      qFatal("no control %s", name);
    return found;
  }
  void Click(const char* name) const { Find(name)->click(); }
  QString LastMessage() const { return TTargetState::Instance().LastMessage(); }
  void SetProgramWord(size_t index, uint32_t value) {
    unit.WriteCells(tethra::sim::TMemory::kProgram, index, {value});
  }
  // Shows the window (which detects the chip) and forgets what that showed.
  void Open() {
    window->show();
    dialogs.shown.clear();
  }

  bool connected = false;
  TScriptedDialogs dialogs;
  std::unique_ptr<TAdvancedCtrl> window;
};

}  // namespace

class AdvancedTest : public QObject {
  Q_OBJECT

 private slots:
  void openingDetectsAssignForcesAndHidingClears();
  void readOperationsReportTheirResult_data();
  void readOperationsReportTheirResult();
  void writeOneWord_data();
  void writeOneWord();
  void modesBurnBoxesRunAndHalt_data();
  void modesBurnBoxesRunAndHalt();
  void mcp250xxDisablesTheModeGroups();
  void eraseAndBlankChecks_data();
  void eraseAndBlankChecks();
  void verifyAgainstFileAndDownload();
  void calibrateWithoutProgramFails();
  void framesOpenReplaceCloseAndRestoreTheWidth();
  void familyFrameDrivesMclr();
  void singleShotReadsTheFamilyId_data();
  void singleShotReadsTheFamilyId();
  void squareWaveTogglesVppUntilStopped();
  void continuousReadCountsAgainstTheUnit();
  void continuousReadTakesTheMostFrequentValidId();
  void referenceDeviceId_data();
  void referenceDeviceId();
  void settingsLoadAndSave();
  void configurationTexts_data();
  void configurationTexts();
  void hexFields_data();
  void hexFields();
};

void AdvancedTest::openingDetectsAssignForcesAndHidingClears() {
  TAdvancedRig rig("PIC16F877A");
  QVERIFY(rig.loaded && rig.connected);
  rig.window->show();
  QCOMPARE(rig.window->LastChip(), std::string("PIC16F877A"));
  QCOMPARE(rig.window->ResultText(), QString("PIC16F877A detected."));
  QCOMPARE(rig.window->DeviceField()->currentText(), QString("PIC16F877A"));
  QVERIFY(rig.window->DeviceField()->count() > 10);

  // A name in any case is taken in the database's spelling.
  rig.window->DeviceField()->setCurrentText("pic16f876a");
  rig.Click("assign");
  QCOMPARE(rig.window->LastChip(), std::string("PIC16F876A"));
  QCOMPARE(rig.window->DeviceField()->palette().color(QPalette::Text), QColor(Qt::red));
  QCOMPARE(rig.LastMessage(),
           QString("The ICD software will now behave as if it detects the PIC16F876A. It will not "
                   "try to redetect the chip until the redetect button is pressed."));

  // A name the database does not know changes nothing.
  rig.window->DeviceField()->setCurrentText("PIC99X1");
  rig.Click("assign");
  QVERIFY2(rig.dialogs.Showed("box", "Please enter a valid device"),
           qPrintable(rig.dialogs.Describe()));
  QCOMPARE(rig.window->DeviceField()->currentText(), QString("PIC16F876A"));
  QCOMPARE(rig.window->LastChip(), std::string("PIC16F876A"));

  rig.window->hide();
  QCOMPARE(rig.LastMessage(), QString());
  TethraShortText name{};
  TDriverCall call;
  QVERIFY(call(rig.driver.Exports().DBG_TEST_TARGET, static_cast<uint8_t*>(name), int32_t(255)));
  QCOMPARE(tethra::host::FromShortText(name), std::string("PIC16F877A"));
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
}

void AdvancedTest::readOperationsReportTheirResult_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("lastMessage");  // its start
  QTest::addColumn<QString>("shownKind");
  QTest::addColumn<QString>("shown");  // its start
  QTest::newRow("To Hexfile") << "toHexfile"
                              << "Target device memory was saved at: "
                              << ""
                              << "";
  QTest::newRow("Device ID") << "deviceId"
                             << "Pic16 Device ID: 0E2"
                             << "box"
                             << "Pic16 Device ID: 0E2";
  QTest::newRow("Configuration") << "configuration"
                                 << "Configuration fuses read"
                                 << "configuration"
                                 << "3F32 |";
  QTest::newRow("Checksum") << "checksum"
                            << "Checksum = "
                            << "box"
                            << "Checksum = ";
}

void AdvancedTest::readOperationsReportTheirResult() {
  QFETCH(QString, button);
  QFETCH(QString, lastMessage);
  QFETCH(QString, shownKind);
  QFETCH(QString, shown);
  TAdvancedRig rig("PIC16F877A");
  rig.SetProgramWord(0x10, 0x0123);
  rig.unit.WriteCells(tethra::sim::TMemory::kConfig, 0, {0x3F32});
  QTemporaryDir folder;
  rig.dialogs.file = folder.filePath("device.hex");
  rig.Open();

  rig.Click(button.toLatin1().constData());

  QVERIFY2(rig.LastMessage().startsWith(lastMessage), qPrintable(rig.LastMessage()));
  // The result box shows each line break as its own line.
  QCOMPARE(rig.window->ResultText(), QString(rig.LastMessage()).replace('\r', '\n'));
  if (!shownKind.isEmpty())
    QVERIFY2(rig.dialogs.Showed(shownKind, shown), qPrintable(rig.dialogs.Describe()));
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
  QVERIFY(!rig.window->Busy());
  QVERIFY(rig.Find(button.toLatin1().constData())->isEnabled());
  if (button == "toHexfile") {
    QFile hex(rig.dialogs.file);
    QVERIFY(hex.open(QIODevice::ReadOnly));
    // Word 0x10 at byte address 0x20, low byte first, at the start of its record.
    const QString records = QString::fromLatin1(hex.readAll());
    const qsizetype at = records.indexOf("002000");
    QVERIFY2(at == 3 + records.lastIndexOf(':', at) && records.mid(at + 6, 4) == "2301",
             qPrintable(records.left(400)));
  }
  if (button == "deviceId")
    QVERIFY(rig.LastMessage().contains("\n\rPic18 Device ID: ") &&
            rig.LastMessage().contains("\n\rDSPIC Device ID: "));
}

void AdvancedTest::writeOneWord_data() {
  QTest::addColumn<bool>("fast");
  QTest::addColumn<int>("presetWord");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("value");
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("asked");
  QTest::addColumn<QString>("lastMessage");
  QTest::addColumn<int>("wordAfter");
  QTest::newRow("Normal mode writes and reads back")
      << false << 0x3FFF << " 10"
      << "abc " << kAnswerYes << false << "0ABC was written to address 0010" << 0x0ABC;
  QTest::newRow("Fast mode on an erased word asks nothing")
      << true << 0x3FFF << "10"
      << "123" << kAnswerYes << false << "0123 was written to address 0010" << 0x0123;
  QTest::newRow("Fast mode on a programmed word, answered No")
      << true << 0x1111 << "10"
      << "123" << kAnswerNo << true << "" << 0x1111;
  QTest::newRow("seven-digit address") << false << 0x3FFF << "1000000"
                                       << "1" << kAnswerYes << false << "" << 0x3FFF;
  QTest::newRow("not hexadecimal") << false << 0x3FFF << "10"
                                   << "12G" << kAnswerYes << false << "" << 0x3FFF;
}

void AdvancedTest::writeOneWord() {
  QFETCH(bool, fast);
  QFETCH(int, presetWord);
  QFETCH(QString, address);
  QFETCH(QString, value);
  QFETCH(int, answer);
  QFETCH(bool, asked);
  QFETCH(QString, lastMessage);
  QFETCH(int, wordAfter);
  TAdvancedRig rig("PIC16F877A");
  rig.SetProgramWord(0x10, uint32_t(presetWord));
  rig.Open();
  TTargetState::Instance().SetProgramMode(fast ? TProgramMode::kFast : TProgramMode::kNormal);
  rig.Click("oneWord");
  probectl::TWriteOne& writeOne = rig.window->WriteOneWindow();
  QVERIFY(writeOne.isVisible());
  rig.dialogs.answers = {answer};
  TTargetState::Instance().SetLastMessage("");

  writeOne.Address()->setText(address);
  writeOne.Value()->setText(value);
  writeOne.WriteButton()->click();

  QVERIFY2(rig.dialogs.Showed("box", "The address is already programmed") == asked,
           qPrintable(rig.dialogs.Describe()));
  const bool valid = address.trimmed().size() <= 6 && !value.contains('G');
  QCOMPARE(rig.dialogs.Showed("box", "Invalid hex conversion"), !valid);
  QCOMPARE(rig.LastMessage(), lastMessage);
  QCOMPARE(rig.ProgramWord(0x10), uint32_t(wordAfter));
  QVERIFY(writeOne.WriteButton()->isEnabled());
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
}

void AdvancedTest::modesBurnBoxesRunAndHalt_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("lastMessage");
  QTest::addColumn<int>("eraseMode");
  QTest::addColumn<int>("programMode");
  QTest::addColumn<int>("burnMode");
  QTest::addColumn<bool>("running");
  // The rig starts in Bulk erase, Normal programming, burn mode 7, halted.
  QTest::newRow("No Erase") << "noErase"
                            << "Erase mode is changed to no erase" << 2 << 1 << 7 << false;
  QTest::newRow("Fast") << "fast"
                        << "Programming mode changed to programming only" << 0 << 0 << 7 << false;
  QTest::newRow("Data EEPROM box") << "bdata"
                                   << "Burn mode changed " << 0 << 1 << 5 << false;
  QTest::newRow("Run") << "run"
                       << "The target has been released from reset" << 0 << 1 << 7 << true;
}

void AdvancedTest::modesBurnBoxesRunAndHalt() {
  QFETCH(QString, button);
  QFETCH(QString, lastMessage);
  QFETCH(int, eraseMode);
  QFETCH(int, programMode);
  QFETCH(int, burnMode);
  QFETCH(bool, running);
  TAdvancedRig rig("PIC16F877A");
  TTargetState::Instance().SetProgramMode(TProgramMode::kNormal);
  rig.Open();
  QVERIFY(rig.Find("normal")->isChecked() && rig.Find("bulkErase")->isChecked());
  QVERIFY(rig.Find("halt")->isChecked());
  QVERIFY(rig.Find("bdata")->isChecked());

  rig.Click(button.toLatin1().constData());

  QCOMPARE(rig.LastMessage(), lastMessage);
  TTargetState& state = TTargetState::Instance();
  QCOMPARE(int(state.EraseMode()), eraseMode);
  QCOMPARE(int(state.ProgramMode()), programMode);
  QCOMPARE(int(state.BurnMode()), burnMode);
  QCOMPARE(state.Running(), running);
  if (running)
    QVERIFY(!rig.unit.State().targetHeldInReset);
  QVERIFY(rig.Find(button.toLatin1().constData())->isChecked() == (button != "bdata"));
  if (running) {
    rig.Click("halt");
    QCOMPARE(rig.LastMessage(), QString("Target halted"));
    QVERIFY(rig.unit.State().targetHeldInReset);
  }
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
}

void AdvancedTest::mcp250xxDisablesTheModeGroups() {
  TAdvancedRig rig("PIC16F877A");
  rig.Open();
  QVERIFY(rig.Find("fast")->isEnabled() && rig.Find("frameButton0")->isEnabled());
  QVERIFY(!rig.Find("osc")->isEnabled());
  QVERIFY(rig.Find("calibrateIcd")->isEnabled());

  rig.window->DeviceField()->setCurrentText("MCP250XX");
  rig.Click("assign");

  QCOMPARE(rig.window->LastChip(), std::string("MCP250XX"));
  for (const char* name : {"fast", "noErase", "frameButton0", "run"})
    QVERIFY2(!rig.Find(name)->isEnabled(), name);
  for (const char* name : {"toHexfile", "assign", "bprogram", "calibrateIcd"})
    QVERIFY2(rig.Find(name)->isEnabled(), name);
}

void AdvancedTest::eraseAndBlankChecks_data() {
  QTest::addColumn<QString>("erase");  // empty: none
  QTest::addColumn<QString>("check");
  QTest::addColumn<QString>("eraseMessage");
  QTest::addColumn<QString>("checkMessage");
  QTest::addColumn<bool>("reported");
  // Program word 0x10 and EEPROM byte 0 are written before each row.
  QTest::newRow("chip erase, chip blank") << "chipErase"
                                          << "chipBlank"
                                          << "Chip erase complete"
                                          << "Verification 100% complete" << false;
  QTest::newRow("program erase, program blank") << "programErase"
                                                << "programBlank"
                                                << "Program Memory Erased"
                                                << "Verification 100% complete" << false;
  QTest::newRow("EEPROM erase, EEPROM blank") << "eepromErase"
                                              << "eepromBlank"
                                              << "Data EEPROM erased"
                                              << "Verification 100% complete" << false;
  QTest::newRow("EEPROM erase, program memory not blank")
      << "eepromErase"
      << "programBlank"
      << "Data EEPROM erased"
      << "There were verification errors" << true;
  QTest::newRow("program erase, EEPROM not blank") << "programErase"
                                                   << "eepromBlank"
                                                   << "Program Memory Erased"
                                                   << "There were verification errors" << true;
}

void AdvancedTest::eraseAndBlankChecks() {
  QFETCH(QString, erase);
  QFETCH(QString, check);
  QFETCH(QString, eraseMessage);
  QFETCH(QString, checkMessage);
  QFETCH(bool, reported);
  TAdvancedRig rig("PIC16F877A");
  rig.SetProgramWord(0x10, 0x0123);
  rig.unit.WriteCells(tethra::sim::TMemory::kEeprom, 0, {0x55});
  rig.Open();
  rig.window->ToggleFrame(TFrameKind::kEraseVerify);

  rig.Click(erase.toLatin1().constData());
  QCOMPARE(rig.LastMessage(), eraseMessage);
  rig.Click(check.toLatin1().constData());

  QVERIFY2(rig.LastMessage() == checkMessage, qPrintable(rig.dialogs.Describe()));
  QCOMPARE(rig.dialogs.Showed("verification", ""), reported);
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
  QVERIFY(rig.Find(check.toLatin1().constData())->isEnabled());
}

void AdvancedTest::verifyAgainstFileAndDownload() {
  TAdvancedRig rig("PIC16F877A");
  rig.SetProgramWord(0x10, 0x0123);
  QTemporaryDir folder;
  rig.dialogs.file = folder.filePath("device.hex");
  rig.Open();
  rig.Click("toHexfile");
  rig.window->ToggleFrame(TFrameKind::kEraseVerify);

  rig.Click("verifyFile");
  QCOMPARE(rig.LastMessage(), QString("Verification 100% complete"));
  QCOMPARE(rig.window->windowTitle(), QString("ICD Advanced"));

  rig.SetProgramWord(0x10, 0x0124);
  rig.Click("verifyFile");
  QCOMPARE(rig.LastMessage(), QString("There were verification errors"));
  QVERIFY2(rig.dialogs.Showed("verification", ""), qPrintable(rig.dialogs.Describe()));

  // "From Hex/Coff file" hands the file to the main window's download.
  QString downloaded;
  rig.window->download = [&](const QString& file) {
    downloaded = file;
    return true;
  };
  rig.Click("fromFile");
  QCOMPARE(downloaded, rig.dialogs.file);
  QCOMPARE(rig.LastMessage(), rig.dialogs.file + " was written to the target device");
}

void AdvancedTest::calibrateWithoutProgramFails() {
  TAdvancedRig rig("PIC16F877A");
  rig.Open();
  rig.Click("calibrateNonIcd");
  const QString expected = "Invalid file format. This format is not supported.";
  QVERIFY2(rig.dialogs.Showed("error", expected), qPrintable(rig.dialogs.Describe()));
  QCOMPARE(rig.LastMessage(), expected);
  QVERIFY(rig.Find("calibrateNonIcd")->isEnabled());
}

void AdvancedTest::framesOpenReplaceCloseAndRestoreTheWidth() {
  TAdvancedRig rig("PIC16F877A");
  rig.Open();
  const int width = rig.window->width();
  QAbstractButton* pic16 = rig.Find("frameButton0");
  QAbstractButton* pic18 = rig.Find("frameButton1");

  pic16->click();
  QVERIFY(rig.window->ShownFrame() != nullptr);
  QCOMPARE(rig.window->ShownFrame()->objectName(), QString("Pic16I"));
  const int widened = rig.window->width();
  QVERIFY2(widened > width, qPrintable(QString("%1 -> %2").arg(width).arg(widened)));
  QVERIFY(pic16->font().bold() && !pic18->font().bold());

  pic18->click();
  QCOMPARE(rig.window->ShownFrame()->objectName(), QString("Pic18I"));
  QCOMPARE(rig.window->width(), widened);
  QVERIFY(!pic16->font().bold() && pic18->font().bold());

  rig.Click("frameButton2");
  QCOMPARE(rig.Find("continuous")->text(), QString("Square Wave"));
  rig.Click("frameButton2");
  QVERIFY(rig.window->ShownFrame() == nullptr);
  QCOMPARE(rig.window->width(), width);
  QVERIFY(!pic18->font().bold());
}

void AdvancedTest::familyFrameDrivesMclr() {
  TAdvancedRig rig("PIC16F877A");
  rig.Open();
  rig.window->ToggleFrame(TFrameKind::kPic16);
  const struct {
    const char* button;
    const char* message;
    TMclrLevel level;
    bool running;
  } steps[] = {{"vpp", "There should now be Vpp on MCLR.", TMclrLevel::kVpp, false},
               {"vdd", "There should now be Vdd on MCLR.", TMclrLevel::kVdd, true},
               {"vss", "There should now be Vss on MCLR.", TMclrLevel::kVss, false},
               {"vdd", "There should now be Vdd on MCLR.", TMclrLevel::kVdd, true},
               {"vpp", "There should now be Vpp on MCLR.", TMclrLevel::kVpp, false}};
  for (const auto& step : steps) {
    rig.Click(step.button);
    QVERIFY2(rig.LastMessage() == step.message, qPrintable(rig.dialogs.Describe()));
    QVERIFY2(rig.unit.State().mclr == step.level, step.button);
    QCOMPARE(TTargetState::Instance().Running(), step.running);
    QVERIFY(rig.Find("run")->isChecked() == step.running);
  }
  rig.Click("readVdd");
  QVERIFY2(rig.LastMessage().startsWith("Target Vdd = "), qPrintable(rig.LastMessage()));
  QVERIFY(rig.dialogs.Showed("box", rig.LastMessage()));
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
}

void AdvancedTest::singleShotReadsTheFamilyId_data() {
  QTest::addColumn<QString>("chip");
  QTest::addColumn<int>("frame");
  QTest::addColumn<QString>("idStart");
  QTest::newRow("Pic16 frame, PIC16F877A") << "PIC16F877A" << int(TFrameKind::kPic16) << "0E2";
  QTest::newRow("Pic18 frame, PIC18F452") << "PIC18F452" << int(TFrameKind::kPic18) << "042";
}

void AdvancedTest::singleShotReadsTheFamilyId() {
  QFETCH(QString, chip);
  QFETCH(int, frame);
  QFETCH(QString, idStart);
  TAdvancedRig rig(chip.toStdString());
  rig.Open();
  rig.window->ToggleFrame(TFrameKind(frame));
  rig.Click("singleShot");
  QVERIFY2(rig.LastMessage().startsWith("Device ID: " + idStart), qPrintable(rig.LastMessage()));
  QCOMPARE(rig.LastMessage().size(), QString("Device ID: 0000").size());
  QVERIFY(rig.dialogs.Showed("box", rig.LastMessage()));
}

void AdvancedTest::squareWaveTogglesVppUntilStopped() {
  TAdvancedRig rig("PIC16F877A");
  rig.Open();
  rig.window->ToggleFrame(TFrameKind::kPic16);
  QAbstractButton* square = rig.Find("squareWave");

  square->click();
  QVERIFY(rig.window->Busy());
  QVERIFY(square->isEnabled());
  for (const char* name : {"vpp", "singleShot", "frameButton0", "toHexfile", "run"})
    QVERIFY2(!rig.Find(name)->isEnabled(), name);
  QTRY_COMPARE_WITH_TIMEOUT(rig.window->ResultText(),
                            QString("Now generating a 13v square wave on MCLR.\nClick on the "
                                    "same button again to stop"),
                            5000);
  // The window thread stays free: the unit's pin rises while the test waits here.
  QTRY_VERIFY_WITH_TIMEOUT(rig.unit.State().mclr == TMclrLevel::kVpp, 5000);
  rig.window->close();
  QVERIFY2(rig.window->isVisible(), "a busy window refuses to close");

  square->click();
  QTRY_COMPARE_WITH_TIMEOUT(rig.window->ResultText(), QString("Operation complete"), 5000);
  QVERIFY(rig.unit.State().mclr != TMclrLevel::kVpp);
  QVERIFY(!rig.window->Busy());
  QVERIFY(rig.Find("vpp")->isEnabled() && rig.Find("toHexfile")->isEnabled());
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
}

void AdvancedTest::continuousReadCountsAgainstTheUnit() {
  TAdvancedRig rig("PIC16F877A");
  rig.Open();
  rig.window->ToggleFrame(TFrameKind::kPic16);
  QAbstractButton* continuous = rig.Find("continuous");

  continuous->click();
  QVERIFY(!rig.Find("singleShot")->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(rig.window->ResultText().contains(" Correct count: 0 Incorrect"), 10000);
  QVERIFY2(rig.window->ResultText().startsWith("Now generating a signal on B6 and B7.\nClick on "
                                               "the same button again to stop\nDevice ID: 00000E2"),
           qPrintable(rig.window->ResultText()));
  continuous->click();

  const QString result = rig.window->ResultText();
  QVERIFY2(result.contains(" Incorrect count: 0 Percentage correct: 100.00"), qPrintable(result));
  QVERIFY(rig.Find("singleShot")->isEnabled());
  QCOMPARE(rig.dialogs.Count("error"), size_t(0));
}

void AdvancedTest::continuousReadTakesTheMostFrequentValidId() {
  // Two erased reads and one valid ID give the reference; then two of three reads match.
  const std::vector<QString> answers = {"PIC16=3FFF\r\n", "PIC16=0E21\r\n", "PIC16=3FFF\r\n",
                                        "PIC16=0E21\r\n", "PIC16=0E20\r\n", "PIC16=0E21\r\n"};
  probectl::TPinWorker worker;
  QStringList last;
  QObject::connect(&worker, &probectl::TPinWorker::Reported,
                   [&](const QStringList& lines) { last = lines; });
  size_t reads = 0;
  std::vector<uint8_t> selectors;
  worker.Start([&](probectl::TPinWorker& w) {
    probectl::RunContinuousRead(
        w,
        [&](uint8_t selector, QString& text, QString&) {
          selectors.push_back(selector);
          text = answers[reads++];
          if (reads == answers.size())
            w.RequestStop();
          return true;
        },
        4);
  });
  // The script asks for the stop after its last read.
  QTRY_VERIFY_WITH_TIMEOUT(!worker.Running(), 5000);
  worker.Stop();

  QCOMPARE(last.value(2), QString("Device ID: 00000E21 Correct count: 2 Incorrect count: 1 "
                                  "Percentage correct: 66.67"));
  QCOMPARE(selectors, std::vector<uint8_t>(answers.size(), 4));
}

void AdvancedTest::referenceDeviceId_data() {
  QTest::addColumn<std::vector<uint32_t>>("values");
  QTest::addColumn<uint32_t>("reference");
  QTest::newRow("erased twice, valid once")
      << std::vector<uint32_t>{0x3FFF, 0x0E21, 0x3FFF} << 0x0E21u;
  QTest::newRow("the most frequent") << std::vector<uint32_t>{0x0E20, 0x0E21, 0x0E21} << 0x0E21u;
  QTest::newRow("a tie: the first") << std::vector<uint32_t>{0x0E20, 0, 0x0E21} << 0x0E20u;
  QTest::newRow("none valid") << std::vector<uint32_t>{0, 0xFFFF, 0xFFFFFFFF} << 0u;
}

void AdvancedTest::referenceDeviceId() {
  QFETCH(std::vector<uint32_t>, values);
  QFETCH(uint32_t, reference);
  QCOMPARE(probectl::ReferenceDeviceId(values), reference);
}

void AdvancedTest::settingsLoadAndSave() {
  TAdvancedRig rig("PIC16F877A");
  QTemporaryDir folder;
  const std::string path = folder.filePath("quill.ini").toStdString();
  tethra::test::WriteTextFile(path,
                              "[ProgramSettings]\nProgramMode=pmProgramOnly\n"
                              "[EraseSettings]\nEraseMode=deSomethingElse\n"
                              "[ICD-SERIAL]\nCPU_FUSE_WARNING=true\nLOW_VOLTAGE_WARNING=False\n"
                              "Download Complete Message=TRUE\n"
                              "[ICD Settings]\nUpdate Index=2\n"
                              "[Burn Settings]\nBurn Mode=bconfig\n");
  TTargetState& state = TTargetState::Instance();
  state.SetBurnMode(0);
  {
    const tethra::TIniFile ini(path);
    state.LoadSettings(ini, "ICD-SERIAL");
  }
  QCOMPARE(state.ProgramMode(), TProgramMode::kFast);
  QCOMPARE(state.EraseMode(), TEraseMode::kNoErase);
  QVERIFY(state.ShowWarnings());
  QVERIFY(!state.LowVoltageWarning());
  QVERIFY(state.ShowCompleteMessage());
  QCOMPARE(int(state.FirmwareChoice()), 2);
  QCOMPARE(int(state.BurnMode()), 4);
  QVERIFY(rig.window->OptionsMenu()->actions().at(0)->isChecked());
  QVERIFY(!rig.window->OptionsMenu()->actions().at(1)->isChecked());
  QVERIFY(rig.Find("fast")->isChecked() && rig.Find("noErase")->isChecked());

  // The menu switches the shared settings.
  rig.window->OptionsMenu()->actions().at(1)->trigger();
  QVERIFY(state.LowVoltageWarning());
  state.SetBurnMode(7);
  state.SetEraseMode(TEraseMode::kWhenNeeded);
  QVERIFY(!rig.Find("bulkErase")->isChecked() && !rig.Find("noErase")->isChecked());
  {
    tethra::TIniFile ini(path);
    state.SaveSettings(ini, "ICD-SERIAL");
    ini.UpdateFile();
  }
  const tethra::TIniFile saved(path);
  QCOMPARE(saved.ReadString("ProgramSettings", "ProgramMode", ""), std::string("pmProgramOnly"));
  QCOMPARE(saved.ReadString("EraseSettings", "EraseMode", ""), std::string("deLimitedErase"));
  QCOMPARE(saved.ReadString("ICD-SERIAL", "CPU_FUSE_WARNING", ""), std::string("True"));
  QCOMPARE(saved.ReadString("ICD-SERIAL", "LOW_VOLTAGE_WARNING", ""), std::string("True"));
  QCOMPARE(saved.ReadString("ICD-SERIAL", "Download Complete Message", ""), std::string("True"));
  QCOMPARE(saved.ReadInteger("ICD Settings", "Update Index", 0), 2);
  QCOMPARE(saved.ReadString("Burn Settings", "Burn Mode", ""), std::string("bprogrambdatabconfig"));
}

void AdvancedTest::configurationTexts_data() {
  QTest::addColumn<QString>("raw");
  QTest::addColumn<bool>("dsPic");
  QTest::addColumn<QString>("shown");
  QTest::newRow("one word") << "32\t3F" << false << "3F32 ";
  QTest::newRow("two words") << "32\t3F\tFF\t3F" << false << "3F32 3FFF ";
  QTest::newRow("dsPIC drops every third byte") << "32\t3F\t00\tC7\t00\t00" << true << "3F32 00C7 ";
  QTest::newRow("an odd byte is left out") << "32\t3F\t10" << false << "3F32 ";
}

void AdvancedTest::configurationTexts() {
  QFETCH(QString, raw);
  QFETCH(bool, dsPic);
  QFETCH(QString, shown);
  QCOMPARE(probectl::RawConfigurationText(raw, dsPic), shown);
  QCOMPARE(probectl::FuseLines("WDT_OFF\tPWRTE_ON\tCP_OFF"), QString("WDT_OFF\nPWRTE_ON\nCP_OFF"));
}

void AdvancedTest::hexFields_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("value");  // -1: refused
  QTest::newRow("lower case, blanks") << " 3ff " << 0x3FF;
  QTest::newRow("six digits") << "FFFFFF" << 0xFFFFFF;
  QTest::newRow("seven digits") << "1000000" << -1;
  QTest::newRow("empty") << "" << -1;
  QTest::newRow("a prefix") << "0x10" << -1;
}

void AdvancedTest::hexFields() {
  QFETCH(QString, text);
  QFETCH(int, value);
  const auto parsed = probectl::ParseHexField(text);
  QCOMPARE(parsed.has_value(), value >= 0);
  if (parsed)
    QCOMPARE(int(*parsed), value);
}

QTEST_MAIN(AdvancedTest)
#include "advanced_test.moc"
