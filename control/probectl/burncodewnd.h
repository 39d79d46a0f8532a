// The burn code prompt: the operator gives the serial number to burn when the file's source has
// none, has one that does not fit, or the directive asks each time. In numeric mode "Ok" takes
// only a decimal number. Cancel stops the download without taking a number (a production line
// whose list has run out must not be trapped in the prompt).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

namespace probectl {

class IHostDialogs;

// What the burn asks the operator; tests answer from a script.
class IBurnCodePrompt {
 public:
  // The entered text; none when cancelled.
  virtual std::optional<std::string> Ask(const std::string& text, const std::string& proposed,
                                         bool numeric) = 0;

 protected:
  ~IBurnCodePrompt() = default;
};

class Tburncode : public QDialog {
  Q_OBJECT

 public:
  Tburncode(IHostDialogs& dialogs, QWidget* parent = nullptr);
  void Prepare(const QString& text, const QString& proposed, bool numeric);
  QString Value() const { return edit_->text(); }
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  void OkPressed();

  IHostDialogs& dialogs_;
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool numeric_ = true;
};

// The prompt as a modal dialog.
class TBurnCodeDialogPrompt final : public IBurnCodePrompt {
 public:
  explicit TBurnCodeDialogPrompt(IHostDialogs& dialogs) : dialogs_(dialogs) {}
  std::optional<std::string> Ask(const std::string& text, const std::string& proposed,
                                 bool numeric) override;

 private:
  IHostDialogs& dialogs_;
};

}  // namespace probectl
