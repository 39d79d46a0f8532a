#include "control/probectl/targetstate.h"

#include <algorithm>

namespace probectl {

TTargetState& TTargetState::Instance() {
  static TTargetState state;
  return state;
}

template <typename Operation>
void TTargetState::Notify(Operation operation) {
  // A copy: an observer may register or leave while it is told.
  const std::vector<ITargetStateObserver*> observers = observers_;
  for (ITargetStateObserver* observer : observers)
    operation(*observer);
}

void TTargetState::RegisterObserver(ITargetStateObserver* observer) {
  observers_.push_back(observer);
  observer->RunningChanged(running_);
}

void TTargetState::UnregisterObserver(ITargetStateObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TTargetState::ClearObservers() {
  observers_.clear();
}

void TTargetState::LoadSettings(const tethra::TIniFile& ini, const QString& section) {
  Notify([&](ITargetStateObserver& o) { o.LoadSettings(ini, section); });
}

void TTargetState::SaveSettings(tethra::TIniFile& ini, const QString& section) {
  Notify([&](ITargetStateObserver& o) { o.SaveSettings(ini, section); });
}

void TTargetState::SetRunning(bool running) {
  if (running == running_)
    return;
  running_ = running;
  Notify([&](ITargetStateObserver& o) { o.RunningChanged(running); });
}

void TTargetState::SetLastMessage(const QString& message) {
  if (message == lastMessage_)
    return;
  lastMessage_ = message;
  Notify([](ITargetStateObserver& o) { o.LastMessageChanged(); });
}

void TTargetState::SetShowWarnings(bool show) {
  showWarnings_ = show;
  Notify([](ITargetStateObserver& o) { o.WarningOptionsChanged(); });
}

void TTargetState::SetFirmwareChoice(uint8_t choice) {
  firmwareChoice_ = choice;
  Notify([](ITargetStateObserver& o) { o.WarningOptionsChanged(); });
}

void TTargetState::SetProgramMode(TProgramMode mode) {
  programMode_ = mode;
  Notify([](ITargetStateObserver& o) { o.ModesChanged(); });
}

void TTargetState::SetEraseMode(TEraseMode mode) {
  eraseMode_ = mode;
  Notify([](ITargetStateObserver& o) { o.ModesChanged(); });
}

void TTargetState::SetLowVoltageWarning(bool on) {
  lowVoltageWarning_ = on;
  Notify([](ITargetStateObserver& o) { o.WarningOptionsChanged(); });
}

void TTargetState::SetShowCompleteMessage(bool on) {
  showCompleteMessage_ = on;
  Notify([](ITargetStateObserver& o) { o.WarningOptionsChanged(); });
}

void TTargetState::SetTargetMessageVisible(bool visible) {
  if (visible == targetMessageVisible_)
    return;
  targetMessageVisible_ = visible;
  Notify([](ITargetStateObserver& o) { o.AppearanceChanged(); });
}

void TTargetState::SetBackgroundImage(const QString& file) {
  if (file == backgroundImage_)
    return;
  backgroundImage_ = file;
  Notify([](ITargetStateObserver& o) { o.AppearanceChanged(); });
}

void TTargetState::SetTargetMessagePosition(int x, int y) {
  if (x == targetMessageX_ && y == targetMessageY_)
    return;
  targetMessageX_ = x;
  targetMessageY_ = y;
  Notify([](ITargetStateObserver& o) { o.AppearanceChanged(); });
}

void TTargetState::SetTargetMessageText(const QString& text) {
  if (text == targetMessageText_)
    return;
  targetMessageText_ = text;
  Notify([](ITargetStateObserver& o) { o.AppearanceChanged(); });
}

void TTargetState::SetTargetType(uint8_t type) {
  targetType_ = type;
  Notify([](ITargetStateObserver& o) { o.TargetTypeChanged(); });
}

void TTargetState::Reset() {
  *this = TTargetState();
}

}  // namespace probectl
