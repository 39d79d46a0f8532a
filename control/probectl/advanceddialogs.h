// The advanced window's questions, messages, file choices and the windows it opens. The program
// answers with real dialogs (the message routines honour "+L"), tests from a script.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace probectl {

class IAdvancedDialogs {
 public:
  // The message box routine of the program (style bits and answers of hostdialogs.h).
  virtual int MessageBox(const QString& text, const QString& caption, int style) = 0;
  virtual void ErrorDialog(const QString& text) = 0;
  virtual bool ErrorFileMode() const = 0;
  // The files chosen; empty when cancelled.
  virtual QString SaveHexFile() = 0;
  virtual QString OpenDownloadFile() = 0;
  virtual QString OpenVerifyFile() = 0;
  virtual void ShowVerification(const QString& report) = 0;
  virtual void ShowConfiguration(const QString& raw, const QString& fuses, bool dsPic) = 0;
  virtual void OpenDiagnostics() = 0;

 protected:
  ~IAdvancedDialogs() = default;
};

class TAdvancedDialogs : public IAdvancedDialogs {
 public:
  TAdvancedDialogs(QWidget* parent, bool errorFileMode)
      : parent_(parent), errorFileMode_(errorFileMode) {}

  int MessageBox(const QString& text, const QString& caption, int style) override;
  void ErrorDialog(const QString& text) override;
  bool ErrorFileMode() const override { return errorFileMode_; }
  QString SaveHexFile() override;
  QString OpenDownloadFile() override;
  QString OpenVerifyFile() override;
  void ShowVerification(const QString& report) override;
  void ShowConfiguration(const QString& raw, const QString& fuses, bool dsPic) override;
  void OpenDiagnostics() override;

  // The verification display and the diagnostics, as the main window opens them.
  std::function<void(const QString&)> showVerification;
  std::function<void()> openDiagnostics;

 private:
  QWidget* parent_;
  bool errorFileMode_;
};

}  // namespace probectl
