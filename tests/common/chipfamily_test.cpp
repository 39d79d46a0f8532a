// The ICD's families: the table that turns sets of family codes into the ICD's supported-family
// answer and the exported family selector, and back.
#include <gtest/gtest.h>

#include <set>

#include "common/chipfamily.h"

namespace tethra {
namespace {

bool SingleBit(uint8_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

TEST(IcdFamilies, EveryFamilyCodeBelongsToOneRowAndEveryRowHasBitsOfItsOwn) {
  std::set<uint8_t> supportedBits, selectors;
  FamilySet seen;
  for (const IcdFamilyTraits& row : kIcdFamilies) {
    EXPECT_FALSE(row.members.Empty()) << int(row.family);
    EXPECT_FALSE(seen.Overlaps(row.members)) << int(row.family) << " shares a family code";
    seen = seen | row.members;
    EXPECT_TRUE(SingleBit(row.supportedBit)) << int(row.family);
    EXPECT_TRUE(SingleBit(row.hostSelector)) << int(row.family);
    EXPECT_TRUE(supportedBits.insert(row.supportedBit).second) << int(row.family);
    EXPECT_TRUE(selectors.insert(row.hostSelector).second) << int(row.family);
    EXPECT_EQ(FamiliesOf(row.family), row.members);
  }
  EXPECT_EQ(seen, kIcdFamilyMembers);
  for (ChipFamily family :
       {kFamily12Bit, kFamily14Bit, kFamilyPic18, kFamily16Bit, kFamily14BitOther}) {
    const std::optional<IcdFamily> owner = IcdFamilyOf(family);
    ASSERT_TRUE(owner) << int(family);
    EXPECT_TRUE(FamiliesOf(*owner).Contains(family)) << int(family);
  }
  for (uint8_t uncounted : {2, 4, 5, 8, 255})
    EXPECT_FALSE(IcdFamilyOf(uncounted)) << int(uncounted);
}

// The ICD knows three families; its answer comes back unchanged through the family codes, and
// the exported selector has PIC16 at 2, PIC18 at 4 and dsPIC at 16.
TEST(IcdFamilies, TheIcdsAnswerAndTheHostSelectorRoundTripThroughFamilyCodes) {
  const uint8_t selectorOfAnswer[8] = {0, 2, 4, 6, 16, 18, 20, 22};
  for (uint8_t answer = 0; answer < 8; ++answer) {
    const FamilySet families = FamiliesFromIcdAnswer(answer);
    EXPECT_EQ(IcdAnswerOf(families), answer);
    EXPECT_EQ(HostSelectorOf(families), selectorOfAnswer[answer]) << int(answer);
    EXPECT_EQ(FamiliesFromHostSelector(selectorOfAnswer[answer]), families) << int(answer);
  }
  EXPECT_EQ(FamiliesFromIcdAnswer(7), kIcdFamilyMembers);
  EXPECT_TRUE(FamiliesFromIcdAnswer(0xF8).Empty()) << "bits of families the library does not know";
  EXPECT_TRUE(FamiliesFromHostSelector(0xE9).Empty()) << "selector bits that name no family";
  EXPECT_EQ(IcdAnswerOf({kFamily14BitOther}), 1) << "one member stands for its family";
}

TEST(FamilySets, MembershipFollowsTheBitsAndCodesAbove7AreNeverIncluded) {
  const FamilySet set{kFamily14Bit, kFamily16Bit};
  EXPECT_EQ(set.Bits(), 0x42);
  for (int family = 0; family < 256; ++family)
    EXPECT_EQ(set.Contains(uint8_t(family)), family == 1 || family == 6) << family;
  EXPECT_FALSE(kAllFamilies.Contains(8));
  EXPECT_TRUE(kAllFamilies.Contains(7));
  EXPECT_EQ(kCoffReaderFamilies,
            (FamilySet{kFamily12Bit, kFamily14Bit, kFamilyPic18, kFamily16Bit} |
             FamilySet::FromBits(1 << 4)));
  EXPECT_TRUE(FamilySet{}.Empty());
}

}  // namespace
}  // namespace tethra
