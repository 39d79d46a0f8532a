// The frames of the advanced window's right panel and what their buttons do: the programming
// pins driven by hand, the device ID of one family, the two pin workers, and the erase, blank
// check and verify operations.
#include <QLayout>
#include <algorithm>

#include "control/probectl/advancedctrl.h"
#include "control/probectl/advancedtexts.h"
#include "control/probectl/drivercall.h"
#include "control/probectl/hostdialogs.h"
#include "control/probectl/progressview.h"

namespace probectl {

using namespace advancedtexts;
using tethra::host::FromShortText;

namespace {

// The old Wren-40 boards cannot measure the target's supply.
constexpr uint8_t kRevisionMask = 0x1F;
constexpr uint8_t kLastRevisionWithoutVdd = 2;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

void SetBold(QPushButton* button, bool bold) {
  QFont font = button->font();
  font.setBold(bold);
  button->setFont(font);
}

}  // namespace

// ---- showing and closing frames ----

void TAdvancedCtrl::ToggleFrame(TFrameKind kind) {
  const bool same = frame_ != nullptr && frameKind_ == kind;
  if (same)
    CloseFrame();
  else
    ShowFrame(kind);
  for (const auto& [button, buttonKind] : frameButtons_)
    SetBold(button, frame_ != nullptr && buttonKind == frameKind_);
}

void TAdvancedCtrl::ShowFrame(TFrameKind kind) {
  const bool first = frame_ == nullptr;
  if (first)
    widthWithoutFrame_ = width();
  delete frame_;
  frameKind_ = kind;
  if (kind == TFrameKind::kEraseVerify) {
    auto* frame = new Tdelframe(framePanel_);
    ConnectEraseFrame(*frame);
    frame_ = frame;
  } else {
    auto* frame = new TFamilyFrame(FamilyFrameKind(kind), framePanel_);
    ConnectFamilyFrame(*frame);
    frame_ = frame;
  }
  framePanel_->layout()->addWidget(frame_);
  framePanel_->show();
  if (first) {
    layout()->activate();
    resize(widthWithoutFrame_ + framePanel_->sizeHint().width() + layout()->spacing(),
           std::max(height(), minimumSizeHint().height()));
  }
}

void TAdvancedCtrl::CloseFrame() {
  delete frame_;
  frame_ = nullptr;
  framePanel_->hide();
  layout()->activate();
  resize(std::max(widthWithoutFrame_, minimumSizeHint().width()), height());
}

std::vector<QPushButton*> TAdvancedCtrl::FrameButtons() const {
  if (auto* family = qobject_cast<TFamilyFrame*>(frame_))
    return family->Buttons();
  if (auto* erase = qobject_cast<Tdelframe*>(frame_))
    return erase->Buttons();
  return {};
}

void TAdvancedCtrl::SetFrameButtonsEnabled(bool enabled) {
  for (QPushButton* button : FrameButtons())
    button->setEnabled(enabled);
}

void TAdvancedCtrl::ConnectFamilyFrame(TFamilyFrame& frame) {
  const TFamilyFrameKind& kind = frame.Kind();
  connect(frame.vpp, &QPushButton::clicked, this, [this] { Run([this] { MclrVpp(); }); });
  connect(frame.vdd, &QPushButton::clicked, this, [this] { Run([this] { MclrVdd(); }); });
  connect(frame.vss, &QPushButton::clicked, this, [this] { Run([this] { MclrVss(); }); });
  connect(frame.singleShot, &QPushButton::clicked, this,
          [this, &kind] { Run([this, &kind] { SingleShot(kind); }); });
  connect(frame.readVdd, &QPushButton::clicked, this, [this] { Run([this] { ReadVdd(); }); });
  QPushButton* square = frame.squareWave;
  connect(square, &QPushButton::clicked, this, [this, square] { SquareWave(square); });
  QPushButton* continuous = frame.continuous;
  connect(continuous, &QPushButton::clicked, this,
          [this, continuous, &kind] { ContinuousRead(continuous, kind.continuous); });
}

void TAdvancedCtrl::ConnectEraseFrame(Tdelframe& frame) {
  connect(frame.chipErase, &QPushButton::clicked, this,
          [this] { Run([this] { EraseChip(2, kChipErased); }); });
  connect(frame.programErase, &QPushButton::clicked, this,
          [this] { Run([this] { EraseChip(0, kProgramMemoryErased); }); });
  connect(frame.eepromErase, &QPushButton::clicked, this,
          [this] { Run([this] { EraseChip(1, kDataEepromErased); }); });
  connect(frame.chipBlank, &QPushButton::clicked, this, [this] { Run([this] { BlankCheck(1); }); });
  connect(frame.programBlank, &QPushButton::clicked, this,
          [this] { Run([this] { BlankCheck(2); }); });
  connect(frame.eepromBlank, &QPushButton::clicked, this,
          [this] { Run([this] { BlankCheck(3); }); });
  connect(frame.verifyFile, &QPushButton::clicked, this,
          [this] { Run([this] { VerifyAgainstFile(); }); });
}

// ---- the family frames ----

void TAdvancedCtrl::MclrVpp() {
  TDriverCall call;
  if (!call(driver_.Exports().DBG_SET_PROGRAMMING_VOLTAGE, uint8_t(1))) {
    Fail(call.message);
    return;
  }
  state_.SetLastMessage(kVppOnMclr);
  state_.SetRunning(false);
}

void TAdvancedCtrl::MclrVdd() {
  TDriverCall call;
  if (!call(driver_.Exports().DBG_MCLR_VDD)) {
    Fail(call.message);
    return;
  }
  state_.SetLastMessage(kVddOnMclr);
  state_.SetRunning(true);
}

void TAdvancedCtrl::MclrVss() {
  TDriverCall call;
  if (!call(driver_.Exports().DBG_HALT)) {
    Fail(call.message);
    return;
  }
  state_.SetLastMessage(kVssOnMclr);
  state_.SetRunning(false);
}

void TAdvancedCtrl::SingleShot(const TFamilyFrameKind& kind) {
  TethraShortText ids{};
  TDriverCall call;
  if (!call(driver_.Exports().DBG_GET_DEVICE_ID, kind.selector, static_cast<uint8_t*>(ids),
            int32_t(255))) {
    Fail(call.message);
    return;
  }
  const auto id = DeviceIdOf(Q(FromShortText(ids)), kind.key);
  const QString text =
      kDeviceIdPrefix + (id ? QString::number(*id, 16).toUpper().rightJustified(4, '0') : "");
  dialogs_->MessageBox(text, "ICD", kStyleOk);
  state_.SetLastMessage(text);
}

void TAdvancedCtrl::ReadVdd() {
  TDriverCall call;
  const std::string port = connection_ != nullptr ? connection_->PortText() : std::string();
  uint8_t revision = 0;
  if (QString::fromStdString(port).toUpper().contains(kWren40) &&
      call(driver_.Exports().DBG_READ_REVISION, &revision) &&
      (revision & kRevisionMask) <= kLastRevisionWithoutVdd) {
    dialogs_->MessageBox(kWrenCannotReadVdd, "ICD", kStyleOk);
    state_.SetLastMessage(kWrenVddMessage);
    return;
  }
  double vdd = 0;
  if (!call(driver_.Exports().DBG_READ_VDD, uint8_t(0), &vdd)) {
    Fail(call.message);
    return;
  }
  const QString text = kTargetVdd + QString::number(vdd, 'f', 2);
  dialogs_->MessageBox(text, "ICD", kStyleOk);
  state_.SetLastMessage(text);
}

// ---- the pin workers ----

void TAdvancedCtrl::ToggleWorker(QPushButton* button, std::function<void(TPinWorker&)> body) {
  if (worker_) {
    button->setEnabled(false);
    worker_->Stop();
    worker_.reset();
    EnableControls();
    return;
  }
  if (busy_)
    return;
  DisableControls();
  button->setEnabled(true);
  worker_ = std::make_unique<TPinWorker>();
  connect(worker_.get(), &TPinWorker::Reported, this,
          [this](const QStringList& lines) { result_->setPlainText(lines.join('\n')); });
  connect(worker_.get(), &TPinWorker::Failed, this,
          [this](const QString& message) { dialogs_->ErrorDialog(message); });
  worker_->Start(std::move(body));
}

void TAdvancedCtrl::SquareWave(QPushButton* button) {
  const TethraFn_DBG_SET_PROGRAMMING_VOLTAGE setVoltage =
      driver_.Exports().DBG_SET_PROGRAMMING_VOLTAGE;
  ToggleWorker(button, [setVoltage](TPinWorker& worker) {
    RunSquareWave(worker, [setVoltage](bool on, QString& message) {
      TDriverCall call;
      const bool done = call(setVoltage, uint8_t(on));
      message = Q(call.message);
      return done;
    });
  });
}

void TAdvancedCtrl::ContinuousRead(QPushButton* button, uint8_t selector) {
  const TethraFn_DBG_GET_DEVICE_ID readIds = driver_.Exports().DBG_GET_DEVICE_ID;
  ToggleWorker(button, [readIds, selector](TPinWorker& worker) {
    RunContinuousRead(
        worker,
        [readIds](uint8_t families, QString& idText, QString& message) {
          TethraShortText ids{};
          TDriverCall call;
          const bool done = call(readIds, families, static_cast<uint8_t*>(ids), int32_t(255));
          idText = Q(FromShortText(ids));
          message = Q(call.message);
          return done;
        },
        selector);
  });
}

// ---- the erase and verify frame ----

void TAdvancedCtrl::EraseChip(uint8_t kind, const char* done) {
  TDriverCall call;
  if (call(driver_.Exports().DBG_ERASE_CHIP, kind))
    state_.SetLastMessage(done);
  else
    Fail(call.message);
}

void TAdvancedCtrl::BlankCheck(int32_t region) {
  progress_->BeginOperation();
  TDriverCall call;
  const bool checked =
      call(driver_.Exports().DBG_VERIFY_BLANK, region, uint8_t(1), Tprogressview::Callback());
  progress_->EndOperation();
  if (!checked) {
    Fail(call.message);
    return;
  }
  ShowVerificationResults();
}

void TAdvancedCtrl::VerifyAgainstFile() {
  const QString title = windowTitle();
  setWindowTitle(kVerifyTitle);
  const QString file = dialogs_->OpenVerifyFile();
  setWindowTitle(title);
  if (file.isEmpty())
    return;
  TethraShortText name{};
  tethra::host::ToShortText(file.toStdString(), name);
  progress_->BeginOperation();
  TDriverCall call;
  const bool verified = call(driver_.Exports().DBG_VERIFY_HEX_FILE,
                             static_cast<const uint8_t*>(name), Tprogressview::Callback());
  progress_->EndOperation();
  if (!verified) {
    Fail(call.message);
    return;
  }
  ShowVerificationResults();
}

void TAdvancedCtrl::ShowVerificationResults() {
  const auto results = driver_.Exports().DBG_GET_VERIFICATION_RESULTS;
  TethraShortText message{};
  int32_t size = 0;
  if (results(nullptr, 0, &size, message) == 0) {
    Fail(FromShortText(message));
    return;
  }
  if (size <= 0) {
    state_.SetLastMessage(kVerificationComplete);
    return;
  }
  state_.SetLastMessage(kVerificationErrors);
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  if (results(text.data(), size, &size, message) == 0) {
    Fail(FromShortText(message));
    return;
  }
  dialogs_->ShowVerification(QString::fromLatin1(text.data()));
}

}  // namespace probectl
