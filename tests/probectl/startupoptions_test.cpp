// The command line of probectl: each switch, its forms and the cases at its edges.
#include <QTest>

#include "control/probectl/startupoptions.h"

using probectl::ParseCommandLine;
using probectl::TStartupOptions;

class TStartupOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void FileSwitches_data();
  void FileSwitches();
  void Flags_data();
  void Flags();
  void SerialCheck_data();
  void SerialCheck();
  void LaterSwitchReplacesEarlier();
  void SimulatedUnit();
};

void TStartupOptionsTest::FileSwitches_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("download");
  QTest::addColumn<QString>("read");
  QTest::addColumn<QString>("dataRead");
  QTest::addColumn<QString>("targetType");
  QTest::newRow("dash T") << QStringList{"-Tblink.hex"} << "blink.hex"
                          << ""
                          << ""
                          << "";
  QTest::newRow("slash t lower case") << QStringList{"/tblink.hex"} << "blink.hex"
                                      << ""
                                      << ""
                                      << "";
  QTest::newRow("backslash T") << QStringList{"\\Tblink.hex"} << "blink.hex"
                               << ""
                               << ""
                               << "";
  QTest::newRow("T alone is ignored") << QStringList{"-T"} << ""
                                      << ""
                                      << ""
                                      << "";
  QTest::newRow("RA alone is ignored") << QStringList{"/RA"} << ""
                                       << ""
                                       << ""
                                       << "";
  QTest::newRow("read all") << QStringList{"/RAback.hex"} << ""
                            << "back.hex"
                            << ""
                            << "";
  QTest::newRow("read data") << QStringList{"/rdee.hex"} << ""
                             << ""
                             << "ee.hex"
                             << "";
  QTest::newRow("J after file") << QStringList{"-Tblink.hex", "j"} << "blink.hex"
                                << ""
                                << ""
                                << "J";
  QTest::newRow("file last of two") << QStringList{"+L", "/RAback.hex"} << ""
                                    << "back.hex"
                                    << ""
                                    << "";
  QTest::newRow("target type is a switch too")
      << QStringList{"/RAback.hex", "-Tblink.hex"} << "blink.hex"
      << "back.hex"
      << ""
      << "";
}

void TStartupOptionsTest::FileSwitches() {
  QFETCH(QStringList, arguments);
  const TStartupOptions options = ParseCommandLine(arguments);
  QTEST(options.downloadFile, "download");
  QTEST(options.readFile, "read");
  QTEST(options.dataReadFile, "dataRead");
  QTEST(options.targetTypeArgument, "targetType");
}

void TStartupOptionsTest::Flags_data() {
  QTest::addColumn<QString>("argument");
  QTest::addColumn<int>("flag");  // index into the flag list below; -1 none
  QTest::newRow("+DEBUGLOG") << "+DEBUGLOG" << 0;
  QTest::newRow("+debuglog") << "+debuglog" << 0;
  QTest::newRow("+NODEBUGLOAD") << "+NODEBUGLOAD" << 1;
  QTest::newRow("+S") << "+S" << 2;
  QTest::newRow("+u") << "+u" << 3;
  QTest::newRow("+T") << "+T" << 4;
  QTest::newRow("+L") << "+L" << 5;
  QTest::newRow("+F") << "+F" << 6;
  QTest::newRow("--help") << "--help" << 7;
  QTest::newRow("+X unknown") << "+X" << -1;
  QTest::newRow("+SX not a prefix match") << "+SX" << -1;
}

void TStartupOptionsTest::Flags() {
  QFETCH(QString, argument);
  QFETCH(int, flag);
  const TStartupOptions o = ParseCommandLine({argument});
  const bool flags[] = {o.debugLog,         o.noDebugLoad,   o.forceSerial,    o.forceUsb,
                        o.serialTestWindow, o.errorFileMode, o.firmwareUpdate, o.help};
  for (int i = 0; i < int(std::size(flags)); ++i)
    QCOMPARE(flags[i], i == flag);
}

void TStartupOptionsTest::SerialCheck_data() {
  QTest::addColumn<QString>("argument");
  QTest::addColumn<int>("port");
  QTest::newRow("upper") << "+SERIALCHECK3" << 3;
  QTest::newRow("lower") << "+serialcheck12" << 12;
  QTest::newRow("no number") << "+SERIALCHECKx" << 0;
  QTest::newRow("nothing") << "+SERIALCHECK" << 0;
}

void TStartupOptionsTest::SerialCheck() {
  QFETCH(QString, argument);
  QTEST(ParseCommandLine({argument}).serialCheckPort, "port");
}

void TStartupOptionsTest::LaterSwitchReplacesEarlier() {
  const TStartupOptions options = ParseCommandLine({"-Tfirst.hex", "-Tsecond.hex", "+S", "+U"});
  QCOMPARE(options.downloadFile, QString("second.hex"));
  // Both flags are set; the start-up prefers the serial library.
  QVERIFY(options.forceSerial);
  QVERIFY(options.forceUsb);
}

void TStartupOptionsTest::SimulatedUnit() {
  QCOMPARE(ParseCommandLine({"--sim", "PIC16F877A", "+L"}).simPart, QString("PIC16F877A"));
  QCOMPARE(ParseCommandLine({"--sim=PIC18F452"}).simPart, QString("PIC18F452"));
  // The part's name is not taken for a switch.
  QVERIFY(!ParseCommandLine({"--sim", "+L"}).errorFileMode);
}

QTEST_GUILESS_MAIN(TStartupOptionsTest)
#include "startupoptions_test.moc"
