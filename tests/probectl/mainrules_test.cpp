// The main window's rules that depend only on values, and its recent-files list.
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <array>

#include "common/inifile.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/mainwindow.h"
#include "control/probectl/mrulist.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/statuspanels.h"

using probectl::TEraseMode;
using probectl::TProgramMode;

// Qt Test fixture: each `_data` slot fills a table whose rows are run one at a time through the
// slot of the same name without the suffix. In that slot, QFETCH reads the current row's columns
// by name and type.
class MainRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void partsWithoutDeviceIdAreAssignedByHand_data();
  void partsWithoutDeviceIdAreAssignedByHand();
  void supportedFamiliesNameTheLabelAndTheIcdType_data();
  void supportedFamiliesNameTheLabelAndTheIcdType();
  void refusedModesFallBackToAPairTheLibraryTakes_data();
  void refusedModesFallBackToAPairTheLibraryTakes();
  void burnModeSettingSetsTheNamedMemories_data();
  void burnModeSettingSetsTheNamedMemories();
  void commCheckTestsThePortInUseOrTheUsbEntry_data();
  void commCheckTestsThePortInUseOrTheUsbEntry();
  void targetMessagePlaceholderIgnoresCase();
  void recentFilesKeepFiveNewestWithoutDuplicates();
  void recentFilesSurviveTheSettingsFile();
  void statusPanelsShowTheirTextsWhole();
  void helpSaysWhereItsFileIs();
};

// Each row passes the target name to NeedsAssignment and expects whether the part must be assigned
// by hand. The last two rows check that an empty processor name is not assigned, and that a name
// whose only C sits inside its family prefix is not taken for such a part.
void MainRulesTest::partsWithoutDeviceIdAreAssignedByHand_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<bool>("assigned");
  QTest::newRow("EPROM part") << "PIC16C74" << true;
  QTest::newRow("listed flash part") << "PIC16F84" << true;
  QTest::newRow("baseline part") << "PIC10F222" << true;
  QTest::newRow("detectable PIC18") << "PIC18F452" << false;
  QTest::newRow("detectable PIC16") << "PIC16F877A" << false;
  QTest::newRow("no processor line") << "" << false;
  QTest::newRow("C only in PIC") << "DSPIC30F2010" << false;
}

// The QString from the table is converted with toStdString because NeedsAssignment takes a
// std::string.
void MainRulesTest::partsWithoutDeviceIdAreAssignedByHand() {
  QFETCH(QString, target);
  QFETCH(bool, assigned);
  QCOMPARE(probectl::NeedsAssignment(target.toStdString()), assigned);
}

// The `bits` column is a family mask. The rows show three single bits, 0x02, 0x04 and 0x10, each
// adding one family to the suffix, and 0x16 as all three together. A mask with only the 0x10 bit
// still yields a suffix but no label text, and 0x00 yields neither.
void MainRulesTest::supportedFamiliesNameTheLabelAndTheIcdType_data() {
  QTest::addColumn<int>("bits");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("label");  // "-": the label keeps its text
  QTest::newRow("all") << 0x16 << " for PIC16 PIC18 DSPIC"
                       << "All Targets";
  QTest::newRow("PIC16 and PIC18") << 0x06 << " for PIC16 PIC18"
                                   << "PIC16 and PIC18";
  QTest::newRow("PIC16") << 0x02 << " for PIC16"
                         << "PIC16";
  QTest::newRow("PIC18") << 0x04 << " for PIC18"
                         << "PIC18";
  QTest::newRow("dsPIC alone") << 0x10 << " for DSPIC"
                               << "-";
  QTest::newRow("none") << 0x00 << ""
                        << "-";
}

// The mask is narrowed to uint8_t before both calls, so only the low eight bits of a row's value
// count.
void MainRulesTest::supportedFamiliesNameTheLabelAndTheIcdType() {
  QFETCH(int, bits);
  QFETCH(QString, suffix);
  QFETCH(QString, label);
  QCOMPARE(QString::fromStdString(probectl::SupportedSuffix(uint8_t(bits))), suffix);
  const auto text = probectl::SupportedText(uint8_t(bits));
  // SupportedText returns an optional. An empty result is mapped to "-" so that both outcomes
  // compare against the single QString column.
  QCOMPARE(text ? QString::fromStdString(*text) : QString("-"), label);
}

// As the row names give them, program mode 0 is fast and 1 is normal, while erase mode 0 is bulk,
// 1 is when needed and 2 is no erase. Every pair with no erase falls back to fast with bulk. Fast
// with bulk moves to normal with bulk, and normal with when needed moves to fast with when needed.
void MainRulesTest::refusedModesFallBackToAPairTheLibraryTakes_data() {
  QTest::addColumn<int>("program");
  QTest::addColumn<int>("erase");
  QTest::addColumn<int>("nextProgram");
  QTest::addColumn<int>("nextErase");
  QTest::newRow("fast, no erase") << 0 << 2 << 0 << 0;
  QTest::newRow("normal, no erase") << 1 << 2 << 0 << 0;
  QTest::newRow("fast, bulk") << 0 << 0 << 1 << 0;
  QTest::newRow("normal, when needed") << 1 << 1 << 0 << 1;
}

void MainRulesTest::refusedModesFallBackToAPairTheLibraryTakes() {
  QFETCH(int, program);
  QFETCH(int, erase);
  QFETCH(int, nextProgram);
  QFETCH(int, nextErase);
  // The ints are cast straight to the enums with no range check, so each row must use a value the
  // enums define.
  const auto [p, e] = probectl::FallbackModes(TProgramMode(program), TEraseMode(erase));
  QCOMPARE(int(p), nextProgram);
  QCOMPARE(int(e), nextErase);
}

// From the rows, the program memory is bit 1, data and config together make 6, and config added to
// a current value of 2 gives 6, so config is 4 and data is 2. Named bits are ORed into the current
// value. An empty setting leaves 5 as it was, and the default setting loads all three, 7.
void MainRulesTest::burnModeSettingSetsTheNamedMemories_data() {
  QTest::addColumn<int>("current");
  QTest::addColumn<QString>("setting");
  QTest::addColumn<int>("loaded");
  QTest::newRow("default, fresh start") << 0 << probectl::kBurnModeDefault << 7;
  QTest::newRow("program only") << 0 << "bprogram" << 1;
  QTest::newRow("data and config") << 0 << "bdata,bconfig" << 6;
  QTest::newRow("nothing named clears nothing") << 5 << "" << 5;
  QTest::newRow("named bits are added") << 2 << "bconfig" << 6;
}

void MainRulesTest::burnModeSettingSetsTheNamedMemories() {
  QFETCH(int, current);
  QFETCH(QString, setting);
  QFETCH(int, loaded);
  QCOMPARE(int(probectl::BurnModeAfterLoading(uint8_t(current), setting.toStdString())), loaded);
}

// A serial name in upper case gives -1. A USB name gives its unit number: 0 without a suffix and 2
// for a "-2" suffix. The lower-case "com1" is not taken as a serial port, and its row expects 1.
void MainRulesTest::commCheckTestsThePortInUseOrTheUsbEntry_data() {
  QTest::addColumn<QString>("port");
  QTest::addColumn<int>("argument");
  QTest::newRow("serial") << "COM3" << -1;
  QTest::newRow("second USB unit") << "VYX Wren-40-2" << 2;
  QTest::newRow("first USB unit") << "VYX Wren-40" << 0;
  QTest::newRow("lower-case com is a USB name") << "com1" << 1;
}

void MainRulesTest::commCheckTestsThePortInUseOrTheUsbEntry() {
  QFETCH(QString, port);
  QFETCH(int, argument);
  QCOMPARE(probectl::CommCheckPort(port.toStdString()), argument);
}

// Both the lower-case and the upper-case placeholder are replaced with the same target text.
void MainRulesTest::targetMessagePlaceholderIgnoresCase() {
  QCOMPARE(probectl::ExpandTargetMessage("Targets Supported: %t (%T)", "PIC16"),
           std::string("Targets Supported: PIC16 (PIC16)"));
}

// Five distinct names fill the list, newest first. Adding "/B.HEX" removes "/b.hex", because names
// match without regard to case, and puts the new spelling at the front. A sixth distinct name then
// drops the oldest entry, "/a.hex", so the list stays at five.
void MainRulesTest::recentFilesKeepFiveNewestWithoutDuplicates() {
  probectl::TMRUList list;
  for (const char* name : {"/a.hex", "/b.hex", "/c.hex", "/d.hex", "/e.hex"})
    list.Add(name);
  list.Add("/B.HEX");
  QCOMPARE(list.Items(),
           (std::vector<std::string>{"/B.HEX", "/e.hex", "/d.hex", "/c.hex", "/a.hex"}));
  list.Add("/f.hex");
  QCOMPARE(list.Items(),
           (std::vector<std::string>{"/f.hex", "/B.HEX", "/e.hex", "/d.hex", "/c.hex"}));
}

// The list is written through a TIniFile in a temporary folder and read back through a fresh
// TIniFile on the same path. This proves the entries reach the file on disk rather than only the
// first object's memory.
void MainRulesTest::recentFilesSurviveTheSettingsFile() {
  QTemporaryDir folder;
  const std::string path = folder.filePath("quill.ini").toStdString();
  probectl::TMRUList saved;
  saved.Add("/x.cof");
  saved.Add("/y.hex");
  tethra::TIniFile ini(path);
  saved.Save(ini);
  // Without UpdateFile, the later TIniFile objects that open the same path would not see the saved
  // entries.
  ini.UpdateFile();

  probectl::TMRUList loaded;
  loaded.Load(tethra::TIniFile(path));
  QCOMPARE(loaded.Items(), saved.Items());
  // Item0 in section ICDMRU holds the newest entry, the one added last.
  QCOMPARE(tethra::TIniFile(path).ReadString("ICDMRU", "Item0", ""), std::string("/y.hex"));

  probectl::TMRUList empty;
  // The file none.ini is never written, so loading from a path that does not exist must leave the
  // list empty.
  empty.Load(tethra::TIniFile(folder.filePath("none.ini").toStdString()));
  QVERIFY(empty.Empty());
}

void MainRulesTest::statusPanelsShowTheirTextsWhole() {
  // The longest texts each panel shows, in a window squeezed to its minimum: none is cut.
  using probectl::TStatusPanels;
  QMainWindow window;
  // The panels are parented to the window, and setStatusBar gives the window ownership of them, so
  // nothing here deletes them.
  auto* panels = new TStatusPanels(&window);
  window.setStatusBar(panels);
  window.setCentralWidget(new QWidget(&window));
  const std::array<QString, TStatusPanels::kPanelCount> texts = {
      "Click Test Target", "Normal", "When needed",
      "VYX ICD ROOK-40 3.21 Rev #163 for PIC16 PIC18 DSPIC", "VYX Wren-40 #A1B2 - 250000"};
  // The window is shown and exposed before the texts are set, so the labels are measured with
  // their real fonts and layout.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < TStatusPanels::kPanelCount; ++i)
    panels->SetText(TStatusPanels::TPanel(i), texts[size_t(i)]);
  // Resizing to the minimum size hint gives the narrowest layout the window allows. processEvents
  // lets that layout take effect before the widths are read.
  window.resize(window.minimumSizeHint());
  QCoreApplication::processEvents();
  for (int i = 0; i < TStatusPanels::kPanelCount; ++i) {
    // The object names are listed in the same order as the TPanel values, so index i finds the
    // label that SetText(i) filled.
    static const std::array<const char*, TStatusPanels::kPanelCount> names = {
        "statusPanel", "programModePanel", "eraseModePanel", "icdTypePanel", "commPanel"};
    auto* label = panels->findChild<QLabel*>(names[size_t(i)]);
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), texts[size_t(i)]);
    // The text fits whole only if the label's inner width is at least the pixel advance of the
    // full string in the label's own font.
    QVERIFY2(
        label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(texts[size_t(i)]),
        qPrintable(label->objectName() + " cuts " + label->text()));
  }
}

namespace {

// Records the boxes the window shows.
class TBoxes final : public probectl::IHostDialogs {
 public:
  // Caption and text are joined into one string so the test compares a single entry. The style is
  // ignored, and every box answers OK.
  int MessageBox(const QString& text, const QString& caption, int) override {
    shown << caption + ": " + text;
    return probectl::kAnswerOk;
  }
  void PlainMessage(const QString& text) override { shown << text; }
  void ErrorDialog(const QString& text) override { shown << text; }
  // The remaining hooks return fixed values or do nothing; only the boxes and messages are
  // recorded.
  bool ErrorFileMode() const override { return false; }
  bool VoltageWarning(const QString&, probectl::TTargetState&) override { return false; }
  QString ChooseDownloadFile(const QString&) override { return {}; }
  void ShowVerification(const QString&) override {}
  void OpenDiagnostics() override {}
  void ShowAdvanced() override {}
  void UpdateFirmware() override {}
  void ShowProductionTest() override {}
  void ConfigureAppearance() override {}
  QStringList shown;
};

}  // namespace

// The settings point both the ini file and the help folder at a temporary directory. The trailing
// "/" is needed because the help path is built by appending the file name to this folder string.
void MainRulesTest::helpSaysWhereItsFileIs() {
  QTemporaryDir folder;
  probectl::TProbeSettings settings{probectl::TStartupOptions()};
  settings.UseQuillIni(folder.filePath("quill.ini"));
  settings.UseHelpFolder(folder.path() + "/");
  // The window is built on an unbound driver, since the help button needs no unit.
  tethra::host::TDriverBinding unbound;
  TBoxes boxes;
  probectl::MainWindow window(unbound, settings);
  window.SetDialogs(boxes);
  QList<QUrl> opened;
  bool browserAnswers = false;
  // openUrl is replaced by a lambda that records each URL and returns browserAnswers, so no real
  // browser is started and the test controls whether opening succeeds.
  window.openUrl = [&](const QUrl& url) {
    opened << url;
    return browserAnswers;
  };
  const QString file = folder.filePath("probectl.html");
  auto* help = window.findChild<QPushButton*>("help");
  QVERIFY(help != nullptr);

  // Not installed: nothing to open, the box names where it belongs.
  help->click();
  // With no file present, openUrl is never called. The only box, under caption ICD, names the full
  // path of the missing file.
  QCOMPARE(boxes.shown,
           QStringList{"ICD: The help is not installed. It belongs in this file: " + file});
  QVERIFY(opened.isEmpty());

  // Installed, but no browser answers (a bare X server): the box names the file.
  QFile page(file);
  // An empty file is enough, because only its existence matters here.
  QVERIFY(page.open(QIODevice::WriteOnly));
  page.close();
  boxes.shown.clear();
  help->click();
  // The URL is built with QUrl::fromLocalFile, so it must equal a file URL for the exact path.
  QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(file)});
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown.front().startsWith("ICD: The help could not be opened") &&
               boxes.shown.front().endsWith(file),
           qPrintable(boxes.shown.front()));

  // A browser took it: nothing more to say.
  boxes.shown.clear();
  // With a browser answering, no box is added, and openUrl has now been called twice in total.
  browserAnswers = true;
  help->click();
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(opened.size(), 2);
}

// QTEST_MAIN supplies main(). The .moc include after it is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(MainRulesTest)
#include "mainrules_test.moc"
