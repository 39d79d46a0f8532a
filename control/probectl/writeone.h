// The write-one-word window: an address and a value in hex, and "Write". The advanced window
// does the write; this window checks the fields and hands them over.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <optional>

namespace probectl {

// 1 to 6 hex digits after upper-casing and trimming; none otherwise.
std::optional<uint32_t> ParseHexField(const QString& text);

class TWriteOne : public QDialog {
  Q_OBJECT

 public:
  explicit TWriteOne(QWidget* parent = nullptr);

  // Called with the address and value of a press of "Write" with valid fields.
  std::function<void(uint32_t address, uint16_t value)> onWrite;
  // Shows a message (the window's caller decides how).
  std::function<void(const QString& text)> onInvalid;

  QLineEdit* Address() const { return address_; }
  QLineEdit* Value() const { return value_; }
  QPushButton* WriteButton() const { return write_; }

 private:
  void Write();

  QLineEdit* address_;
  QLineEdit* value_;
  QPushButton* write_;
};

}  // namespace probectl
