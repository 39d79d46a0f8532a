// The realistic time model: replies come after the wire time of request and reply at the line
// rate, plus the chip's flash time and a USB unit's latency. Times are given, not waited for.
#include <gtest/gtest.h>

#include "sim/core/unitcore.h"

namespace tethra::sim {
namespace {

const std::string kVersionRequest("\x04\x01\x10\x11", 4);

TEST(TimeModel, InstantUnitAnswersAtOnce) {
  TUnitCore unit(*FindIcdModel("Rook40"), TUnitKind::kFirmware, TTimeModel::kInstant);
  unit.HostBytes(kVersionRequest, 1000);
  EXPECT_EQ(unit.TakeOutput(1000).size(), 8u);
}

TEST(TimeModel, RealisticUnitAnswersAfterTheWireTime) {
  TUnitCore unit(*FindIcdModel("Rook40"), TUnitKind::kFirmware, TTimeModel::kRealistic);
  unit.HostBytes(kVersionRequest, 1000);
  // At 19200 a character takes 0.52 ms: the request 2.08 ms, the ACK until 1002.6, the 7-byte
  // reply until 1006.3.
  EXPECT_EQ(unit.NextWakeMs(), 1003);
  EXPECT_EQ(unit.TakeOutput(1002), "");
  EXPECT_EQ(unit.TakeOutput(1003), "\x06");
  EXPECT_EQ(unit.TakeOutput(1006), "");
  EXPECT_EQ(unit.TakeOutput(1007).size(), 7u);
  EXPECT_EQ(unit.NextWakeMs(), std::nullopt);
}

TEST(TimeModel, EraseTakesTheChipsTimeAndUsbAddsLatency) {
  TUnitCore unit(*FindIcdModel("Wren-40"), TUnitKind::kFirmware, TTimeModel::kRealistic);
  unit.AttachTarget(TSimTarget::Create(*FindBuiltInChip("PIC18F452")));
  unit.HostBytes(std::string("\x04\x02\x40\x00\x42", 5), 0);  // programming voltage on
  unit.HostBytes(std::string("\x04\x02\x41\x28\x6B", 5), 0);  // access mode 40
  unit.TakeOutput(1000);
  unit.HostBytes(std::string("\x04\x02\x43\x02\x43", 5), 2000);  // bulk erase
  const double character = 10 * 1000.0 / 19200;
  const double ack = 2000 + 5 * character + character + kUsbLatencyMs;
  const double reply = ack + 5.0 /* bulk erase of the PIC18F452 */ + 4 * character + kUsbLatencyMs;
  EXPECT_EQ(unit.TakeOutput(int64_t(ack)), "");
  EXPECT_EQ(unit.TakeOutput(int64_t(ack) + 1), "\x06");
  EXPECT_EQ(unit.TakeOutput(int64_t(reply)), "");
  EXPECT_EQ(unit.TakeOutput(int64_t(reply) + 1), std::string("\x04\x01\x07\x06", 4));
}

}  // namespace
}  // namespace tethra::sim
