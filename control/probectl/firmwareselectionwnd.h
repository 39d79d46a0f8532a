// Tfirmwareselectionwnd: the firmware update window. The latest compatible version for each
// family, the list of every compatible vendor firmware, a file of the user's choice (a HEX file
// or a ".fw" archive) and the Microchip firmware; the update flow fills it and reads the answer.
// Tarchivesel picks the entry of a ".fw" archive that fits the ICD.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <string>
#include <vector>

#include "control/probectl/firmwarefiles.h"
#include "control/probectl/targetstate.h"

namespace probectl {

class IHostDialogs;

// Which kinds of firmware an update may offer.
struct TFirmwareChoices {
  bool vendor = true;
  bool microchip = false;
  bool other = true;
};

enum class TFirmwareAnswer { kCancelled, kVendor, kMicrochip, kOther };

class Tfirmwareselectionwnd : public QDialog, public ITargetStateObserver {
  Q_OBJECT

 public:
  // How often the file field is looked at for a new description.
  static constexpr int kDescriptionInterval = 3000;

  explicit Tfirmwareselectionwnd(IHostDialogs& dialogs, QWidget* parent = nullptr);
  ~Tfirmwareselectionwnd() override;

  void Fill(const std::vector<const TFirmwareInfo*>& compatible,
            const std::vector<const TFirmwareInfo*>& latest);
  void SetChoices(const TFirmwareChoices& choices);
  // The window as it opens: the vendor radio ticked with its list, the first latest version and
  // the first list entry selected.
  void Prepare();

  // After "Ok": what was chosen and its file (a path or "archive|entry"; the field for "other").
  TFirmwareAnswer Answer() const;
  std::string ChosenFile() const;
  bool HasLatest() const { return !latestFiles_.empty(); }
  const std::vector<std::string>& LatestFiles() const { return latestFiles_; }

  QString OtherFile() const { return otherFile_->text(); }
  void SetOtherFile(const QString& file) { otherFile_->setText(file); }
  // The timer's work: the description of the file field when it changed.
  void RefreshDescription();
  QString Description() const { return description_->text(); }
  void ChooseLatest(int index);

  // ---- ITargetStateObserver: the file field lives in the ICD section ----
  void LoadSettings(const tethra::TIniFile& ini, const QString& section) override;
  void SaveSettings(tethra::TIniFile& ini, const QString& section) override;

 protected:
  void accept() override;

 private:
  void BuildWindow();
  void OnRadioTicked();
  void Browse();

  IHostDialogs& dialogs_;
  QButtonGroup* latestGroup_;
  QButtonGroup* radios_;
  QWidget* latestBox_;
  QRadioButton* vendor_;
  QComboBox* vendorList_;
  QRadioButton* other_;
  QLineEdit* otherFile_;
  QPushButton* browse_;
  QLabel* description_;
  QRadioButton* microchip_;
  QTimer descriptionTimer_;
  QString describedFile_;
  std::vector<std::string> latestFiles_;
  std::vector<std::string> listFiles_;
};

class Tarchivesel : public QDialog {
  Q_OBJECT

 public:
  explicit Tarchivesel(QWidget* parent = nullptr);
  // Lists the archive's ".HEX" entries that fit the revision, first one selected; throws
  // EFirmwareArchive for an archive that cannot be trusted.
  void Fill(const std::string& archive, uint8_t revision, bool newGeneration);
  int Count() const { return list_->count(); }
  // "archive|entry" of the selection; empty when nothing is listed.
  std::string Chosen() const;

 private:
  QComboBox* list_;
  std::vector<std::string> entries_;
};

}  // namespace probectl
