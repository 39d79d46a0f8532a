// The download progress window: the library's progress callback lands here while an operation
// runs. The callback has no context argument, so one view at a time is the callback's target
// (the library runs one operation at a time anyway).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>

#include <tethra.h>

namespace probectl {

class Tprogressview : public QDialog {
  Q_OBJECT

 public:
  explicit Tprogressview(QWidget* parent = nullptr);
  ~Tprogressview() override;

  // Makes this view the progress callback's target and marks an operation running: the next
  // callback shows the window at 0 and clears an earlier cancel request.
  void BeginOperation();
  // Hides the window and marks it idle.
  void EndOperation();
  bool OperationRunning() const { return running_; }

  // One progress report; false once Cancel was pressed.
  bool Report(int32_t position, bool cancelAllowed, const QString& caption);
  int Percent() const;
  bool CancelRequested() const { return cancelRequested_; }

  // The function to hand to the library.
  static TethraProgressCallback Callback() { return &OnProgress; }

 signals:
  // Each report, after the window showed it.
  void Reported(int percent);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  static uint8_t OnProgress(int32_t position, uint8_t cancelable, const uint8_t* caption);

  QLabel* percent_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  bool running_ = false;
  bool firstReport_ = true;
  bool cancelRequested_ = false;
};

}  // namespace probectl
