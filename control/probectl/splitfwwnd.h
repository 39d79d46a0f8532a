// Tsplitfwwnd: the start-up message about the separate PIC16 and PIC18 firmware of the Rook,
// Rook20 and Wren. It cannot be closed before it has been shown for a while, unless the user
// switches it off; whether it is shown again is kept in quill.ini.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <optional>

namespace tethra {
class TIniFile;
}

namespace probectl {

class IHostDialogs;

// Whether the message is due: the setting is on and the ICD is no Wren-40 or Rook40 (whose
// firmware serves both families); an unknown revision shows it.
bool SplitFirmwareMessageDue(std::optional<uint8_t> revision, const tethra::TIniFile& ini);

class Tsplitfwwnd : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kReadingTime = 8000;

  explicit Tsplitfwwnd(IHostDialogs& dialogs, QWidget* parent = nullptr);

  QString Text() const;
  bool ReadingTimeRunning() const { return readingTime_.isActive(); }
  QCheckBox* ShowOnStartUp() const { return showOnStartUp_; }
  // Writes the check box to the setting.
  void Save(tethra::TIniFile& ini) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  bool MayClose();

  IHostDialogs& dialogs_;
  QCheckBox* showOnStartUp_;
  QTimer readingTime_;
  QString text_;
};

}  // namespace probectl
