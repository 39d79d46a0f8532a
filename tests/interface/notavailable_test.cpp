// The slave-firmware export called as a host calls it on a unit that is no slot loader: the USB
// library answers false in the reply's text, the serial library has no such update and leaves
// the ICD and the caller's records alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

class NotAvailableTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(NotAvailableTest, SlaveFirmwareUpdateAnswersInTheReplyOnUsbAndTouchesNothingOnSerial) {
  TProgrammingRig rig(GetParam(), "");
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  TethraSlaveFirmwareRequest request{};
  std::memcpy(request.fileName, ShortText("slave.hex").data(), TETHRA_SHORTTEXT_SIZE);
  request.slotMask = 3;
  TethraSlaveFirmwareReply reply{};
  reply.reserved = 0x5A5A5A5A;
  std::memcpy(reply.text, ShortText("untouched").data(), TETHRA_SHORTTEXT_SIZE);
  const auto update = rig.library.Bind<TethraFn_DBG_UPDATE_SLAVE_FW>("DBG_UPDATE_SLAVE_FW");
  EXPECT_EQ(update(&request, &reply), 0);
  EXPECT_EQ(Text(reply.text),
            GetParam().usb ? "The current device does not support this operation" : "untouched");
  EXPECT_EQ(reply.reserved, 0x5A5A5A5Au);
  EXPECT_EQ(Text(request.fileName), "slave.hex");
  EXPECT_FALSE(rig.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, NotAvailableTest, ::testing::ValuesIn(AllBuilds()));

}  // namespace
}  // namespace tethra::test
