// The UART model: equal rates pass bytes through; other rates give what a receiver samples.
#include "sim/core/uartline.h"

#include <gtest/gtest.h>

namespace tethra::sim {
namespace {

TEST(UartLine, EqualRatesPassEveryByteUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(char(i));
  for (uint32_t baud : {9600u, 19200u, 115200u, 250000u})
    EXPECT_EQ(Reclock(all, baud, baud), all);
}

TEST(UartLine, ReceiverAtAnotherRateSamplesOtherBytes) {
  // 0xFF sent at 9600 and sampled at 19200: the long start bit is also read as data bit 0.
  EXPECT_EQ(Reclock("\xFF", 9600, 19200), "\xFE");
  // 0x00 sent at 19200 and sampled at 9600: bit k is sampled at sender bit 2k + 1, and the
  // stop bit and the idle line come in from bit 3 on.
  EXPECT_EQ(Reclock(std::string(1, '\0'), 19200, 9600), "\xF8");
}

TEST(UartLine, MismatchedRatesNeverDeliverTheFrameIntact) {
  const std::string frame("\x04\x01\x10\x11", 4);
  const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200, 250000};
  for (uint32_t sent : rates) {
    for (uint32_t received : rates) {
      if (sent != received) {
        EXPECT_NE(Reclock(frame, sent, received), frame) << sent << " -> " << received;
      }
    }
  }
}

TEST(UartLine, FasterSenderGivesFewerBytesSlowerSenderMore) {
  const std::string burst(20, '\x55');
  EXPECT_LT(Reclock(burst, 115200, 19200).size(), burst.size());
  EXPECT_GT(Reclock(burst, 9600, 57600).size(), burst.size());
}

}  // namespace
}  // namespace tethra::sim
