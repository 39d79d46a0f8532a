// Line-rate changes: the unit answers at the old rate, then follows the new one; what either side
// sends at a rate the other does not use arrives as a real UART would sample it.
#include <gtest/gtest.h>

#include "sim/core/simunit.h"
#include "sim/core/uartline.h"
#include "sim/core/unitlink.h"
#include "simhost.h"

namespace tethra::simtest {
namespace {

using sim::TDirection;
using sim::TTranscriptEntry;
using sim::TUnitCore;

class BaudTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Ok()); }

  std::string ReceivedByUnit() const {
    std::string bytes;
    for (const TTranscriptEntry& entry : unit.Transcript())
      if (entry.direction == TDirection::kToUnit)
        bytes += entry.bytes;
    return bytes;
  }

  sim::TSimUnit unit{{.model = "Rook40", .kind = sim::TUnitKind::kFirmware}};
  TSimHost host{unit.Url()};
};

TEST_F(BaudTest, EveryBaudCodeSwitchesTheUnitAfterItsReply) {
  const std::pair<uint8_t, uint32_t> codes[] = {{3, 57600}, {6, 115200}, {7, 250000},
                                                {0, 9600},  {2, 38400},  {1, 19200}};
  for (const auto& [code, baud] : codes) {
    SCOPED_TRACE(baud);
    ASSERT_EQ(host.Exchange(0x11, Bytes({code})), (TPacket{0x91, Bytes({code})}));
    EXPECT_EQ(unit.State().unitBaud, baud);
    ASSERT_TRUE(host.Port().ChangeBaudRate(baud));
    EXPECT_EQ(host.Exchange(0x10), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
  }
}

TEST_F(BaudTest, UnknownCodeLeavesTheRateAlone) {
  for (uint8_t code : {4, 5, 8, 0xFF})
    EXPECT_EQ(host.Exchange(0x11, Bytes({code})), (TPacket{0xFF, ""})) << int(code);
  EXPECT_EQ(unit.State().unitBaud, 19200u);
}

TEST_F(BaudTest, FrameSentAtAnotherRateArrivesGarbledAndIsNotTaken) {
  ASSERT_TRUE(host.Port().ChangeBaudRate(57600));
  const std::string frame = Frame(0x10);
  const std::string seen = sim::Reclock(frame, 57600, 19200);
  ASSERT_NE(seen, frame);
  host.Send(frame);
  ASSERT_TRUE(unit.WaitUntil(
      [&](const TUnitCore& core) {
        std::string bytes;
        for (const TTranscriptEntry& entry : core.Transcript())
          if (entry.direction == TDirection::kToUnit)
            bytes += entry.bytes;
        return bytes == seen;
      },
      kTimeoutMs))
      << "the unit received " << Hex(ReceivedByUnit()) << " instead of " << Hex(seen);
  for (const TTranscriptEntry& entry : unit.Transcript())
    EXPECT_NE(entry.kind, TTranscriptEntry::kFrame) << Hex(entry.bytes);
}

TEST_F(BaudTest, PowerCycleForgetsTheRateAndGreetsAt19200) {
  ASSERT_EQ(host.Exchange(0x11, Bytes({6})), (TPacket{0x91, Bytes({6})}));
  ASSERT_TRUE(host.Port().ChangeBaudRate(115200));
  ASSERT_TRUE(host.Exchange(0x10));

  unit.PowerCycle();
  // The greeting goes out at 19200 and the host, still at 115200, samples it as such.
  const std::string greeting = sim::EncodeUnitPacket(0x90, Bytes({0x03, 0x21, 0x00}));
  const std::string garbled = sim::Reclock(greeting, 19200, 115200);
  EXPECT_EQ(Hex(host.Read(garbled.size())), Hex(garbled));
  EXPECT_EQ(unit.State().unitBaud, 19200u);

  ASSERT_TRUE(host.Port().ChangeBaudRate(19200));
  EXPECT_EQ(host.Exchange(0x10), (TPacket{0x90, Bytes({0x03, 0x21, 0x00})}));
}

}  // namespace
}  // namespace tethra::simtest
