#include "sim/ftd2xx/simdevices.h"

#include <gtest/gtest.h>

namespace tethra::sim {
namespace {

TEST(SimUsbDevices, ListGivesEachDeviceWithItsIdsAndAddress) {
  const auto devices = ParseSimUsbDevices(
      "VYX Wren|WR001|0403:F9D1|rfc2217://127.0.0.1:4001;Held|H1|0x0403:0x6001|busy;"
      "|EMPTY|1c63:4440|rfc2217://[::1]:9");
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].description, "VYX Wren");
  EXPECT_EQ(devices[0].serialNumber, "WR001");
  EXPECT_EQ(devices[0].vendorId, 0x0403);
  EXPECT_EQ(devices[0].productId, 0xF9D1);
  EXPECT_EQ(devices[0].url, "rfc2217://127.0.0.1:4001");
  EXPECT_FALSE(devices[0].busy);
  EXPECT_TRUE(devices[1].busy);
  EXPECT_EQ(devices[1].productId, 0x6001);
  EXPECT_EQ(devices[2].description, "");
  EXPECT_EQ(devices[2].vendorId, 0x1c63);
}

TEST(SimUsbDevices, MalformedEntriesAreLeftOut) {
  const char* const malformed[] = {
      "",
      "only|three|0403:F9D1",
      "a|b|0403F9D1|busy",
      "a|b|0403:F9D1X|busy",
      "a|b|12345:1|busy",
      "a|b|0403:F9D1|busy|extra",
  };
  for (const char* list : malformed)
    EXPECT_TRUE(ParseSimUsbDevices(list).empty()) << list;
  EXPECT_EQ(ParseSimUsbDevices("bad;a|b|0403:0001|busy").size(), 1u);
}

}  // namespace
}  // namespace tethra::sim
