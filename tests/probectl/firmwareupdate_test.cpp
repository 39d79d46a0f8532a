// The firmware update window and the update flow against a simulated unit through the built
// serial library: the window's choices, a latest version written into the unit's ROM, an archive
// entry extracted for the library and removed afterwards, and files the unit must not get.
#include <QtTest>
#include <deque>
#include <memory>

#include "common/inifile.h"
#include "control/probectl/firmwarearchive.h"
#include "control/probectl/firmwaretexts.h"
#include "control/probectl/firmwareupdate.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/progressview.h"
#include "control/probectl/splitfwwnd.h"
#include "tests/interface/hostrig.h"
#include "tests/probectl/firmwarefixtures.h"
#include "tests/probectl/unitrig.h"

namespace {

using probectl::TFirmwareAnswer;
using probectl::Tfirmwareselectionwnd;
using probectl::TIcdState;
using probectl::TTargetState;
using probectl::test::FirmwareText;
using probectl::test::WriteArchive;

// Messages are recorded; questions are answered Yes.
class TRecordingDialogs : public probectl::IHostDialogs {
 public:
  int MessageBox(const QString& text, const QString& caption, int style) override {
    shown << caption + ": " + text;
    return style == probectl::kStyleYesNo ? yesNoAnswer : probectl::kAnswerOk;
  }
  void PlainMessage(const QString& text) override { shown << text; }
  void ErrorDialog(const QString& text) override { shown << "ICD Error: " + text; }
  bool ErrorFileMode() const override { return false; }
  bool VoltageWarning(const QString&, TTargetState&) override { return true; }
  QString ChooseDownloadFile(const QString&) override { return {}; }
  void ShowVerification(const QString& results) override { shown << "verification: " + results; }
  void OpenDiagnostics() override {}
  void ShowAdvanced() override {}
  void UpdateFirmware() override {}
  void ShowProductionTest() override {}
  void ConfigureAppearance() override {}

  QStringList shown;
  int yesNoAnswer = probectl::kAnswerYes;
};

// A unit on COM1 (by default a Rook40: revision 0xA3, taken as 0xA0), the main window connected
// to it, and the firmware update over a folder of the test's own.
struct TUpdateRig : probectltest::TWindowUnitRig {
  explicit TUpdateRig(const tethra::sim::TUnitOptions& options = {.model = "Rook40"})
      : TWindowUnitRig(options) {
    window->SetDialogs(dialogs);
    update =
        std::make_unique<probectl::TFirmwareUpdate>(*window, driver, *settings, dialogs, archives);
    update->SetFirmwareFolder(folder.path().toStdString());
  }
  ~TUpdateRig() {
    update.reset();
    CloseWindow();
  }
  std::string Path(const std::string& name) const {
    return folder.path().toStdString() + "/" + name;
  }
  // The sixteen firmware bytes at 0x800 of the ROM are those of the test's firmware files.
  bool RomUpdated() const {
    const std::vector<uint8_t> rom = unit.IcdRom();
    for (uint32_t i = 0; i < 16; ++i)
      if (rom.size() <= 0x800 + i || rom[0x800 + i] != ((i * 37 + 11) & 0xFF))
        return false;
    return true;
  }

  QTemporaryDir folder;
  TRecordingDialogs dialogs;
  probectl::TFWArchiveAccess archives;
  std::unique_ptr<probectl::TFirmwareUpdate> update;
};

// Firmware files the choice tests install or pick, by name.
std::string NamedFirmware(const std::string& name) {
  if (name == "p16.hex")
    return FirmwareText("3", "30", "A0", "1");
  if (name == "p18.hex")
    return FirmwareText("3", "31", "A0", "2");
  if (name == "wren.hex")
    return FirmwareText("3", "40", "40", "2");
  if (name == "mine.hex")
    return FirmwareText("3", "50", "A0", "2");
  if (name == "rook.hex")
    return FirmwareText("3", "50", "00", "1");
  // Files recognised by name (tethra*.hex, mpl876.hex) and a file of no maker (plain.hex).
  return FirmwareText("2", "10");
}

// Writes the named firmware file (a ".fw" name: an archive with one Rook40 entry) into folder.
bool WriteNamedFirmware(const QString& folder, const QString& name) {
  const std::string path = folder.toStdString() + "/" + name.toStdString();
  if (name.endsWith(".fw"))
    return WriteArchive(path, {{"ver.txt", "3.60"}, {"r40.hex", NamedFirmware("mine.hex")}});
  tethra::test::WriteTextFile(path, NamedFirmware(name.toStdString()));
  return true;
}

QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i)
    items << list->itemText(i);
  return items;
}

}  // namespace

class FirmwareUpdateTest : public QObject {
  Q_OBJECT

 private slots:
  void windowOffersTheLatestAndTheListAndKeepsOneChoice();
  void windowDescribesTheOtherFileAndRequiresIt();
  void latestVersionIsWrittenIntoTheUnit();
  void archiveEntryIsExtractedForTheLibraryAndRemoved();
  void fileForAnotherRevisionIsRefused_data();
  void fileForAnotherRevisionIsRefused();
  void firmwareChoiceDecidesBeforeTheWindow_data();
  void firmwareChoiceDecidesBeforeTheWindow();
  void microchipFirmwareTakesOnlyVendorFirmware_data();
  void microchipFirmwareTakesOnlyVendorFirmware();
  void splitFirmwareMessageIsDueForTheSplitModels();
  void splitFirmwareMessageMustBeReadOrSwitchedOff();
};

void FirmwareUpdateTest::windowOffersTheLatestAndTheListAndKeepsOneChoice() {
  TRecordingDialogs dialogs;
  probectl::TFirmwareFinder finder;
  finder.Add(probectl::DescribeFirmware("/a/p16.hex", FirmwareText("3", "30", "A0", "1")));
  finder.Add(probectl::DescribeFirmware("/a/p18.hex", FirmwareText("3", "31", "A0", "2")));
  finder.Add(probectl::DescribeFirmware("/a/old.hex", FirmwareText("3", "00", "A0", "2")));
  Tfirmwareselectionwnd window(dialogs);
  window.Fill(finder.Compatible(0xA0, 7), finder.LatestPerFamily(0xA0));
  window.SetChoices({.vendor = true, .microchip = false, .other = true});
  window.Prepare();
  QCOMPARE(window.windowTitle(), QString("Update Firmware"));
  auto* list = window.findChild<QComboBox*>("vendorList");
  QCOMPARE(Items(list), (QStringList{"VYX ROOK-40 for PIC16 targets v03.30",
                                     "VYX ROOK-40 for PIC18 targets v03.31",
                                     "VYX ROOK-40 for PIC18 targets v03.00"}));
  QVERIFY(!window.findChild<QRadioButton*>("microchip")->isEnabled());
  // The first latest version is chosen: the radios let go and the list rests.
  QCOMPARE(window.ChosenFile(), std::string("/a/p16.hex"));
  QVERIFY(!window.findChild<QRadioButton*>("vendor")->isChecked());
  QVERIFY(!list->isEnabled());
  window.setResult(QDialog::Accepted);
  QCOMPARE(window.Answer(), TFirmwareAnswer::kVendor);

  // Ticking the vendor radio clears the latest choice and takes the list's entry.
  window.findChild<QRadioButton*>("vendor")->click();
  QVERIFY(list->isEnabled());
  list->setCurrentIndex(2);
  QCOMPARE(window.ChosenFile(), std::string("/a/old.hex"));
  window.ChooseLatest(1);
  QCOMPARE(window.ChosenFile(), std::string("/a/p18.hex"));
  window.findChild<QRadioButton*>("other")->click();
  window.SetOtherFile("/a/mine.hex");
  QCOMPARE(window.Answer(), TFirmwareAnswer::kOther);
  QCOMPARE(window.ChosenFile(), std::string("/a/mine.hex"));
}

void FirmwareUpdateTest::windowDescribesTheOtherFileAndRequiresIt() {
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  tethra::test::WriteTextFile(dir + "/mine.hex", FirmwareText("3", "0x44", "60,63", "1"));
  QVERIFY(WriteArchive(dir + "/set.fw", {{"ver.txt", "3.50"}, {"a.hex", FirmwareText("3", "50")}}));
  QVERIFY(WriteArchive(dir + "/bare.fw", {{"a.hex", FirmwareText("3", "50")}}));
  TRecordingDialogs dialogs;
  Tfirmwareselectionwnd window(dialogs);
  window.Prepare();
  const struct {
    std::string file;
    QString description;
  } cases[] = {
      {dir + "/mine.hex", "Description: VYX WREN-40 for PIC16 targets v03.44"},
      {dir + "/set.fw", "Description: VYX Firmware 3.50"},
      {dir + "/bare.fw", "Description: VYX Firmware "},
      {dir + "/notes.txt", "Description: "},
  };
  for (const auto& c : cases) {
    window.SetOtherFile(QString::fromStdString(c.file));
    window.RefreshDescription();
    QCOMPARE(window.Description(), c.description);
  }
  window.findChild<QRadioButton*>("other")->click();
  window.SetOtherFile(folder.path() + "/missing.hex");
  window.findChild<QPushButton*>("ok")->click();
  QCOMPARE(dialogs.shown, QStringList{"ICD Error: Please select a valid firmware file."});
  QVERIFY(window.result() != QDialog::Accepted);
  window.SetOtherFile(folder.path() + "/mine.hex");
  window.findChild<QPushButton*>("ok")->click();
  QCOMPARE(window.result(), int(QDialog::Accepted));

  // The file field is kept in the ICD's section for the next update.
  tethra::TIniFile ini(dir + "/quill.ini");
  window.SaveSettings(ini, "ICD-USB");
  QCOMPARE(ini.ReadString("ICD-USB", "other firmware file", ""), dir + "/mine.hex");
  Tfirmwareselectionwnd next(dialogs);
  next.LoadSettings(ini, "ICD-USB");
  QCOMPARE(next.OtherFile(), folder.path() + "/mine.hex");
}

void FirmwareUpdateTest::latestVersionIsWrittenIntoTheUnit() {
  TUpdateRig rig;
  QVERIFY(rig.loaded);
  QVERIFY(rig.window->ApplyConnection(true));
  tethra::test::WriteTextFile(rig.Path("r40.hex"), FirmwareText("3", "30", "A0,A3", "2"));
  tethra::test::WriteTextFile(rig.Path("old.hex"), FirmwareText("3", "00", "A0", "2"));
  tethra::test::WriteTextFile(rig.Path("wren.hex"), FirmwareText("3", "40", "40", "2"));
  // The start-up check: the version follows "ICD " in the firmware text.
  QVERIFY(rig.update->NewerFirmwareInstalled("VYX ICD 3.21"));
  QVERIFY(!rig.update->NewerFirmwareInstalled("VYX ICD 3.30"));
  QStringList offered;
  rig.update->runWindow = [&](Tfirmwareselectionwnd& window) {
    offered = Items(window.findChild<QComboBox*>("vendorList"));
    return true;  // "Ok" on the preselection: the first latest version
  };
  const QString question = "ICD: Are you sure you want to update your firmware to: " +
                           QString::fromStdString(rig.Path("r40.hex")) + "?";
  // Declined at the last question: nothing is written and the status bar shows the connection
  // again, not the update's "Updating firmware" at 19200 baud.
  const QString status = rig.window->Status();
  const QString comm = rig.window->COMM();
  rig.dialogs.yesNoAnswer = probectl::kAnswerNo;
  QVERIFY(!rig.update->Interactive());
  QCOMPARE(rig.dialogs.shown, QStringList{question});
  QVERIFY(!rig.RomUpdated());
  QCOMPARE(rig.window->Status(), status);
  QCOMPARE(rig.window->COMM(), comm);

  rig.dialogs.shown.clear();
  rig.dialogs.yesNoAnswer = probectl::kAnswerYes;
  QVERIFY2(rig.update->Interactive(), qPrintable(rig.dialogs.shown.join("\n")));
  QCOMPARE(offered, (QStringList{"VYX ROOK-40 for PIC18 targets v03.00",
                                 "VYX ROOK-40 for PIC18 targets v03.30"}));
  // The update ends by saying so, with what the unit runs now.
  QCOMPARE(rig.dialogs.shown.size(), 2);
  QCOMPARE(rig.dialogs.shown.at(0), question);
  QVERIFY2(
      rig.dialogs.shown.at(1).startsWith("The ICD firmware was updated. The ICD now runs: VYX"),
      qPrintable(rig.dialogs.shown.at(1)));
  QVERIFY(rig.RomUpdated());
  QVERIFY2(rig.window->Connected(), "connected again after the update");
  QCOMPARE(rig.window->COMM(), comm);
}

void FirmwareUpdateTest::archiveEntryIsExtractedForTheLibraryAndRemoved() {
  TUpdateRig rig;
  QVERIFY(rig.loaded);
  QVERIFY(rig.window->ApplyConnection(true));
  QTemporaryDir elsewhere;
  const std::string archive = elsewhere.path().toStdString() + "/mine.fw";
  QVERIFY(WriteArchive(archive, {{"ver.txt", "3.60"},
                                 {"wren.hex", FirmwareText("3", "60", "40", "2")},
                                 {"rook40.HEX", FirmwareText("3", "60", "A0", "2")}}));
  QStringList entries;
  rig.update->runWindow = [&](Tfirmwareselectionwnd& window) {
    window.findChild<QRadioButton*>("other")->click();
    window.SetOtherFile(QString::fromStdString(archive));
    return true;
  };
  rig.update->runArchiveSelection = [&](probectl::Tarchivesel& selection) {
    entries = Items(selection.findChild<QComboBox*>("entries"));
    return true;
  };
  std::string extracted;
  QObject::connect(&rig.window->Progress(), &probectl::Tprogressview::Reported, [&](int) {
    if (rig.archives.ExtractedCount() == 1)
      extracted = rig.archives.TemporaryPath(archive + "|rook40.HEX");
  });
  QVERIFY2(rig.update->Interactive(), qPrintable(rig.dialogs.shown.join("\n")));
  QCOMPARE(entries, QStringList{"VYX ROOK-40 for PIC18 targets v03.60"});
  QCOMPARE(rig.dialogs.shown.size(), 2);
  QCOMPARE(rig.dialogs.shown.at(0), "ICD: Are you sure you want to update your firmware to: " +
                                        QString::fromStdString(archive) + "?");
  QVERIFY(rig.dialogs.shown.at(1).startsWith("The ICD firmware was updated."));
  QVERIFY(rig.RomUpdated());
  QVERIFY2(!extracted.empty(), "the library read an extracted file");
  QVERIFY(!QFile::exists(QString::fromStdString(extracted)));
  QCOMPARE(rig.archives.ExtractedCount(), size_t{0});
}

void FirmwareUpdateTest::fileForAnotherRevisionIsRefused_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("message");
  QTest::newRow("named for a plain rook")
      << "tethra.hex"
      << "ICD Error: The hex file chosen is wrong for the ICD revision, use: tethra40.hex";
  QTest::newRow("typed for a wren")
      << "wren.hex"
      << "ICD Error: The hex file chosen is wrong for the ICD revision.";
  QTest::newRow("mplab firmware") << "mpl876.hex"
                                  << "ICD Error: MPLAB firmware is not supported on this ICD.";
  QTest::newRow("damaged archive") << "bad.fw"
                                   << "ICD Error: The firmware archive is damaged: ";
}

void FirmwareUpdateTest::fileForAnotherRevisionIsRefused() {
  QFETCH(QString, file);
  QFETCH(QString, message);
  TUpdateRig rig;
  QVERIFY(rig.loaded);
  QVERIFY(rig.window->ApplyConnection(true));
  QTemporaryDir elsewhere;
  const std::string path = elsewhere.path().toStdString() + "/" + file.toStdString();
  tethra::test::WriteTextFile(
      path, file == "wren.hex" ? FirmwareText("3", "60", "40", "2") : FirmwareText("3", "60"));
  rig.update->runWindow = [&](Tfirmwareselectionwnd& window) {
    window.findChild<QRadioButton*>("other")->click();
    window.SetOtherFile(QString::fromStdString(path));
    return true;
  };
  QVERIFY(!rig.update->Interactive());
  QCOMPARE(rig.dialogs.shown.size(), 1);
  QVERIFY2(rig.dialogs.shown.front().startsWith(message), qPrintable(rig.dialogs.shown.front()));
  QVERIFY(!rig.RomUpdated());
  QCOMPARE(rig.archives.ExtractedCount(), size_t{0});
}

void FirmwareUpdateTest::firmwareChoiceDecidesBeforeTheWindow_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<int>("choice");
  QTest::addColumn<QStringList>("installed");
  QTest::addColumn<QString>("other");        // the file dialog's answer ("" Cancel)
  QTest::addColumn<bool>("pickEntry");       // the archive selection's answer
  QTest::addColumn<int>("windows");          // how often the update window ran
  QTest::addColumn<int>("selections");       // how often the archive selection ran
  QTest::addColumn<QString>("lastMessage");  // @ the installed folder, % the other file's folder
  const QString sure = "ICD: Are you sure you want to update your firmware to: ";
  QTest::newRow("VYX: the first latest version at once")
      << "Rook40" << 1 << QStringList{"p18.hex", "p16.hex"} << "" << false << 0 << 0
      << sure + "@/p16.hex?";
  QTest::newRow("VYX without compatible firmware: the window")
      << "Rook40" << 1 << QStringList{"wren.hex"} << "" << false << 1 << 0 << "";
  QTest::newRow("Microchip at once on a plain Rook")
      << "Rook" << 2 << QStringList{"mpl876.hex"} << "" << false << 0 << 0
      << "ICD Error: " + QString::fromLatin1(probectl::fwtexts::kMplabQuestion);
  QTest::newRow("Microchip above revision 0x20: the window")
      << "Rook40" << 2 << QStringList{"mpl876.hex", "p16.hex"} << "" << false << 1 << 0 << "";
  QTest::newRow("Microchip without its file: the window")
      << "Rook" << 2 << QStringList{} << "" << false << 1 << 0 << "";
  QTest::newRow("Other: Cancel ends")
      << "Rook40" << 3 << QStringList{"p16.hex"} << "" << false << 0 << 0 << "";
  QTest::newRow("Other: a HEX file is the answer")
      << "Rook40" << 3 << QStringList{"p16.hex"} << "mine.hex" << false << 0 << 0
      << sure + "%/mine.hex?";
  QTest::newRow("Other: an archive's entry through the archive selection")
      << "Rook40" << 3 << QStringList{} << "set.fw" << true << 0 << 1 << sure + "%/set.fw?";
  QTest::newRow("Other: no entry picked ends")
      << "Rook40" << 3 << QStringList{} << "set.fw" << false << 0 << 1 << "";
  QTest::newRow("User Select: the window")
      << "Rook40" << 0 << QStringList{"p16.hex", "p18.hex"} << "" << false << 1 << 0 << "";
}

void FirmwareUpdateTest::firmwareChoiceDecidesBeforeTheWindow() {
  QFETCH(QString, model);
  QFETCH(int, choice);
  QFETCH(QStringList, installed);
  QFETCH(QString, other);
  QFETCH(bool, pickEntry);
  TUpdateRig rig({.model = model.toStdString()});
  QVERIFY(rig.loaded);
  QVERIFY(rig.window->ApplyConnection(true));
  QCOMPARE(rig.window->Connection().icdState, TIcdState::kOwnFirmware);
  TTargetState::Instance().SetFirmwareChoice(uint8_t(choice));
  for (const QString& name : installed)
    QVERIFY(WriteNamedFirmware(rig.folder.path(), name));
  QTemporaryDir elsewhere;
  if (!other.isEmpty())
    QVERIFY(WriteNamedFirmware(elsewhere.path(), other));
  int windows = 0, selections = 0, fileDialogs = 0;
  rig.update->runWindow = [&](Tfirmwareselectionwnd&) {
    ++windows;
    return false;
  };
  rig.update->chooseOtherFile = [&] {
    ++fileDialogs;
    return other.isEmpty() ? QString() : elsewhere.filePath(other);
  };
  QStringList entries;
  rig.update->runArchiveSelection = [&](probectl::Tarchivesel& selection) {
    ++selections;
    entries = Items(selection.findChild<QComboBox*>("entries"));
    return pickEntry;
  };
  // The last question is answered No: the choice is seen, the unit keeps its firmware.
  rig.dialogs.yesNoAnswer = probectl::kAnswerNo;
  QVERIFY(!rig.update->Interactive());
  QTEST(windows, "windows");
  QTEST(selections, "selections");
  if (selections > 0)
    QCOMPARE(entries, QStringList{"VYX ROOK-40 for PIC18 targets v03.50"});
  QCOMPARE(fileDialogs, choice == probectl::kFirmwareChoiceOther ? 1 : 0);
  QFETCH(QString, lastMessage);
  lastMessage.replace("@", rig.folder.path()).replace("%", elsewhere.path());
  QCOMPARE(rig.dialogs.shown.isEmpty() ? QString() : rig.dialogs.shown.back(), lastMessage);
  QCOMPARE(rig.dialogs.shown.size(), lastMessage.isEmpty() ? 0 : 1);
  QVERIFY(!rig.RomUpdated());
  QCOMPARE(rig.archives.ExtractedCount(), size_t{0});
}

void FirmwareUpdateTest::microchipFirmwareTakesOnlyVendorFirmware_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("message");
  const QString refused = "ICD Error: " + QString::fromLatin1(probectl::fwtexts::kMicrochipRunning);
  QTest::newRow("the Microchip firmware itself") << "mpl876.hex" << refused;
  QTest::newRow("a file of no maker") << "plain.hex" << refused;
  // The revision cannot be read and counts as 0: only the plain Rook's file fits.
  QTest::newRow("vendor file for another revision")
      << "tethra20.hex"
      << "ICD Error: The hex file chosen is wrong for the ICD revision, use: tethra.hex";
  QTest::newRow("vendor file by name")
      << "tethra.hex"
      << "ICD: Are you sure you want to update your firmware to: %/tethra.hex?";
  QTest::newRow("vendor file listing revision 0")
      << "rook.hex"
      << "ICD: Are you sure you want to update your firmware to: %/rook.hex?";
}

void FirmwareUpdateTest::microchipFirmwareTakesOnlyVendorFirmware() {
  QFETCH(QString, file);
  QFETCH(QString, message);
  TUpdateRig rig({.model = "Rook", .kind = tethra::sim::TUnitKind::kMicrochipFirmware});
  QVERIFY(rig.loaded);
  QVERIFY(rig.window->ApplyConnection(true));
  QCOMPARE(rig.window->Connection().icdState, TIcdState::kMicrochip);
  QTemporaryDir elsewhere;
  QVERIFY(WriteNamedFirmware(elsewhere.path(), file));
  rig.update->runWindow = [&](Tfirmwareselectionwnd& window) {
    window.findChild<QRadioButton*>("other")->click();
    window.SetOtherFile(elsewhere.filePath(file));
    return true;
  };
  rig.dialogs.yesNoAnswer = probectl::kAnswerNo;
  QVERIFY(!rig.update->Interactive());
  message.replace("%", elsewhere.path());
  QCOMPARE(rig.dialogs.shown, QStringList{message});
}

void FirmwareUpdateTest::splitFirmwareMessageIsDueForTheSplitModels() {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/quill.ini";
  tethra::TIniFile on(path);
  const struct {
    std::optional<uint8_t> revision;
    bool due;
  } cases[] = {{0x05, true},  {0x23, true},  {0x42, true},
               {0x61, false}, {0xA3, false}, {std::nullopt, true}};
  for (const auto& c : cases)
    QCOMPARE(probectl::SplitFirmwareMessageDue(c.revision, on), c.due);
  tethra::test::WriteTextFile(path, "[Global Warnings]\nSplitFW=false\n");
  QVERIFY(!probectl::SplitFirmwareMessageDue(0x05, tethra::TIniFile(path)));
  tethra::test::WriteTextFile(path, "[Global Warnings]\nSplitFW=tRUE\n");
  QVERIFY(probectl::SplitFirmwareMessageDue(0x05, tethra::TIniFile(path)));
}

void FirmwareUpdateTest::splitFirmwareMessageMustBeReadOrSwitchedOff() {
  TRecordingDialogs dialogs;
  probectl::Tsplitfwwnd window(dialogs);
  QCOMPARE(window.windowTitle(), QString("Firmware Message"));
  QVERIFY(
      window.Text().startsWith("**Important Message for rook, rook20 and wren users***\n\n"
                               "The Rook, Rook20, Wren now have separate firmware\n"));
  QCOMPARE(window.Text().count("\n\n"), 4);
  window.show();
  QVERIFY(window.ReadingTimeRunning());
  window.findChild<QPushButton*>("continue")->click();
  QVERIFY2(window.isVisible(), "closing while the reading time runs is refused");
  QCOMPARE(dialogs.shown,
           QStringList{"ICD: This is an important message. Please read it entirely, or deselect "
                       "the option that shows this message on start up."});
  window.ShowOnStartUp()->setChecked(false);
  QVERIFY(!window.ReadingTimeRunning());
  window.findChild<QPushButton*>("continue")->click();
  QVERIFY(!window.isVisible());
  QTemporaryDir folder;
  tethra::TIniFile ini(folder.path().toStdString() + "/quill.ini");
  window.Save(ini);
  QCOMPARE(ini.ReadString("Global Warnings", "SplitFW", ""), std::string("False"));
}

QTEST_MAIN(FirmwareUpdateTest)
#include "firmwareupdate_test.moc"
