// The udev rule of the package gives access to exactly the USB units the USB library accepts: a
// unit the library would list but the rule leaves to root could not be opened by its user, and a
// rule for foreign devices would hand them out.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "driver/interface/deviceinfo.h"

namespace tethra {
namespace {

using UsbId = std::pair<uint16_t, uint16_t>;

// The text between `key=="` and the next quote; empty when the line has no such key.
std::string QuotedValue(const std::string& line, const std::string& key) {
  const std::string opening = key + "\"";
  const size_t start = line.find(opening);
  if (start == std::string::npos)
    return {};
  const size_t from = start + opening.size();
  const size_t end = line.find('"', from);
  return end == std::string::npos ? std::string() : line.substr(from, end - from);
}

struct TRuleFile {
  std::set<UsbId> ids;
  std::set<UsbId> ttyIds;  // the kernel driver's ttys of the same devices (ATTRS: a parent's)
  int ttyLinesWithAccess = 0;
  bool bindsToFtdiSio = false;
  bool setsLatencyTimer = false;
  int lines = 0;
  int linesWithAccess = 0;  // uaccess tag and the plugdev group
};

TRuleFile ReadRules() {
  std::ifstream file(TETHRA_SOURCE_DIR "/packaging/70-tethra.rules");
  EXPECT_TRUE(file.is_open());
  TRuleFile rules;
  std::string line;
  while (std::getline(file, line)) {
    if (line.find("ftdi_sio/new_id") != std::string::npos &&
        line.find("$attr{idVendor} $attr{idProduct}") != std::string::npos)
      rules.bindsToFtdiSio = true;
    if (line.find("echo 2 > /sys%p/device/latency_timer") != std::string::npos)
      rules.setsLatencyTimer = true;
    const std::string ttyVendor = QuotedValue(line, "ATTRS{idVendor}==");
    const std::string ttyProduct = QuotedValue(line, "ATTRS{idProduct}==");
    if (!ttyVendor.empty() && !ttyProduct.empty()) {
      rules.ttyIds.insert({static_cast<uint16_t>(std::stoul(ttyVendor, nullptr, 16)),
                           static_cast<uint16_t>(std::stoul(ttyProduct, nullptr, 16))});
      if (line.find("TAG+=\"uaccess\"") != std::string::npos &&
          QuotedValue(line, "GROUP=") == "plugdev" && QuotedValue(line, "MODE=") == "0660")
        ++rules.ttyLinesWithAccess;
      continue;
    }
    const std::string vendor = QuotedValue(line, "ATTR{idVendor}==");
    const std::string product = QuotedValue(line, "ATTR{idProduct}==");
    if (vendor.empty() && product.empty())
      continue;
    ++rules.lines;
    EXPECT_EQ(vendor.size(), 4u) << line;
    EXPECT_EQ(product.size(), 4u) << line;
    rules.ids.insert({static_cast<uint16_t>(std::stoul(vendor, nullptr, 16)),
                      static_cast<uint16_t>(std::stoul(product, nullptr, 16))});
    if (line.find("TAG+=\"uaccess\"") != std::string::npos &&
        QuotedValue(line, "GROUP=") == "plugdev" && QuotedValue(line, "MODE=") == "0660")
      ++rules.linesWithAccess;
  }
  return rules;
}

TEST(UdevRuleTest, EveryLineGivesTheSeatAndThePlugdevGroupAccess) {
  const TRuleFile rules = ReadRules();
  ASSERT_GT(rules.lines, 0);
  EXPECT_EQ(rules.linesWithAccess, rules.lines);
  EXPECT_EQ(static_cast<int>(rules.ids.size()), rules.lines) << "a device listed twice";
}

TEST(UdevRuleTest, CoversExactlyTheUnitsTheLibraryAcceptsFromItsVendors) {
  const TRuleFile rules = ReadRules();
  for (const uint16_t vendor : {uint16_t{0x0403}, uint16_t{0x1C63}}) {
    for (uint32_t product = 0; product <= 0xFFFF; ++product) {
      const UsbId id{vendor, static_cast<uint16_t>(product)};
      const bool accepted = IsAcceptedDevice(id.first, id.second, "VYX Wren-40");
      EXPECT_EQ(rules.ids.count(id) == 1, accepted)
          << std::hex << "vendor " << id.first << " product " << id.second;
    }
  }
  for (const UsbId& id : rules.ids)
    EXPECT_TRUE(id.first == 0x0403 || id.first == 0x1C63) << std::hex << id.first;
}

// Through the kernel's driver: the same devices' ttys, their product IDs handed to ftdi_sio, and
// the latency timer set at plug-in.
TEST(UdevRuleTest, TheKernelDriversTtysOfTheSameUnitsAreGivenOutAndBound) {
  const TRuleFile rules = ReadRules();
  EXPECT_EQ(rules.ttyIds, rules.ids);
  EXPECT_EQ(rules.ttyLinesWithAccess, static_cast<int>(rules.ttyIds.size()));
  EXPECT_TRUE(rules.bindsToFtdiSio);
  EXPECT_TRUE(rules.setsLatencyTimer);
}

// The library also takes product F9D5 from any vendor. The rule does not follow it there: it would
// hand every vendor's device with that product ID to the user. Should the library accept anything
// else from another vendor, this fails and the rule needs a look.
TEST(UdevRuleTest, FromOtherVendorsTheLibraryAcceptsOnlyTheProductTheRuleLeavesOut) {
  for (const uint16_t vendor : {uint16_t{0x0000}, uint16_t{0x067B}, uint16_t{0x10C4}}) {
    for (uint32_t product = 0; product <= 0xFFFF; ++product) {
      EXPECT_EQ(IsAcceptedDevice(vendor, static_cast<uint16_t>(product), "VYX Wren-40"),
                product == 0xF9D5)
          << std::hex << "vendor " << vendor << " product " << product;
    }
  }
}

}  // namespace
}  // namespace tethra
