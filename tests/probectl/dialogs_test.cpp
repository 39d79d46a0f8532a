// The small windows and rules of probectl's start-up and connection: the ICD selection, the
// warning dialog's "Show Warnings" box, the error file of "+L", and how a firmware text and a
// library name are read.
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "control/probectl/cntdlg.h"
#include "control/probectl/icdmessagebox.h"
#include "control/probectl/icdselection.h"
#include "control/probectl/probesettings.h"
#include "control/probectl/warningdlg.h"
#include "probectlrun.h"

using namespace probectl;

class TDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { SetMessageResponder(nullptr); }
  void IcdSelectionRevisions_data();
  void IcdSelectionRevisions();
  void IcdSelectionWithoutChoiceStaysOpen();
  void UntickingShowWarningsAsksFirst_data();
  void UntickingShowWarningsAsksFirst();
  void ErrorFileModeWritesErrorsOnly();
  void IcdStateFromFirmwareText_data();
  void IcdStateFromFirmwareText();
  void LibrarySectionAndOptions();
};

void TDialogsTest::IcdSelectionRevisions_data() {
  QTest::addColumn<QString>("item");
  QTest::addColumn<int>("revision");
  QTest::newRow("ICD1") << "Microchip MPLAB ICD1" << 0x00;
  QTest::newRow("Rook20") << "Rook20" << 0x20;
  QTest::newRow("Wren") << "Wren" << 0x40;
  QTest::newRow("Wren-40 old") << "Wren-40(Old 1.xx firmware)" << 0x60;
  QTest::newRow("Rook40 old") << "Rook40(Old 1.xx firmware)" << 0xA0;
  QTest::newRow("Wren-40 Rev 5") << "Wren-40 Rev 5(New 2.xx firmware)" << 0x65;
  QTest::newRow("Rook40 Rev 3 with its blank") << "Rook40 Rev 3(New 2.xx firmware) " << 0xA3;
  QTest::newRow("Other") << "Other" << 0xFF;
}

void TDialogsTest::IcdSelectionRevisions() {
  QFETCH(QString, item);
  Ticdselection selection;
  const QList<QListWidgetItem*> found = selection.List()->findItems(item, Qt::MatchExactly);
  QCOMPARE(found.size(), 1);
  selection.List()->setCurrentItem(found.front());
  probectltest::Press(selection, "C&ontinue");
  QCOMPARE(selection.result(), int(QDialog::Accepted));
  QTEST(int(selection.Revision()), "revision");
}

void TDialogsTest::IcdSelectionWithoutChoiceStaysOpen() {
  QStringList shown;
  SetMessageResponder([&](const TShownMessage& m) {
    shown << m.text;
    return int(kIcdAnswerOk);
  });
  Ticdselection selection;
  selection.show();
  probectltest::Press(selection, "C&ontinue");
  QCOMPARE(shown, QStringList{"Either select an ICD type or click Cancel"});
  QVERIFY(selection.isVisible());
}

void TDialogsTest::UntickingShowWarningsAsksFirst_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("ticked");
  QTest::newRow("Yes unticks") << int(kIcdAnswerYes) << false;
  QTest::newRow("No ticks again") << int(kIcdAnswerNo) << true;
}

void TDialogsTest::UntickingShowWarningsAsksFirst() {
  QFETCH(int, answer);
  QStringList captions;
  SetMessageResponder([&](const TShownMessage& m) {
    captions << m.caption;
    return answer;
  });
  Twarningdlg dialog;
  dialog.Prepare("ICD Warning", "text");
  QVERIFY(dialog.ShowWarnings());
  dialog.findChild<QCheckBox*>()->setChecked(false);
  QCOMPARE(captions, QStringList{"ICD Warning"});
  QTEST(dialog.ShowWarnings(), "ticked");
}

void TDialogsTest::ErrorFileModeWritesErrorsOnly() {
  QTemporaryDir dir;
  TStartupOptions options;
  options.errorFileMode = true;
  TProbeSettings settings(options);
  settings.UseDebuggerFolder(dir.path() + "/");
  QVERIFY(settings.CreateErrorFile());
  QStringList shown;
  SetMessageResponder([&](const TShownMessage& m) {
    shown << m.text;
    return int(kIcdAnswerOk);
  });
  SetErrorFileSettings(&settings);
  QCOMPARE(IcdMessageBox("first failure", "ICD Error", kMbOk), int(kIcdAnswerOk));
  ShowErrorDialog("second failure");
  IcdMessageBox("a question", "ICD Error", kMbYesNo);  // not plain OK: shown
  IcdMessageBox("information", "ICD", kMbOk);
  SetErrorFileSettings(nullptr);
  QFile file(settings.ErrorFilePath());
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(file.readAll()), QString("first failure\nsecond failure\n"));
  QCOMPARE(shown, (QStringList{"a question", "information"}));
}

void TDialogsTest::IcdStateFromFirmwareText_data() {
  QTest::addColumn<QString>("firmware");
  QTest::addColumn<int>("before");
  QTest::addColumn<int>("state");
  QTest::newRow("own firmware") << "VYX Rook40 2.04" << 0 << 1;
  QTest::newRow("Microchip") << "MPLAB ICD 1" << 1 << 0;
  QTest::newRow("reload") << "Unknown" << 1 << 2;
  QTest::newRow("reload, new generation") << "Unknownnew" << 0 << 2;
  QTest::newRow("MPLAB API wins") << "VYX ApiMplab" << 0 << 3;
  QTest::newRow("no rule keeps the state") << "xyz" << 1 << 1;
}

void TDialogsTest::IcdStateFromFirmwareText() {
  QFETCH(QString, firmware);
  QFETCH(int, before);
  QTEST(int(IcdStateOf(firmware, TIcdState(before))), "state");
}

void TDialogsTest::LibrarySectionAndOptions() {
  QCOMPARE(SectionOfLibraryName("ICD-Serial"), QString("ICD-SERIAL"));
  QCOMPARE(SectionOfLibraryName("Icd Usb x"), QString("ICD_USB_X"));
  const QStringList options = {"Baud Rate;I;;115200;line rate", "processor;S;;PIC16F877A;chip"};
  QCOMPARE(OptionValue(options, "Processor"), QString("PIC16F877A"));
  QCOMPARE(OptionValue(options, "BAUD RATE"), QString("115200"));
  QCOMPARE(OptionValue(options, "ICD F/W"), QString());
}

QTEST_MAIN(TDialogsTest)
#include "dialogs_test.moc"
