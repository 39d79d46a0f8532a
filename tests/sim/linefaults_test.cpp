#include "sim/core/linefaults.h"

#include <gtest/gtest.h>

namespace tethra::sim {
namespace {

TEST(LineFaults, ScheduledFaultsHitExactlyTheByteNamed) {
  TLineFaults faults;
  faults.Schedule(1, TFaultKind::kDrop);
  faults.Schedule(3, TFaultKind::kCorrupt);
  const std::string out = faults.Apply("ABCDE");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], 'C');
  EXPECT_NE(out[2], 'D');
  EXPECT_EQ(out[3], 'E');
  // Positions count across calls.
  faults.Schedule(1, TFaultKind::kDrop);
  EXPECT_EQ(faults.Apply("XY"), "X");
  EXPECT_EQ(faults.corrupted(), 1u);
  EXPECT_EQ(faults.dropped(), 2u);
}

TEST(LineFaults, AScheduledCorruptionCanFlipChosenBits) {
  TLineFaults faults;
  faults.Schedule(1, TFaultKind::kCorrupt, 0x03);  // an ACK becomes a NAK
  faults.Schedule(2, TFaultKind::kCorrupt, 0x80);
  EXPECT_EQ(faults.Apply("\x06\x06\x01\x01"), std::string("\x06\x05\x81\x01"));
  EXPECT_EQ(faults.corrupted(), 2u);
}

TEST(LineFaults, RatesAreRepeatableForASeedAndRoughlyAsAsked) {
  const std::string data(20000, 'x');
  TLineFaults a(42), b(42);
  a.SetRates({.corrupt = 0.05, .drop = 0.02});
  b.SetRates({.corrupt = 0.05, .drop = 0.02});
  const std::string outA = a.Apply(data);
  EXPECT_EQ(outA, b.Apply(data));
  EXPECT_NEAR(double(a.dropped()) / double(data.size()), 0.02, 0.006);
  EXPECT_NEAR(double(a.corrupted()) / double(data.size()), 0.05, 0.01);
  size_t changed = 0;
  for (char c : outA)
    changed += c != 'x';
  EXPECT_EQ(changed, a.corrupted());
}

TEST(LineFaults, NoRatesNoChange) {
  TLineFaults faults;
  EXPECT_EQ(faults.Apply("unchanged"), "unchanged");
}

}  // namespace
}  // namespace tethra::sim
