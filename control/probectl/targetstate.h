// TTargetState: the settings every window of probectl shares (modes, warnings, the picture and
// its label, the target type, whether the target runs). One object for the whole program; the
// windows that show or change these settings register as observers and are told of each change,
// and load and save their own settings when the program asks all observers to.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace tethra {
class TIniFile;
}

namespace probectl {

class ITargetStateObserver {
 public:
  virtual ~ITargetStateObserver() = default;
  virtual void RunningChanged(bool /*running*/) {}
  virtual void LastMessageChanged() {}
  virtual void LoadSettings(const tethra::TIniFile& /*ini*/, const QString& /*section*/) {}
  virtual void SaveSettings(tethra::TIniFile& /*ini*/, const QString& /*section*/) {}
  virtual void WarningOptionsChanged() {}
  virtual void ModesChanged() {}
  virtual void AppearanceChanged() {}
  virtual void TargetTypeChanged() {}
};

enum class TProgramMode : uint8_t { kFast = 0, kNormal = 1 };
enum class TEraseMode : uint8_t { kBulk = 0, kWhenNeeded = 1, kNoErase = 2 };

class TTargetState {
 public:
  static TTargetState& Instance();

  void RegisterObserver(ITargetStateObserver* observer);
  void UnregisterObserver(ITargetStateObserver* observer);
  void ClearObservers();
  void LoadSettings(const tethra::TIniFile& ini, const QString& section);
  void SaveSettings(tethra::TIniFile& ini, const QString& section);

  bool Running() const { return running_; }
  void SetRunning(bool running);
  const QString& LastMessage() const { return lastMessage_; }
  void SetLastMessage(const QString& message);
  bool ShowWarnings() const { return showWarnings_; }
  void SetShowWarnings(bool show);
  uint8_t FirmwareChoice() const { return firmwareChoice_; }
  void SetFirmwareChoice(uint8_t choice);
  TProgramMode ProgramMode() const { return programMode_; }
  void SetProgramMode(TProgramMode mode);
  TEraseMode EraseMode() const { return eraseMode_; }
  void SetEraseMode(TEraseMode mode);
  uint8_t BurnMode() const { return burnMode_; }
  void SetBurnMode(uint8_t mode) { burnMode_ = mode; }
  bool LowVoltageWarning() const { return lowVoltageWarning_; }
  void SetLowVoltageWarning(bool on);
  bool ShowCompleteMessage() const { return showCompleteMessage_; }
  void SetShowCompleteMessage(bool on);
  bool TargetMessageVisible() const { return targetMessageVisible_; }
  void SetTargetMessageVisible(bool visible);
  const QString& BackgroundImage() const { return backgroundImage_; }
  void SetBackgroundImage(const QString& file);
  int TargetMessageX() const { return targetMessageX_; }
  int TargetMessageY() const { return targetMessageY_; }
  void SetTargetMessagePosition(int x, int y);
  const QString& TargetMessageText() const { return targetMessageText_; }
  void SetTargetMessageText(const QString& text);
  uint8_t TargetType() const { return targetType_; }
  void SetTargetType(uint8_t type);

  // Back to the state of a program that has loaded no settings and has no observers (tests).
  void Reset();

 private:
  TTargetState() = default;
  template <typename Operation>
  void Notify(Operation operation);

  std::vector<ITargetStateObserver*> observers_;
  bool running_ = false;
  QString lastMessage_;
  bool showWarnings_ = false;
  uint8_t firmwareChoice_ = 0;
  TProgramMode programMode_ = TProgramMode::kFast;
  TEraseMode eraseMode_ = TEraseMode::kBulk;
  uint8_t burnMode_ = 0;
  bool lowVoltageWarning_ = false;
  bool showCompleteMessage_ = false;
  bool targetMessageVisible_ = false;
  QString backgroundImage_;
  int targetMessageX_ = 0;
  int targetMessageY_ = 0;
  QString targetMessageText_;
  uint8_t targetType_ = 0;
};

}  // namespace probectl
