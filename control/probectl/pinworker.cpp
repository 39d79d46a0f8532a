#include "control/probectl/pinworker.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <algorithm>

#include "control/probectl/advancedtexts.h"

namespace probectl {

using namespace advancedtexts;

namespace {

constexpr int kReferenceReads = 3;

bool ValidDeviceId(uint32_t value) {
  return value != 0 && value != 0x3FFF && value != 0xFFFF && value != 0xFFFFFFFF;
}

QString Hex8(uint32_t value) {
  return QString::number(value, 16).toUpper().rightJustified(8, '0');
}

QString CountLine(uint32_t reference, int correct, int incorrect) {
  if (reference == 0)
    return kCountingDisabled;
  return kDeviceIdPrefix + Hex8(reference) + kCorrectCount + QString::number(correct) +
         kIncorrectCount + QString::number(incorrect);
}

QString FinalLine(uint32_t reference, int correct, int incorrect) {
  if (reference == 0)
    return kNoValidDeviceId;
  const int total = correct + incorrect;
  const double percent = total == 0 ? 0.0 : 100.0 * correct / total;
  return CountLine(reference, correct, incorrect) + kPercentageCorrect +
         QString::number(percent, 'f', 2);
}

// One read: the value of the first family in the answer; false after a failed call, which is
// reported and ends the worker.
bool ReadOnce(TPinWorker& worker, const TDeviceIdCall& readId, uint8_t selector, QStringList& lines,
              uint32_t& value) {
  QString text, message;
  if (!readId(selector, text, message)) {
    worker.Fail(message);
    lines[2] = message;
    worker.Report(lines);
    return false;
  }
  value = FirstDeviceId(text).value_or(0);
  return true;
}

}  // namespace

TPinWorker::TPinWorker(QObject* parent) : QObject(parent) {}

TPinWorker::~TPinWorker() {
  RequestStop();
  if (thread_.joinable())
    thread_.join();
}

void TPinWorker::Start(std::function<void(TPinWorker&)> body) {
  stopRequested_ = false;
  finished_ = false;
  thread_ = std::thread([this, body = std::move(body)] {
    body(*this);
    finished_ = true;
    emit Finished();
  });
}

void TPinWorker::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void TPinWorker::Stop() {
  RequestStop();
  if (!thread_.joinable())
    return;
  if (!finished_) {
    QEventLoop loop;
    connect(this, &TPinWorker::Finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // The worker may have ended between the test above and the connection.
    if (!finished_)
      loop.exec();
  }
  thread_.join();
}

bool TPinWorker::WaitOrStop(int ms) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms),
                        [this] { return stopRequested_.load(); });
}

void RunSquareWave(TPinWorker& worker, const TVoltageCall& setVoltage, int highMs) {
  const QStringList lines = {kSquareWaveRunning, kClickAgainToStop};
  worker.Report(lines);
  QString message;
  bool failed = false;
  while (!failed && !worker.StopRequested()) {
    failed = !setVoltage(true, message);
    if (!failed)
      worker.WaitOrStop(highMs);
    // Vpp goes off whether the wait ran out or was cut short: the chip is never left at 13 V.
    QString offMessage;
    if (!setVoltage(false, offMessage) && !failed) {
      failed = true;
      message = offMessage;
    }
    if (!failed)
      worker.Report(lines);
  }
  if (failed) {
    worker.Fail(message);
    worker.Report({message});
    return;
  }
  worker.Report({kOperationComplete});
}

void RunContinuousRead(TPinWorker& worker, const TDeviceIdCall& readId, uint8_t selector) {
  QStringList lines = {kSignalOnB6B7, kClickAgainToStop, QString()};
  worker.Report(lines);
  std::vector<uint32_t> first;
  for (int i = 0; i < kReferenceReads; ++i) {
    uint32_t value = 0;
    if (!ReadOnce(worker, readId, selector, lines, value))
      return;
    first.push_back(value);
  }
  const uint32_t reference = ReferenceDeviceId(first);
  int correct = 0, incorrect = 0;
  while (!worker.StopRequested()) {
    lines[2] = CountLine(reference, correct, incorrect);
    worker.Report(lines);
    uint32_t value = 0;
    if (!ReadOnce(worker, readId, selector, lines, value))
      return;
    ++(value == reference ? correct : incorrect);
  }
  lines[2] = FinalLine(reference, correct, incorrect);
  worker.Report(lines);
}

std::optional<uint32_t> DeviceIdOf(const QString& idText, const QString& key) {
  for (const QString& line : idText.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts)) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0 || line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
      continue;
    bool ok = false;
    const uint32_t value = line.mid(equals + 1).trimmed().toUInt(&ok, 16);
    if (ok)
      return value;
  }
  return std::nullopt;
}

std::optional<uint32_t> FirstDeviceId(const QString& idText) {
  for (const char* key : {"PIC16", "PIC18", "DSPIC"})
    if (const auto value = DeviceIdOf(idText, key))
      return value;
  return std::nullopt;
}

uint32_t ReferenceDeviceId(const std::vector<uint32_t>& values) {
  uint32_t reference = 0;
  ptrdiff_t best = 0;
  for (uint32_t value : values) {
    if (!ValidDeviceId(value))
      continue;
    const ptrdiff_t count = std::count(values.begin(), values.end(), value);
    if (count > best) {
      best = count;
      reference = value;
    }
  }
  return reference;
}

}  // namespace probectl
