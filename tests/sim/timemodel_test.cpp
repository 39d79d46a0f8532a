// The realistic time model: replies come after the wire time of request and reply at the line
// rate, plus the chip's flash time and the USB bridge's latency timer. Times are given, not waited
// for.
#include <gtest/gtest.h>

#include <cmath>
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

// The bridge holds a partial packet until its latency timer runs out; the timer runs freely, so
// a held byte waits at most the timer, and what the unit sends meanwhile goes with it. With the
// default 16 ms the reply after a 5 ms erase may join the ACK; with 2 ms the ACK goes alone and
// the reply waits for a later run of the timer.
TEST(TimeModel, EraseTakesTheChipsTimeAndTheBridgeHoldsAnswersForItsTimer) {
  const std::optional<double> latencies[] = {std::nullopt, 2.0, 16.0};  // none: the default
  for (const std::optional<double>& set : latencies) {
    SCOPED_TRACE(set.value_or(-1));
    TUnitCore unit(*FindIcdModel("Wren-40"), TUnitKind::kFirmware, TTimeModel::kRealistic);
    if (set)
      unit.SetBridgeLatency(*set);
    unit.AttachTarget(TSimTarget::Create(*FindBuiltInChip("PIC18F452")));
    unit.HostBytes(std::string("\x04\x02\x40\x00\x42", 5), 0);  // programming voltage on
    unit.HostBytes(std::string("\x04\x02\x41\x28\x6B", 5), 0);  // access mode 40
    unit.TakeOutput(1000);
    unit.ResetAccountedTime();
    unit.HostBytes(std::string("\x04\x02\x43\x02\x43", 5), 2000);  // bulk erase
    const double latency = set.value_or(kBridgeDefaultLatencyMs);
    const double character = 10 * 1000.0 / 19200;
    const double ackSent = 2000 + 5 * character + character;
    const double replySent = ackSent + 5.0 /* bulk erase of the PIC18F452 */ + 4 * character;
    const std::string answer("\x04\x01\x07\x06", 4);

    const double ack = unit.NextWakeExactMs().value();
    EXPECT_GT(ack, ackSent);
    EXPECT_LE(ack, ackSent + latency);
    const std::string first = unit.TakeOutput(ack);
    const bool together = first.size() > 1;
    EXPECT_EQ(first, together ? "\x06" + answer : "\x06");
    const double reply = together ? ack : unit.NextWakeExactMs().value();
    if (!together) {
      EXPECT_EQ(unit.TakeOutput(reply), answer);
    }
    EXPECT_GE(reply, replySent);
    EXPECT_LE(reply, replySent + latency);
    // Between two short packets the timer ran out a whole number of times.
    const double runs = (reply - ack) / latency;
    EXPECT_NEAR(runs, std::round(runs), 1e-6);
    if (latency == 2.0) {
      EXPECT_FALSE(together);
    }
    EXPECT_NEAR(unit.AccountedMs(), reply - 2000, 1e-9) << "the floor counts each wait once";
  }
}

// 64-byte packets with 2 status bytes: a full one goes at once and starts the timer again, but
// the host's read ends only with a short packet, so bytes in full packets wait for the next one.
TEST(TimeModel, BridgeSendsFullPacketsAtOnceAndEndsTheReadWithTheNextShortOne) {
  TUnitCore unit(*FindIcdModel("Wren-40"), TUnitKind::kFirmware, TTimeModel::kRealistic);
  const double latency = 100;
  unit.SetBridgeLatency(latency);
  const double character = 10 * 1000.0 / 19200;  // 62 bytes take 32 ms, well within the timer
  unit.TakeOutput(1000);

  // One byte shows when the timer runs out: from then on its runs are known.
  unit.InjectToHost("a", 2000);
  const double run = unit.NextWakeExactMs().value();
  EXPECT_GT(run, 2000 + character);
  EXPECT_LE(run, 2000 + character + latency);
  EXPECT_EQ(unit.TakeOutput(run), "a");

  // 200 bytes: full packets after bytes 62, 124 and 186; the last 14 wait for the timer, which
  // started again with the last full packet.
  const int64_t start = int64_t(run) + 1;
  unit.InjectToHost(std::string(200, 'b'), start);
  const double lastFull = double(start) + 186 * character;
  EXPECT_NEAR(unit.NextWakeExactMs().value(), lastFull + latency, 1e-6);
  EXPECT_EQ(unit.TakeOutput(lastFull + latency - 0.001), "");
  EXPECT_EQ(unit.TakeOutput(lastFull + latency + 1e-6), std::string(200, 'b'));

  // A byte held for the timer is overtaken by a full packet of what follows: both reach the
  // host with the short packet after it.
  const int64_t later = int64_t(lastFull + latency) + 1;
  unit.InjectToHost("c", later);
  unit.InjectToHost(std::string(80, 'd'), later);
  const double full = double(later) + 62 * character;
  EXPECT_NEAR(unit.NextWakeExactMs().value(), full + latency, 1e-6);
  EXPECT_EQ(unit.TakeOutput(full + latency + 1e-6), "c" + std::string(80, 'd'));

  // A byte sent well after the last packet goes at the timer's next run, not a whole timer later.
  const double lastRun = full + latency;
  unit.InjectToHost("e", int64_t(lastRun) + 30);
  EXPECT_NEAR(unit.NextWakeExactMs().value(), lastRun + latency, 1e-6);
}

}  // namespace
}  // namespace tethra::sim
