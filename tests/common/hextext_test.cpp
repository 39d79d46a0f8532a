// The hexadecimal digits that log lines, HEX records, messages and tool output share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/hextext.h"

namespace tethra {
namespace {

TEST(UpperHexTest, PadsToTheWidthInUpperCaseAndNeverCuts) {
  struct Case {
    uint32_t value;
    int digits;
    const char* text;
  };
  for (const Case c :
       {Case{0x0, 2, "00"}, Case{0xA, 2, "0A"}, Case{0xAB, 2, "AB"}, Case{0x1FF, 2, "1FF"},
        Case{0x106, 4, "0106"}, Case{0xBEEF, 4, "BEEF"}, Case{0x12345, 4, "12345"},
        Case{0xDEADBEEF, 8, "DEADBEEF"}, Case{0x3F, 8, "0000003F"}, Case{0x3F, 1, "3F"},
        Case{0, 1, "0"}, Case{0, 0, "0"}, Case{0xF, 10, "000000000F"}}) {
    EXPECT_EQ(UpperHex(c.value, c.digits), c.text) << c.value << " in " << c.digits;
  }
}

TEST(UpperHexTest, WritesWhatPrintfWritesForEveryWidthInUse) {
  for (const int digits : {1, 2, 4, 6, 8}) {
    for (uint32_t value : {0u, 1u, 0x9u, 0xFu, 0x10u, 0xFFu, 0x100u, 0xFFFFu, 0x10000u, 0x3FFFFEu,
                           0x7FFFFFFFu, 0xFFFFFFFFu}) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "%0*X", digits, value);
      EXPECT_EQ(UpperHex(value, digits), expected) << value << " in " << digits;
    }
  }
}

TEST(UpperHexTest, AppendsAfterWhatIsThere) {
  std::string record = ":";
  AppendUpperHex(record, 0x02, 2);
  AppendUpperHex(record, 0x0000, 4);
  AppendUpperHex(record, 0x04, 2);
  EXPECT_EQ(record, ":02000004");
}

}  // namespace
}  // namespace tethra
