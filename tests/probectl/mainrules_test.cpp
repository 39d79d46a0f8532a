// The main window's rules that depend only on values, and its recent-files list.
#include <QtTest>

#include "common/inifile.h"
#include "control/probectl/mainrules.h"
#include "control/probectl/mrulist.h"

using probectl::TEraseMode;
using probectl::TProgramMode;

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
};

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

void MainRulesTest::partsWithoutDeviceIdAreAssignedByHand() {
  QFETCH(QString, target);
  QFETCH(bool, assigned);
  QCOMPARE(probectl::NeedsAssignment(target.toStdString()), assigned);
}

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

void MainRulesTest::supportedFamiliesNameTheLabelAndTheIcdType() {
  QFETCH(int, bits);
  QFETCH(QString, suffix);
  QFETCH(QString, label);
  QCOMPARE(QString::fromStdString(probectl::SupportedSuffix(uint8_t(bits))), suffix);
  const auto text = probectl::SupportedText(uint8_t(bits));
  QCOMPARE(text ? QString::fromStdString(*text) : QString("-"), label);
}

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
  const auto [p, e] = probectl::FallbackModes(TProgramMode(program), TEraseMode(erase));
  QCOMPARE(int(p), nextProgram);
  QCOMPARE(int(e), nextErase);
}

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

void MainRulesTest::targetMessagePlaceholderIgnoresCase() {
  QCOMPARE(probectl::ExpandTargetMessage("Targets Supported: %t (%T)", "PIC16"),
           std::string("Targets Supported: PIC16 (PIC16)"));
}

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

void MainRulesTest::recentFilesSurviveTheSettingsFile() {
  QTemporaryDir folder;
  const std::string path = folder.filePath("quill.ini").toStdString();
  probectl::TMRUList saved;
  saved.Add("/x.cof");
  saved.Add("/y.hex");
  tethra::TIniFile ini(path);
  saved.Save(ini);
  ini.UpdateFile();

  probectl::TMRUList loaded;
  loaded.Load(tethra::TIniFile(path));
  QCOMPARE(loaded.Items(), saved.Items());
  QCOMPARE(tethra::TIniFile(path).ReadString("ICDMRU", "Item0", ""), std::string("/y.hex"));

  probectl::TMRUList empty;
  empty.Load(tethra::TIniFile(folder.filePath("none.ini").toStdString()));
  QVERIFY(empty.Empty());
}

QTEST_MAIN(MainRulesTest)
#include "mainrules_test.moc"
