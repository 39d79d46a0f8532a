#include "sim/core/picregisterfile.h"

#include <algorithm>

namespace tethra::sim {

namespace {

constexpr uint8_t kT0cs = 0x20;
constexpr uint8_t kPsa = 0x08;
constexpr uint8_t kPrescaleBits = 0x07;
constexpr int kTmr0WriteHold = 2;
constexpr uint16_t kBaselineBank = 0x20;
constexpr uint16_t kMidrangeBank = 0x80;

bool MirroredInEveryBank(uint16_t offset) {
  using namespace picreg;
  return offset == kIndf || offset == kPcl || offset == kStatus || offset == kFsr ||
         offset == kPclath || offset == kIntcon;
}

}  // namespace

TPicRegisterFile::TPicRegisterFile(const TRegisterShape& shape)
    : shape_(shape),
      bytes_(size_t(shape.banks) * (shape.baseline ? kBaselineBank : kMidrangeBank), 0) {}

void TPicRegisterFile::PowerOn() {
  std::fill(bytes_.begin(), bytes_.end(), 0);
  bytes_[picreg::kStatus] = picreg::kPowerFlags;
  option_ = 0xFF;
  if (!shape_.baseline)
    bytes_[picreg::kOption] = option_;
  prescaler_ = 0;
  tmr0Hold_ = 0;
}

uint16_t TPicRegisterFile::Physical(uint16_t address) const {
  if (shape_.baseline) {
    address &= uint16_t(bytes_.size() - 1);
    return (address & 0x1F) < 0x10 ? address & 0x0F : address;
  }
  address &= uint16_t(bytes_.size() - 1);
  const uint16_t offset = address & 0x7F;
  if (MirroredInEveryBank(offset))
    return offset;
  if (offset == picreg::kTmr0)
    return address & kMidrangeBank ? picreg::kOption : picreg::kTmr0;
  if (shape_.sharedFrom != 0 && offset >= shape_.sharedFrom)
    return offset;
  return address;
}

uint16_t TPicRegisterFile::Resolve(uint8_t f) const {
  const uint8_t status = Status();
  const uint8_t fsr = bytes_[picreg::kFsr];
  if (shape_.baseline) {
    f &= 0x1F;
    if (f == picreg::kIndf)
      return fsr & 0x7F;
    return uint16_t((fsr & 0x60) | f);
  }
  f &= 0x7F;
  if (f == picreg::kIndf)
    return uint16_t(((status & picreg::kIrp) ? 0x100 : 0) | fsr);
  return uint16_t(((status & (picreg::kRp0 | picreg::kRp1)) << 2) | f);
}

uint8_t TPicRegisterFile::Peek(uint16_t address) const {
  const uint16_t at = Physical(address);
  if (at == picreg::kIndf)
    return 0;                                 // INDF pointing at itself
  if (shape_.baseline && at == picreg::kFsr)  // unimplemented bank bits read as 1
    return bytes_[at] | uint8_t(0xFF << (5 + (shape_.banks / 2)));
  return bytes_[at];
}

void TPicRegisterFile::Poke(uint16_t address, uint8_t value) {
  const uint16_t at = Physical(address);
  switch (at) {
    case picreg::kIndf:
      return;
    case picreg::kStatus:
      bytes_[at] = uint8_t((value & ~picreg::kPowerFlags) | (bytes_[at] & picreg::kPowerFlags));
      return;
    case picreg::kTmr0:
      bytes_[at] = value;
      tmr0Hold_ = kTmr0WriteHold;
      if (!(option_ & kPsa))
        prescaler_ = 0;
      return;
    default:
      break;
  }
  if (!shape_.baseline && at == picreg::kOption)
    option_ = value;
  if (!shape_.baseline && at == picreg::kPclath)
    value &= 0x1F;
  bytes_[at] = value;
}

void TPicRegisterFile::SetFlag(uint8_t flag, bool on) {
  uint8_t& status = bytes_[picreg::kStatus];
  status = on ? uint8_t(status | flag) : uint8_t(status & ~flag);
}

void TPicRegisterFile::CountCycles(int cycles) {
  for (int i = 0; i < cycles; ++i) {
    if (tmr0Hold_ > 0) {
      --tmr0Hold_;
      continue;
    }
    if (option_ & kT0cs)
      continue;
    if (!(option_ & kPsa)) {
      const int ratio = 2 << (option_ & kPrescaleBits);
      if (++prescaler_ < ratio)
        continue;
      prescaler_ = 0;
    }
    uint8_t& tmr0 = bytes_[picreg::kTmr0];
    if (++tmr0 == 0 && !shape_.baseline)
      bytes_[picreg::kIntcon] |= picreg::kT0if;
  }
}

}  // namespace tethra::sim
