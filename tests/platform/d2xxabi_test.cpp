// The program-data layouts byte for byte as the 64-bit D2XX library reads and writes them, and the
// copies between them. Every field is marked with its position in the field list (1 for VendorId,
// 55 for RIsD2XX) in each of its bytes, the signature and version words with F1, F2 and F3, so
// that the expected images below show the order, the width and the padding of each field.
#include "platform/d2xxabi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tethra::d2xx {
namespace {

using Bytes = std::vector<uint8_t>;

// clang-format off
const Bytes kCurrentImage = {
    0xf1, 0xf1, 0xf1, 0xf1, 0xf2, 0xf2, 0xf2, 0xf2, 0xf3, 0xf3, 0xf3, 0xf3, 0x01, 0x01, 0x02, 0x02,
    0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x07, 0x07, 0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x11,
    0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f, 0x30,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x00,
};

const Bytes kOldImage = {
    0x01, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a,
    0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
    0x1a, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x00,
};
// clang-format on

template <typename Field>
void Mark(Field& field, uint8_t mark) {
  std::memset(&field, mark, sizeof field);
}

// A record with every byte zero, padding included, so that images compare whole.
template <typename Layout>
Layout Zeroed() {
  Layout layout;
  std::memset(&layout, 0, sizeof layout);
  return layout;
}

template <typename Layout>
void MarkFields(Layout& layout) {
  uint8_t position = 0;
#define MARK_FIELD(type, name) Mark(layout.name, ++position);
  TETHRA_D2XX_PROGRAM_DATA_FIELDS(MARK_FIELD)
#undef MARK_FIELD
}

template <typename Layout>
Bytes ImageOf(const Layout& layout) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&layout);
  return Bytes(bytes, bytes + sizeof layout);
}

FtProgramData MarkedCurrent() {
  auto data = Zeroed<FtProgramData>();
  Mark(data.Signature1, 0xf1);
  Mark(data.Signature2, 0xf2);
  Mark(data.Version, 0xf3);
  MarkFields(data);
  return data;
}

TEST(ProgramDataLayout, EachFieldLiesWhereTheLibraryReadsIt) {
  EXPECT_EQ(ImageOf(MarkedCurrent()), kCurrentImage);
  auto old = Zeroed<FtProgramDataOld>();
  MarkFields(old);
  EXPECT_EQ(ImageOf(old), kOldImage);
}

// The fields the driver reads and the simulated library writes, by name, in both layouts.
TEST(ProgramDataLayout, NamedFieldsAtTheirOffsets) {
  struct Case {
    const char* field;
    size_t current;
    size_t old;
    size_t expectedCurrent;
    size_t expectedOld;
  };
#define FIELD_CASE(name, atCurrent, atOld) \
  { #name, offsetof(FtProgramData, name), offsetof(FtProgramDataOld, name), atCurrent, atOld }
  const Case cases[] = {
      FIELD_CASE(VendorId, 12, 0),          FIELD_CASE(ProductId, 14, 2),
      FIELD_CASE(Manufacturer, 16, 8),      FIELD_CASE(ManufacturerId, 24, 16),
      FIELD_CASE(Description, 32, 24),      FIELD_CASE(SerialNumber, 40, 32),
      FIELD_CASE(MaxPower, 48, 40),         FIELD_CASE(SerNumEnable, 60, 52),
      FIELD_CASE(USBVersionEnable, 61, 53), FIELD_CASE(USBVersion, 62, 54),
  };
#undef FIELD_CASE
  for (const Case& c : cases) {
    EXPECT_EQ(c.current, c.expectedCurrent) << c.field;
    EXPECT_EQ(c.old, c.expectedOld) << c.field;
  }
  EXPECT_EQ(offsetof(FtProgramData, Version), 8u);
}

TEST(ProgramDataLayout, CopiesCarryEveryFieldAndLeaveTheSignatureWordsAlone) {
  auto old = Zeroed<FtProgramDataOld>();
  CopyProgramDataFields(MarkedCurrent(), old);
  EXPECT_EQ(ImageOf(old), kOldImage);

  auto current = Zeroed<FtProgramData>();
  Mark(current.Signature1, 0xa1);
  CopyProgramDataFields(old, current);
  Bytes expected = kCurrentImage;
  std::memset(expected.data(), 0, offsetof(FtProgramData, VendorId));
  std::memset(expected.data(), 0xa1, sizeof current.Signature1);
  EXPECT_EQ(ImageOf(current), expected);
}

}  // namespace
}  // namespace tethra::d2xx
