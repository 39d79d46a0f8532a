// The realistic time model: replies come after the wire time of request and reply at the line
// rate, plus the chip's flash time and the USB bridge's latency timer. Times are given, not waited
// for.
#include <gtest/gtest.h>

#include <optional>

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

// The bridge holds a partial packet for its latency timer; what the unit sends meanwhile goes
// with it. With the default 16 ms the reply after a 5 ms erase joins the ACK; with 2 ms the ACK
// goes alone and the reply waits for a timer of its own.
TEST(TimeModel, EraseTakesTheChipsTimeAndTheBridgeHoldsAnswersForItsTimer) {
  struct Case {
    std::optional<double> latency;  // none: the bridge's default
    bool together;
  };
  const Case cases[] = {{std::nullopt, true}, {2.0, false}, {16.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latency.value_or(-1));
    TUnitCore unit(*FindIcdModel("Wren-40"), TUnitKind::kFirmware, TTimeModel::kRealistic);
    if (c.latency)
      unit.SetBridgeLatency(*c.latency);
    unit.AttachTarget(TSimTarget::Create(*FindBuiltInChip("PIC18F452")));
    unit.HostBytes(std::string("\x04\x02\x40\x00\x42", 5), 0);  // programming voltage on
    unit.HostBytes(std::string("\x04\x02\x41\x28\x6B", 5), 0);  // access mode 40
    unit.TakeOutput(1000);
    unit.ResetAccountedTime();
    unit.HostBytes(std::string("\x04\x02\x43\x02\x43", 5), 2000);  // bulk erase
    const double latency = c.latency.value_or(kBridgeDefaultLatencyMs);
    const double character = 10 * 1000.0 / 19200;
    const double ackSent = 2000 + 5 * character + character;
    const double ack = ackSent + latency;
    const double replySent = ackSent + 5.0 /* bulk erase of the PIC18F452 */ + 4 * character;
    const double reply = c.together ? ack : replySent + latency;
    const std::string answer("\x04\x01\x07\x06", 4);
    EXPECT_EQ(unit.TakeOutput(int64_t(ack)), "");
    if (c.together) {
      EXPECT_EQ(unit.TakeOutput(int64_t(ack) + 1), "\x06" + answer);
    } else {
      EXPECT_EQ(unit.TakeOutput(int64_t(ack) + 1), "\x06");
      EXPECT_EQ(unit.TakeOutput(int64_t(reply)), "");
      EXPECT_EQ(unit.TakeOutput(int64_t(reply) + 1), answer);
    }
    EXPECT_NEAR(unit.AccountedMs(), reply - 2000, 1e-9) << "the floor counts each wait once";
  }
}

}  // namespace
}  // namespace tethra::sim
