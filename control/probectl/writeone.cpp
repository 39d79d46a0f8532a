#include "control/probectl/writeone.h"

#include <QFormLayout>

#include "control/probectl/advancedtexts.h"

namespace probectl {

namespace {

constexpr int kMaxHexDigits = 6;

}  // namespace

std::optional<uint32_t> ParseHexField(const QString& text) {
  const QString digits = text.trimmed().toUpper();
  if (digits.isEmpty() || digits.size() > kMaxHexDigits)
    return std::nullopt;
  for (QChar c : digits)
    if (!c.isDigit() && (c < 'A' || c > 'F'))
      return std::nullopt;
  return digits.toUInt(nullptr, 16);
}

TWriteOne::TWriteOne(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("writeone");
  setWindowTitle(advancedtexts::kWriteOneCaption);
  auto* layout = new QFormLayout(this);
  address_ = new QLineEdit(this);
  value_ = new QLineEdit(this);
  write_ = new QPushButton("Write", this);
  write_->setDefault(true);
  layout->addRow("Address (Hex)", address_);
  layout->addRow("Value (Hex)", value_);
  layout->addRow(write_);
  connect(write_, &QPushButton::clicked, this, &TWriteOne::Write);
}

void TWriteOne::Write() {
  const auto address = ParseHexField(address_->text());
  const auto value = ParseHexField(value_->text());
  if (!address || !value) {
    if (onInvalid)
      onInvalid(advancedtexts::kInvalidHex);
    return;
  }
  if (onWrite)
    onWrite(*address, static_cast<uint16_t>(*value));
}

}  // namespace probectl
