// The frames of the advanced window's right panel. The three family frames drive the
// programming pins by hand and read the device ID of their family; the erase and verify frame
// erases and blank-checks parts of the chip. The frames only hold their buttons; the advanced
// window runs what they ask for.
#pragma once

#include <QFrame>
#include <QPushButton>
#include <cstdint>
#include <vector>

namespace probectl {

enum class TFrameKind : uint8_t { kPic16, kPic18, kDsPic, kEraseVerify };

// What tells the family frames apart.
struct TFamilyFrameKind {
  TFrameKind kind;
  const char* label;   // "Pic16"
  uint8_t selector;    // device-ID selector of "Single Shot"
  uint8_t continuous;  // device-ID selector of the continuous read
  const char* key;     // the family key of the device-ID text
  const char* continuousCaption;
};

const TFamilyFrameKind& FamilyFrameKind(TFrameKind kind);

class TFamilyFrame : public QFrame {
  Q_OBJECT

 public:
  TFamilyFrame(const TFamilyFrameKind& kind, QWidget* parent = nullptr);
  const TFamilyFrameKind& Kind() const { return kind_; }
  std::vector<QPushButton*> Buttons() const;

  QPushButton* vpp;
  QPushButton* vdd;
  QPushButton* vss;
  QPushButton* squareWave;
  QPushButton* singleShot;
  QPushButton* continuous;
  QPushButton* readVdd;

 private:
  const TFamilyFrameKind& kind_;
};

class Tdelframe : public QFrame {
  Q_OBJECT

 public:
  explicit Tdelframe(QWidget* parent = nullptr);
  std::vector<QPushButton*> Buttons() const;

  QPushButton* chipErase;
  QPushButton* programErase;
  QPushButton* eepromErase;
  QPushButton* eepromBlank;
  QPushButton* programBlank;
  QPushButton* chipBlank;
  QPushButton* verifyFile;
};

}  // namespace probectl
