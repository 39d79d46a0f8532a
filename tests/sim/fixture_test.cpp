// The production bench as the simulator builds it: a unit whose RTS and CTS lines are wired to
// port B as on the fixture (and the faults of such a board), the ICD's fixture probing the unit's
// pins and measuring its current, the Hawk's fixture checking the socket's pin groups, and the
// descriptions that set all of it up. Hosts talk to both over real sockets.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/core/simfixture.h"
#include "sim/core/simunit.h"
#include "sim/core/unitdescription.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TBoard;
using sim::TFixtureKind;
using sim::TFixtureOptions;
using sim::TSimFixture;
using sim::TSimUnit;
using sim::TUnitKind;

constexpr uint8_t kSetSignals = 0x14;
constexpr uint8_t kReportSignals = 0x15;
constexpr int kSilenceMs = 200;  // how long a host listens for an answer that must not come

struct TBench {
  explicit TBench(const TBoard& board = {}, const TFixtureOptions& fixtureOptions = {})
      : unit({.model = "Rook40", .kind = TUnitKind::kFirmware, .board = board}),
        fixture(fixtureOptions, unit),
        host(unit.Url()),
        probe(fixture.Url(), sim::kFixtureBaud) {}

  uint8_t PortB() {
    const std::optional<TPacket> states = host.Exchange(kReportSignals);
    return states && states->payload.size() == 5 ? uint8_t(states->payload[1]) : 0;
  }
  bool Cts() {
    bool cts = false;
    host.Port().GetCts(cts);
    return cts;
  }

  TSimUnit unit;
  TSimFixture fixture;
  TSimHost host;
  TSimHost probe;
};

TEST(UnitWiring, RtsReachesB4AndB5DrivesCtsThroughTheInvertingDriver) {
  const struct {
    const char* name;
    TBoard board;
    bool b4WithRtsOff, b4WithRtsOn, ctsWithB5Low, ctsWithB5High;
  } cases[] = {
      {"good board", {}, true, false, true, false},
      {"broken RTS wire", {.rtsWireBroken = true}, true, true, true, false},
      {"broken CTS wire", {.ctsWireBroken = true}, true, false, false, false},
      {"B4 shorted to ground", {.stuckPin = 8 + 4}, false, false, true, false},
      {"B5 shorted to ground", {.stuckPin = 8 + 5}, true, false, true, true},
  };
  for (const auto& c : cases) {
    TBench bench(c.board);
    ASSERT_TRUE(bench.host.Ok());
    ASSERT_TRUE(bench.host.Exchange(kSetSignals, Bytes({0xFF, 0xDF, 0x99, 0x00, 0xFF, 0x40})));
    bench.host.Port().SetRts(false);
    EXPECT_EQ((bench.PortB() & 0x10) != 0, c.b4WithRtsOff) << c.name;
    bench.host.Port().SetRts(true);
    EXPECT_EQ((bench.PortB() & 0x10) != 0, c.b4WithRtsOn) << c.name;
    EXPECT_EQ(bench.Cts(), c.ctsWithB5High) << c.name;
    ASSERT_TRUE(bench.host.Exchange(kSetSignals, Bytes({0xFF, 0xDF, 0x99, 0x00, 0x00, 0x40})));
    EXPECT_EQ(bench.Cts(), c.ctsWithB5Low) << c.name;
  }
}

TEST(UnitWiring, AnalogInputsReadTheFixturesSupplyAndTheProgrammingVoltage) {
  const struct {
    const char* name;
    TBoard board;
    uint8_t vdd, vpp;
  } cases[] = {
      {"good board", {}, 191, 186},
      {"dead VDD sense", {.vddSenseBroken = true}, 0, 186},
      {"dead VPP pump", {.vppPumpDead = true}, 191, 0},
  };
  for (const auto& c : cases) {
    TBench bench(c.board);
    ASSERT_TRUE(bench.host.Exchange(0x40, Bytes({0})));  // programming voltage on, 5 V
    const std::optional<TPacket> states = bench.host.Exchange(kReportSignals);
    ASSERT_TRUE(states && states->payload.size() == 5) << c.name;
    EXPECT_EQ(uint8_t(states->payload[3]), c.vdd) << c.name;
    EXPECT_EQ(uint8_t(states->payload[4]), c.vpp) << c.name;
  }
}

TEST(IcdFixture, AnswersForThePinsItSeesByTheRevisionKeysTable) {
  const struct {
    const char* name;
    TBoard board;
    std::string setting;
    int key;
    std::string reply;
  } cases[] = {
      {"first record", {}, Bytes({0x0B, 0x00, 0x99, 0x24, 0x06, 0x02}), 0x60, "*UUUP"},
      {"input data ignored", {}, Bytes({0x0B, 0x00, 0x99, 0x2F, 0x06, 0x02}), 0x60, "*UUUP"},
      {"same record, other type", {}, Bytes({0x0B, 0x00, 0x99, 0x24, 0x06, 0x02}), 0xA0, "*UUUP"},
      {"pin stuck low",
       {.stuckPin = 2 * 8 + 1},
       Bytes({0x0B, 0x00, 0x99, 0x24, 0x06, 0x02}),
       0x60,
       "*XXXX"},
      {"third type", {}, Bytes({0x2F, 0x02, 0x80, 0x00, 0x04, 0x19}), 0x65, "*HHHH"},
      {"unknown key", {}, Bytes({0x0B, 0x00, 0x99, 0x24, 0x06, 0x02}), 0x20, ""},
  };
  for (const auto& c : cases) {
    TBench bench(c.board);
    ASSERT_TRUE(bench.probe.Ok());
    ASSERT_TRUE(bench.host.Exchange(kSetSignals, c.setting)) << c.name;
    bench.probe.Send(Bytes({c.key}));
    EXPECT_EQ(bench.probe.Read(5, c.reply.empty() ? kSilenceMs : kTimeoutMs), c.reply) << c.name;
  }
}

TEST(IcdFixture, ReportsTheCurrentAsItsConverterReading) {
  TBench bench({}, {.currentMa = 58});
  bench.probe.Send("C");
  EXPECT_EQ(bench.probe.Read(5), "250\r\n");
  bench.fixture.SetCurrent(1238);
  bench.probe.Send("C");
  EXPECT_EQ(bench.probe.Read(5), "128\r\n");
  EXPECT_EQ(bench.fixture.Received(), "CC");
}

TEST(IcdFixture, SilentOrAtTheWrongRateItAnswersNothing) {
  TBench silent({}, {.silent = true});
  silent.probe.Send("C");
  EXPECT_EQ(silent.probe.Read(1, kSilenceMs), "");

  TSimUnit unit({.model = "Rook40", .kind = TUnitKind::kFirmware});
  TSimFixture fixture({}, unit);
  TSimHost fast(fixture.Url(), 19200);
  fast.Send("C");
  EXPECT_EQ(fast.Read(1, kSilenceMs), "");
}

TEST(HawkFixture, EchoesAndChecksTheGroupTheHawkDrives) {
  TSimUnit hawk({.model = "Hawk", .kind = TUnitKind::kFirmware});
  TSimFixture fixture({.kind = TFixtureKind::kHawk, .brokenGroup = 2, .brokenPin = 7}, hawk);
  TSimHost host(hawk.Url());
  TSimHost probe(fixture.Url(), sim::kFixtureBaud);
  probe.Send("E");
  EXPECT_EQ(probe.Read(1), "E");
  probe.Send("TA");
  EXPECT_EQ(probe.Read(4), "TA01") << "the Hawk drives no group yet";
  ASSERT_TRUE(host.Exchange(0x20, Bytes({0, 0xF4, 0x01})));  // pinout A
  ASSERT_TRUE(host.Exchange(0x26));                          // configure the pinout
  probe.Send("TA");
  EXPECT_EQ(probe.Read(4), "TA00");
  probe.Send("TC");
  EXPECT_EQ(probe.Read(4), "TC07");
  probe.Send("P07");
  EXPECT_EQ(probe.Read(14), "PIN 07 OPEN   ");
  probe.Send("P03");
  EXPECT_EQ(probe.Read(14), "PIN 03 OK     ");
}

TEST(BenchDescription, BoardFaultsAndFixturesFromText) {
  const sim::TUnitOptions unit =
      sim::ParseUnitSpec("model=Rook40,icdrevision=0x65,broken=rts-wire+vpp+pin-C1", "");
  EXPECT_EQ(unit.icdRevision, 0x65);
  EXPECT_TRUE(unit.board.rtsWireBroken);
  EXPECT_FALSE(unit.board.ctsWireBroken);
  EXPECT_TRUE(unit.board.vppPumpDead);
  EXPECT_EQ(unit.board.stuckPin, 17);
  EXPECT_FALSE(sim::IsFixtureSpec("model=Rook40"));

  ASSERT_TRUE(sim::IsFixtureSpec("fixture=hawk,brokenpin=C07"));
  const TFixtureOptions hawk = sim::ParseFixtureSpec("fixture=hawk,brokenpin=C07");
  EXPECT_EQ(hawk.kind, TFixtureKind::kHawk);
  EXPECT_EQ(hawk.brokenGroup, 2);
  EXPECT_EQ(hawk.brokenPin, 7);
  const TFixtureOptions icd = sim::ParseFixtureSpec("fixture=icd,current=85.5,silent=yes");
  EXPECT_EQ(icd.kind, TFixtureKind::kIcd);
  EXPECT_DOUBLE_EQ(icd.currentMa, 85.5);
  EXPECT_TRUE(icd.silent);

  for (const char* bad :
       {"model=Rook40,broken=rts", "model=Rook40,broken=pin-D1", "model=Rook40,icdrevision=256"})
    EXPECT_THROW(sim::ParseUnitSpec(bad, ""), std::invalid_argument) << bad;
  for (const char* bad : {"fixture=gang", "fixture=icd,model=Rook40", "fixture=hawk,brokenpin=7"})
    EXPECT_THROW(sim::ParseFixtureSpec(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace tethra::simtest
