// The burn code prompt: the operator gives the serial number to burn when the file's source has
// none, has one that does not fit, or the directive asks each time. In numeric mode "Ok" takes
// only a decimal number. The prompt has only "Ok": it cannot be cancelled or closed (Escape and
// the window's close request are ignored) until a number is given.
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
  // The entered text; none when no answer was given.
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

 protected:
  // Escape and closing the window do not end the prompt.
  void reject() override {}

 private:
  void OkPressed();

  IHostDialogs& dialogs_;
  QLabel* label_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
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
