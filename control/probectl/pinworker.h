// The workers of the family frames: a square wave on MCLR and continuous device-ID reads. Each
// calls the library from its own thread while the window keeps every other control disabled, so
// no other library call is made meanwhile. A worker never touches a window: its reports and
// errors are signals, which Qt queues to the window thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace probectl {

class TPinWorker : public QObject {
  Q_OBJECT

 public:
  explicit TPinWorker(QObject* parent = nullptr);
  // Stops the worker and waits for its thread.
  ~TPinWorker() override;

  // Runs body on the worker's thread.
  void Start(std::function<void(TPinWorker&)> body);
  // Asks the worker to stop and waits for it to end; the window thread keeps processing events
  // meanwhile, so the worker's last reports arrive.
  void Stop();
  bool Running() const { return thread_.joinable() && !finished_; }
  // Asks the worker to stop without waiting for it (any thread).
  void RequestStop();

  // ---- for the body, on the worker's thread ----
  bool StopRequested() const { return stopRequested_; }
  // Waits ms milliseconds or until a stop is asked for; true when asked to stop.
  bool WaitOrStop(int ms);
  void Report(const QStringList& lines) { emit Reported(lines); }
  void Fail(const QString& message) { emit Failed(message); }

 signals:
  void Reported(const QStringList& lines);
  void Failed(const QString& message);
  void Finished();

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
};

// One library call of a worker; message: the library's text.
using TVoltageCall = std::function<bool(bool on, QString& message)>;
using TDeviceIdCall = std::function<bool(uint8_t selector, QString& idText, QString& message)>;

// Vpp on for a second, off, and again, until stopped; Vpp is switched off before it ends.
void RunSquareWave(TPinWorker& worker, const TVoltageCall& setVoltage, int highMs = 1000);
// Three device-ID reads give the reference, then each further read counts as correct or not.
void RunContinuousRead(TPinWorker& worker, const TDeviceIdCall& readId, uint8_t selector);

// The value of "key=value" in the library's device-ID text.
std::optional<uint32_t> DeviceIdOf(const QString& idText, const QString& key);
// The value of the first key among PIC16, PIC18 and DSPIC that the text holds.
std::optional<uint32_t> FirstDeviceId(const QString& idText);
// The value read most often among the valid ones (the first wins a tie); 0 when none is valid.
uint32_t ReferenceDeviceId(const std::vector<uint32_t>& values);

}  // namespace probectl
