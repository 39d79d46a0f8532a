// The export whose work the library does not do yet, called as a host calls it: it keeps the
// guard of its finished form and past it answers false with a text that names it and says only
// that it is not available, leaving the ICD and the caller's records alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

std::string NotAvailable(const std::string& name) {
  return name + " is not available in this version of the library";
}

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
  EXPECT_EQ(Text(reply.text), GetParam().usb ? NotAvailable("DBG_UPDATE_SLAVE_FW") : "untouched");
  EXPECT_EQ(reply.reserved, 0x5A5A5A5Au);
  EXPECT_EQ(Text(request.fileName), "slave.hex");
  EXPECT_FALSE(rig.Locked());
}

INSTANTIATE_TEST_SUITE_P(Builds, NotAvailableTest, ::testing::Values(kSerialBuild, kUsbBuild));

}  // namespace
}  // namespace tethra::test
