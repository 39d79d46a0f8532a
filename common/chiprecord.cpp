#include "common/chiprecord.h"

#include <algorithm>
#include <stdexcept>

namespace tethra {

namespace {

constexpr size_t kFuseSize = 6;
constexpr size_t kAliasSize = 4;

size_t FuseOffset(int i) {
  return chipfield::kFuseOptions + kFuseSize * static_cast<size_t>(i);
}
size_t AliasOffset(int i) {
  return debugfield::kAliasEntries + kAliasSize * static_cast<size_t>(i - 1);
}

bool ContainsText(const std::string& name, std::string_view part) {
  return name.find(part) != std::string::npos;
}

// The first named option of a family-1 chip with the given name.
bool SpecialOptionBits(const TChipRecord& record, const TStringTable& strings,
                       std::string_view wanted, uint16_t& bits) {
  if (record.Family() != kFamily14Bit)
    return false;
  for (const NamedFuse& fuse : NamedFuses(record, strings)) {
    if (fuse.Name == wanted) {
      bits = fuse.Option.Value & fuse.Option.Mask;
      return true;
    }
  }
  return false;
}

}  // namespace

TStringTable::TStringTable(std::string text) : text_(std::move(text)) {
  if (text_.empty())
    return;
  starts_.push_back(0);
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\0' && i + 1 < text_.size())
      starts_.push_back(i + 1);
  }
}

std::string TStringTable::Get(int n) const {
  if (n < 1 || static_cast<size_t>(n) > starts_.size())
    return {};
  const size_t start = starts_[static_cast<size_t>(n) - 1];
  const size_t end = text_.find('\0', start);
  return text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string StringRecordPayload(std::span<const uint8_t, kChipRecordSize> record) {
  size_t end = 60;
  while (end < kChipRecordSize &&
         !(record[end] == 0 && end + 1 < kChipRecordSize && record[end + 1] == 0)) {
    ++end;
  }
  return std::string(record.begin() + 60, record.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string TChipRecord::Name() const {
  const size_t length = std::min<size_t>(Bytes[chipfield::kName], kMaxRecordNameLength);
  return std::string(Bytes.begin() + 1, Bytes.begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

bool TChipRecord::MatchesDeviceId(uint16_t id) const {
  const uint16_t mask = DeviceIdMask();
  const uint16_t own = DeviceId() & mask;
  return own != 0 && own == (id & mask);
}

FuseOption TChipRecord::Fuse(int i) const {
  if (i < 1 || i > kMaxFuseOptions)
    return {};
  const size_t at = FuseOffset(i);
  const uint8_t last = Bytes[at + 5];
  return FuseOption{.Mask = U16(at),
                    .Value = U16(at + 2),
                    .NameNumber = static_cast<uint16_t>(Bytes[at + 4] + 256 * (last >> 6)),
                    .Word = static_cast<uint8_t>(last & 0x3F)};
}

AliasEntry TChipRecord::Alias(int i) const {
  if (i < 1 || i > kMaxAliasEntries)
    return {};
  const size_t at = AliasOffset(i);
  return AliasEntry{.Address = U16(at), .Parameter = Bytes[at + 2], .Kind = Bytes[at + 3]};
}

std::span<const uint8_t> TChipRecord::ExecutiveCode(size_t n) const {
  return std::span<const uint8_t>(Bytes).subspan(debugfield::kCode,
                                                 std::min(n, kDebugCodeCapacity));
}

void TChipRecord::SetName(std::string_view name) {
  if (name.size() > kMaxRecordNameLength)
    throw std::length_error("record name longer than 58 characters: " + std::string(name));
  std::fill(Bytes.begin(), Bytes.begin() + chipfield::kKind, 0);
  Bytes[chipfield::kName] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), Bytes.begin() + 1);
}

void TChipRecord::SetFuse(int i, const FuseOption& option) {
  if (i < 1 || i > kMaxFuseOptions)
    throw std::out_of_range("fuse option number outside 1-150");
  if (option.NameNumber > 0x3FF || option.Word > 0x3F)
    throw std::out_of_range("fuse option name number or word number too large");
  const size_t at = FuseOffset(i);
  SetU16(at, option.Mask);
  SetU16(at + 2, option.Value);
  Bytes[at + 4] = static_cast<uint8_t>(option.NameNumber & 0xFF);
  Bytes[at + 5] = static_cast<uint8_t>(((option.NameNumber >> 8) << 6) | option.Word);
}

void TChipRecord::SetAlias(int i, const AliasEntry& entry) {
  if (i < 1 || i > kMaxAliasEntries)
    throw std::out_of_range("alias entry number outside 1-47");
  const size_t at = AliasOffset(i);
  SetU16(at, entry.Address);
  Bytes[at + 2] = entry.Parameter;
  Bytes[at + 3] = entry.Kind;
}

void TChipRecord::SetU16(size_t offset, uint16_t value) {
  Bytes.at(offset) = static_cast<uint8_t>(value);
  Bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void TChipRecord::SetU32(size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i)
    Bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<NamedFuse> NamedFuses(const TChipRecord& record, const TStringTable& strings) {
  std::vector<NamedFuse> fuses;
  for (int i = 1; i <= kMaxFuseOptions; ++i) {
    const FuseOption option = record.Fuse(i);
    std::string name = strings.Get(option.NameNumber);
    if (name.empty())
      break;
    fuses.push_back(NamedFuse{.Number = i, .Option = option, .Name = std::move(name)});
  }
  return fuses;
}

uint8_t ConfigWordCount(const TChipRecord& record, const TStringTable& strings) {
  if (record.Family() == kFamily16Bit) {
    const std::string name = record.Name();
    if (ContainsText(name, "HJ") || ContainsText(name, "33F") ||
        TraitsOf(record.Algorithm()).eightConfigWords)
      return 8;
    return ContainsText(name, "FJ") ? 2 : 7;
  }
  uint8_t count = 1;
  for (const NamedFuse& fuse : NamedFuses(record, strings))
    count = std::max(count, fuse.Option.Word);
  return count;
}

std::string DescribeConfigWord(const TChipRecord& record, const TStringTable& strings, int word,
                               uint16_t value) {
  std::string text;
  for (const NamedFuse& fuse : NamedFuses(record, strings)) {
    const FuseOption& option = fuse.Option;
    if (option.Word == word && option.Mask != 0 && (value & option.Mask) == option.Value)
      text += " " + fuse.Name;
  }
  return text;
}

bool GetReservedBits(const TChipRecord& record, const TStringTable& strings, uint16_t& bits) {
  return SpecialOptionBits(record, strings, "RESERVED", bits);
}

bool GetNoDebugBits(const TChipRecord& record, const TStringTable& strings, uint16_t& bits) {
  return SpecialOptionBits(record, strings, "NODEBUG", bits);
}

}  // namespace tethra
