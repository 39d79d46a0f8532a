// The serial tests window: drives the serial link by hand through the library's raw link-level
// commands. While it is shown the library's own port is set aside; the tests open a COM port,
// reset the ICD and wait for its greeting, and walk the ICD through the baud rates. Each raw
// command that fails writes one line into the results, which can be saved; a test in which
// nothing failed shows its completion text, red for a moment.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "control/tethra.h"

class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace probectl {

// The raw link-level commands the tests use.
enum class TRawCommand : uint8_t {
  kSetPortAside = 0,
  kGivePortBack = 1,
  kOpenPort = 2,
  kFreePort = 3,
  kResetAndGreet = 4,
  kSendPacket = 5,
  kReadAndAcknowledge = 7,
};

class Tcommdiagwnd : public QDialog {
  Q_OBJECT

 public:
  explicit Tcommdiagwnd(tethra::host::TDriverBinding& driver, QWidget* parent = nullptr);

  // The option text that opens COM port `port` at `baud`: LF then CR between the two.
  static std::string PortOptions(int port, uint32_t baud);
  // The ICD's code of a baud rate; 255 for a rate it does not know.
  static uint8_t BaudCode(uint32_t baud);

  // How long a completion text stays red (500 ms; tests set 0).
  void SetFlashTime(int milliseconds) { flashTime_ = milliseconds; }
  // Where "Save Results" writes (default: the file the save dialog chooses).
  std::function<QString()> chooseFile;

  QString Results() const;
  bool Busy() const { return busy_; }
  void SetPort(int port);
  QPushButton* Button(const char* name) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Begin();
  void Finish(const QString& completion);
  void AddLine(const QString& line);
  // One raw command; false, with a line for it when failureLine is set, when it fails.
  bool Raw(TRawCommand command, const std::string& data, std::string* reply = nullptr,
           const QString& failurePrefix = QString());
  void OpenAt(uint32_t baud, const QString& failurePrefix = QString());
  void PortTest();
  void ResetTest();
  void BaudRateTest();
  void BaudStep(uint32_t baud);
  void SaveResults();
  void EnableControls(bool enabled);
  void Pause(int milliseconds);

  tethra::host::TDriverBinding& driver_;
  QSpinBox* port_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  bool busy_ = false;
  int flashTime_ = 500;
};

}  // namespace probectl
