// The installed firmware: descriptions from the settings block or the file name, the finder over
// a folder of loose HEX files and ".fw" archives written with libzip, the compatible, newest and
// latest-per-family choices, the check of a chosen file against the ICD revision, the extraction
// of archive entries into a private folder, and hostile archives refused with nothing extracted.
#include <sys/stat.h>

#include <QtTest>
#include <string>

#include "control/probectl/firmwarearchive.h"
#include "control/probectl/firmwarefiles.h"
#include "tests/probectl/firmwarefixtures.h"
#include "tests/support/testsupport.h"

namespace {

using probectl::EFirmwareArchive;
using probectl::TFirmwareCheck;
using probectl::TFirmwareFinder;
using probectl::TFirmwareInfo;
using probectl::TFWArchiveAccess;
using probectl::test::FirmwareText;
using probectl::test::TArchiveEntries;
using probectl::test::WriteArchive;

QStringList Names(const std::vector<const TFirmwareInfo*>& list) {
  QStringList names;
  for (const TFirmwareInfo* info : list)
    names << QString::fromStdString(probectl::FirmwareFileName(info->name));
  return names;
}

// TMPDIR points into a folder of the test's own while it lives, so that what extraction leaves
// behind can be seen.
struct TPrivateTemp {
  TPrivateTemp() : previous(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir.path().toUtf8()); }
  ~TPrivateTemp() {
    if (previous.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", previous);
  }
  std::string Path() const { return dir.path().toStdString(); }
  QTemporaryDir dir;
  QByteArray previous;
};

}  // namespace

class FirmwareFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void firmwareIsDescribed_data();
  void firmwareIsDescribed();
  void messageAndSettingsBlocksAreRead();
  void finderListsLooseFilesAndArchiveEntries();
  void latestPerFamilyKeepsTheNewestWithoutRepeats();
  void newerThanRunningComparesWithTheNewestCompatible_data();
  void newerThanRunningComparesWithTheNewestCompatible();
  void chosenFileIsCheckedAgainstTheRevision_data();
  void chosenFileIsCheckedAgainstTheRevision();
  void archiveEntriesFitByTypesOrByName();
  void archiveEntryIsExtractedOnceIntoAPrivateFolder();
  void hostileArchiveIsRefusedAndNothingExtracted_data();
  void hostileArchiveIsRefusedAndNothingExtracted();
};

void FirmwareFilesTest::firmwareIsDescribed_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("description");
  QTest::addColumn<bool>("vendor");
  QTest::addColumn<QString>("versionText");
  QTest::addColumn<int>("families");
  QTest::addColumn<QList<int>>("revisions");

  QTest::newRow("typed, two models")
      << "/fw/a.hex" << QString::fromStdString(FirmwareText("0x2", "0x1A", "60,61,63,A3", "1,2"))
      << "VYX WREN-40 or ROOK-40 for PIC16, PIC18 targets v02.1A" << true << "2.1A" << 3
      << QList<int>{0x60, 0x61, 0x63, 0xA3};
  QTest::newRow("typed, rook once, hawk, dspic")
      << "/fw/b.hex" << QString::fromStdString(FirmwareText("3", "0x04", "0x00,0x80,0x02", "4"))
      << "VYX ROOK or HAWK for DSPIC targets v03.04" << true << "3.04" << 4
      << QList<int>{0, 0x80, 2};
  QTest::newRow("rook by name") << "/fw/TETHRA.HEX"
                                << QString::fromStdString(FirmwareText("1", "0x25"))
                                << "VYX ROOK Firmware v01.25" << true << "1.25" << 3
                                << QList<int>{0, 0x80};
  QTest::newRow("rook-20 by name in an archive")
      << "/fw/set.fw|tethra20.hex" << QString::fromStdString(FirmwareText("x3", "10"))
      << "VYX ROOK-20 or WREN Firmware v03.10" << true << "3.10" << 3 << QList<int>{0x20, 0x40};
  QTest::newRow("wren-40 by name")
      << "tethra40.hex" << QString::fromStdString(FirmwareText("3", "21"))
      << "VYX WREN-40 Firmware v03.21" << true << "3.21" << 3 << QList<int>{0x60, 0xA0};
  QTest::newRow("microchip by name")
      << "/fw/MPL876.hex"
      << ":00000001FF\n"
      << "Microchip MPLAB Firmware" << false << "MPL" << 1 << QList<int>{0};
  QTest::newRow("unknown file") << "/fw/other.hex"
                                << ":00000001FF\n"
                                << "" << false << "0.0" << 0 << QList<int>{};
}

void FirmwareFilesTest::firmwareIsDescribed() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  const TFirmwareInfo info = probectl::DescribeFirmware(name.toStdString(), text.toStdString());
  QTEST(QString::fromStdString(info.description), "description");
  QTEST(info.Vendor(), "vendor");
  QTEST(QString::fromStdString(info.versionText), "versionText");
  QTEST(static_cast<int>(info.families), "families");
  QList<int> revisions;
  for (uint8_t r : info.revisions)
    revisions << r;
  QTEST(revisions, "revisions");
}

void FirmwareFilesTest::messageAndSettingsBlocksAreRead() {
  const probectl::THexCommentBlocks blocks = probectl::ReadHexCommentBlocks(
      "; Read this first;\n;  second line\n ;$ \n; FIRMWARE_MAJOR = 0x 2\n;\tA = b c\n"
      ":00000001FF\n; LATER = 1\n");
  QCOMPARE(QString::fromStdString(blocks.message), QString("Read this first\r  second line"));
  QCOMPARE(blocks.settings, (std::vector<std::string>{"FIRMWARE_MAJOR=0x2", "A=bc"}));
}

void FirmwareFilesTest::finderListsLooseFilesAndArchiveEntries() {
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  tethra::test::WriteTextFile(dir + "/tethra40.hex", FirmwareText("3", "10"));
  tethra::test::WriteTextFile(dir + "/p16.HEX", FirmwareText("3", "30", "60,63", "1"));
  tethra::test::WriteTextFile(dir + "/rook20.hex", FirmwareText("4", "00", "20", "1,2"));
  tethra::test::WriteTextFile(dir + "/notes.txt", "not firmware");
  QVERIFY(WriteArchive(dir + "/set.fw", {{"ver.txt", "3.40"},
                                         {"p18.hex", FirmwareText("3", "40", "60,A0", "2")},
                                         {"readme.txt", "text"},
                                         {"both.HEX", FirmwareText("3", "22", "60", "1,2")}}));
  QVERIFY(WriteArchive(dir + "/evil.fw", {{"../p16.hex", FirmwareText("9", "99", "60", "1")}}));

  TFirmwareFinder finder;
  finder.Scan(dir);
  QStringList all;
  for (const TFirmwareInfo& info : finder.Installed())
    all << QString::fromStdString(info.name.substr(dir.size() + 1));
  QCOMPARE(all, (QStringList{"p16.HEX", "rook20.hex", "tethra40.hex", "set.fw|p18.hex",
                             "set.fw|both.HEX"}));
  QCOMPARE(finder.Problems().size(), size_t{1});
  QVERIFY(QString::fromStdString(finder.Problems()[0]).contains("evil.fw"));

  QCOMPARE(Names(finder.Compatible(0x60, probectl::kFirmwareAllFamilies)),
           (QStringList{"p16.hex", "tethra40.hex", "p18.hex", "both.hex"}));
  QCOMPARE(Names(finder.Compatible(0x60, probectl::kFirmwarePic16)), QStringList{"p16.hex"});
  QCOMPARE(Names(finder.Compatible(0xA0, probectl::kFirmwareAllFamilies)),
           (QStringList{"tethra40.hex", "p18.hex"}));
  QCOMPARE(Names(finder.Compatible(0x20, probectl::kFirmwarePic16)), QStringList{});
  QCOMPARE(Names({finder.Newest(0x60, probectl::kFirmwareAllFamilies)}), QStringList{"p18.hex"});
  QCOMPARE(Names(finder.LatestPerFamily(0x60)), (QStringList{"p16.hex", "p18.hex"}));
  QVERIFY(finder.Newest(0x40, probectl::kFirmwareAllFamilies) == nullptr);
}

void FirmwareFilesTest::latestPerFamilyKeepsTheNewestWithoutRepeats() {
  // Two files for PIC16 and PIC18 and one for PIC16 only, all compatible.
  TFirmwareFinder finder;
  finder.Add(probectl::DescribeFirmware("both-old.hex", FirmwareText("2", "00", "60", "3")));
  finder.Add(probectl::DescribeFirmware("both-new.hex", FirmwareText("2", "10", "60", "1,2")));
  finder.Add(probectl::DescribeFirmware("p16.hex", FirmwareText("2", "05", "60", "1")));
  // both-old takes PIC16; both-new replaces it there; p16 is older than both-new and goes
  // nowhere; nothing ever reaches the PIC18 slot, as each file takes its first fitting slot.
  QCOMPARE(Names(finder.LatestPerFamily(0x60)), QStringList{"both-new.hex"});
  finder.Add(probectl::DescribeFirmware("p18.hex", FirmwareText("1", "00", "60", "2")));
  finder.Add(probectl::DescribeFirmware("p16-newer.hex", FirmwareText("2", "11", "60", "1")));
  QCOMPARE(Names(finder.LatestPerFamily(0x60)), (QStringList{"p16-newer.hex", "p18.hex"}));
  // Equal versions: the first found keeps its slot.
  finder.Add(probectl::DescribeFirmware("p18-same.hex", FirmwareText("1", "00", "60", "2")));
  QCOMPARE(Names(finder.LatestPerFamily(0x60)), (QStringList{"p16-newer.hex", "p18.hex"}));
}

void FirmwareFilesTest::newerThanRunningComparesWithTheNewestCompatible_data() {
  QTest::addColumn<int>("revision");
  QTest::addColumn<QString>("running");
  QTest::addColumn<bool>("newer");
  QTest::newRow("older minor") << 0x60 << "3.21" << true;
  QTest::newRow("same") << 0x60 << "3.22" << false;
  QTest::newRow("newer major running") << 0x60 << "4.00" << false;
  QTest::newRow("older major") << 0x60 << "2.FF" << true;
  QTest::newRow("nothing compatible") << 0x20 << "0.00" << false;
}

void FirmwareFilesTest::newerThanRunningComparesWithTheNewestCompatible() {
  QFETCH(int, revision);
  QFETCH(QString, running);
  TFirmwareFinder finder;
  finder.Add(probectl::DescribeFirmware("a.hex", FirmwareText("3", "0x22", "60", "1")));
  finder.Add(probectl::DescribeFirmware("b.hex", FirmwareText("3", "0x20", "60", "2")));
  QTEST(finder.NewerThanRunning(static_cast<uint8_t>(revision), probectl::kFirmwareAllFamilies,
                                running.toStdString()),
        "newer");
}

void FirmwareFilesTest::chosenFileIsCheckedAgainstTheRevision_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("types");
  QTest::addColumn<int>("revision");
  QTest::addColumn<bool>("newGeneration");
  QTest::addColumn<bool>("microchipRunning");
  QTest::addColumn<int>("verdict");
  QTest::addColumn<QString>("message");
  const int ok = TFirmwareCheck::kAccept, refuse = TFirmwareCheck::kRefuse,
            ask = TFirmwareCheck::kAskMplab;
  const QString wrong = "The hex file chosen is wrong for the ICD revision.";
  const QString use = "The hex file chosen is wrong for the ICD revision, use: ";
  QTest::newRow("right name") << "tethra40.hex"
                              << "" << 0xA0 << false << false << ok << "";
  QTest::newRow("wrong name") << "tethra.hex"
                              << "" << 0x60 << false << false << refuse << use + "tethra40.hex";
  QTest::newRow("unknown revision takes any vendor name")
      << "tethra20.hex"
      << "" << 0xFF << true << false << ok << "";
  QTest::newRow("new generation compares the whole byte")
      << "tethra40.hex"
      << "" << 0x63 << true << false << refuse << wrong;
  QTest::newRow("typed file listing the revision") << "x.hex"
                                                   << "63" << 0x63 << true << false << ok << "";
  QTest::newRow("typed file without 0x63 on a new-generation 0x63")
      << "x.hex"
      << "60" << 0x63 << true << false << refuse << wrong;
  QTest::newRow("typed file for 0x60 on an old-generation 0x63 taken as 0x60")
      << "x.hex"
      << "60" << 0x60 << false << false << ok << "";
  QTest::newRow("mplab on a plain rook asks") << "mpl876.hex"
                                              << "" << 0x00 << false << false << ask << "";
  QTest::newRow("mplab on a rook-20")
      << "mpl876.hex"
      << "" << 0x20 << false << false << refuse << "MPLAB firmware is not supported on this ICD.";
  QTest::newRow("microchip-running icd refuses mplab")
      << "mpl876.hex"
      << "" << 0x00 << false << true << refuse
      << "The connected ICD has Microchip firmware. Please update to VYX firmware";
  QTest::newRow("microchip-running icd refuses any other file")
      << "own.hex"
      << "" << 0x00 << false << true << refuse
      << "The connected ICD has Microchip firmware. Please update to VYX firmware";
  QTest::newRow("microchip-running icd takes vendor firmware")
      << "tethra.hex"
      << "" << 0x00 << false << true << ok << "";
  QTest::newRow("other file") << "own.hex"
                              << "" << 0x60 << false << false << ok << "";
}

void FirmwareFilesTest::chosenFileIsCheckedAgainstTheRevision() {
  QFETCH(QString, name);
  QFETCH(QString, types);
  QFETCH(int, revision);
  QFETCH(bool, newGeneration);
  QFETCH(bool, microchipRunning);
  const TFirmwareInfo info = probectl::DescribeFirmware(
      "/fw/" + name.toStdString(), FirmwareText("3", "00", types.toStdString(), "3"));
  const TFirmwareCheck check = probectl::CheckFirmwareFile(static_cast<uint8_t>(revision), info,
                                                           newGeneration, microchipRunning);
  QTEST(static_cast<int>(check.verdict), "verdict");
  if (check.verdict != TFirmwareCheck::kAskMplab)
    QTEST(QString::fromStdString(check.message), "message");
  else
    QVERIFY(QString::fromStdString(check.message).startsWith("You are about to download MPLAB"));
}

void FirmwareFilesTest::archiveEntriesFitByTypesOrByName() {
  const auto fits = [](const std::string& name, const std::string& types, uint8_t revision) {
    return probectl::ArchiveEntryFits(
        revision, probectl::DescribeFirmware("a.fw|" + name, FirmwareText("1", "0", types, "1")),
        false);
  };
  QVERIFY(fits("x.hex", "60,A0", 0xA0));
  QVERIFY(!fits("x.hex", "60", 0xA0));
  QVERIFY(fits("TETHRA40.HEX", "", 0x60));
  QVERIFY(!fits("tethra20.hex", "", 0x60));
  QVERIFY(!fits("other.hex", "", 0x60));
}

void FirmwareFilesTest::archiveEntryIsExtractedOnceIntoAPrivateFolder() {
  QTemporaryDir folder;
  TPrivateTemp temp;
  const std::string archive = folder.path().toStdString() + "/set.fw";
  const std::string text = FirmwareText("3", "40", "60", "2");
  QVERIFY(WriteArchive(archive, {{"fw/p18.HEX", text}, {"ver.txt", "3.40 beta"}}));
  QCOMPARE(QString::fromStdString(probectl::TFirmwareArchive(archive).VersionText()),
           QString("3.40 beta"));

  std::string extracted, folderPath;
  {
    TFWArchiveAccess access;
    QCOMPARE(access.TemporaryPath("/plain/file.hex"), std::string("/plain/file.hex"));
    extracted = access.TemporaryPath(archive + "|fw/p18.HEX");
    folderPath = access.Folder();
    QVERIFY(
        QString::fromStdString(extracted).startsWith(QString::fromStdString(folderPath) + "/icd"));
    QVERIFY(QString::fromStdString(folderPath).startsWith(temp.dir.path() + "/icd"));
    struct stat info {};
    QCOMPARE(stat(folderPath.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    QFile file(QString::fromStdString(extracted));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), text);
    // Names are compared without regard to case, and a second request reuses the file.
    QCOMPARE(access.TemporaryPath(archive + "|FW/P18.hex"), extracted);
    QCOMPARE(access.ExtractedCount(), size_t{1});
    QCOMPARE(access.ArchiveName(extracted), archive);
    access.Forget(archive + "|fw/p18.hex");
    QVERIFY(!QFile::exists(QString::fromStdString(extracted)));
    extracted = access.TemporaryPath(archive + "|fw/p18.HEX");
    QVERIFY(QFile::exists(QString::fromStdString(extracted)));
  }
  QVERIFY2(!QFile::exists(QString::fromStdString(folderPath)), "the folder goes with the object");
}

void FirmwareFilesTest::hostileArchiveIsRefusedAndNothingExtracted_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");
  QTest::newRow("entry name leaving the folder") << "traversal"
                                                 << "whose name leaves its folder";
  QTest::newRow("absolute entry name") << "absolute"
                                       << "whose name leaves its folder";
  QTest::newRow("truncated archive") << "truncated"
                                     << "is damaged";
  QTest::newRow("entry bytes changed") << "checksum"
                                       << "is damaged";
  QTest::newRow("more than an archive can hold") << "oversized"
                                                 << "is too large";
  QTest::newRow("entry larger than it claims") << "understated"
                                               << "does not have the size";
  QTest::newRow("two entries whose names differ only in case")
      << "case twins"
      << "holds entries whose names differ only in case: ";
}

void FirmwareFilesTest::hostileArchiveIsRefusedAndNothingExtracted() {
  QFETCH(QString, kind);
  QTemporaryDir folder;
  TPrivateTemp temp;
  const std::string archive = folder.path().toStdString() + "/bad.fw";
  const std::string text = FirmwareText("3", "40", "60", "2");
  std::string entry = "p18.hex";
  if (kind == "traversal")
    entry = "fw/../../p18.hex";
  else if (kind == "absolute")
    entry = "/tmp/p18.hex";
  const bool stored = kind == "checksum";
  const std::string bytes = kind == "oversized" ? std::string(17u << 20, '0') : text;
  TArchiveEntries entries = {{"ver.txt", "1.0"}, {entry, bytes}};
  // The second twin would be read as the first.
  if (kind == "case twins")
    entries.emplace_back("P18.HEX", FirmwareText("9", "99", "60", "2"));
  QVERIFY(WriteArchive(archive, entries, stored));
  if (kind == "truncated")
    QVERIFY(probectl::test::TruncateFile(archive, 30));
  else if (kind == "checksum")
    QVERIFY(probectl::test::PatchFile(archive, "FIRMWARE_MAJOR", "FIRMWARE_MINOR"));
  else if (kind == "understated")
    QVERIFY(probectl::test::ClaimEntrySize(archive, 40));

  TFWArchiveAccess access;
  try {
    access.TemporaryPath(archive + "|" + entry);
    QFAIL("the archive was taken");
  } catch (const EFirmwareArchive& error) {
    QFETCH(QString, message);
    QVERIFY2(QString(error.what()).contains(message), error.what());
  }
  QCOMPARE(access.ExtractedCount(), size_t{0});
  QCOMPARE(probectl::test::FilesBelow(temp.Path()), std::vector<std::string>{});
  QCOMPARE(probectl::test::FilesBelow(folder.path().toStdString()),
           std::vector<std::string>{archive});
  // The finder leaves the archive out and says why.
  TFirmwareFinder finder;
  finder.Scan(folder.path().toStdString());
  QVERIFY(finder.Installed().empty());
  QCOMPARE(finder.Problems().size(), size_t{1});
}

QTEST_GUILESS_MAIN(FirmwareFilesTest)
#include "firmwarefiles_test.moc"
