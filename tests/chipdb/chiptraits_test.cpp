// The build's chip database against the tables of the code: what a chip definition says must be
// something the driver knows how to do.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/chipalgorithm.h"
#include "common/pc_chipr.h"

namespace tethra {
namespace {

std::vector<TChipRecord> Chips() {
  TChipDatabase database(std::string(TETHRA_BUILD_DIR) + "/share/tethra/devices4.dat");
  std::vector<TChipRecord> chips;
  database.ForEachChip(
      [&](const TChipRecord& record, void*) {
        chips.push_back(record);
        return true;
      },
      kAllFamilies, nullptr);
  return chips;
}

TEST(ChipDefinitions, EveryAlgorithmHasARowThatServesTheChipsFamily) {
  const std::vector<TChipRecord> chips = Chips();
  ASSERT_FALSE(chips.empty());
  for (const TChipRecord& chip : chips) {
    const ChipAlgorithmTraits* traits = FindChipAlgorithm(chip.Algorithm());
    ASSERT_NE(traits, nullptr) << chip.Name() << ": algorithm "
                               << static_cast<int>(chip.Algorithm());
    EXPECT_TRUE(AlgorithmFitsFamily(chip.Algorithm(), chip.Family())) << chip.Name();
  }
}

// Bits 12-13 of the configuration word of these parts hold the factory bandgap calibration.
TEST(ChipDefinitions, ExactlyTheBandgapPartsKeepTheirBandgapBits) {
  const std::set<std::string> bandgapParts = {"PIC12F629", "PIC12F675", "PIC16F630", "PIC16F676"};
  std::set<std::string> flagged;
  for (const TChipRecord& chip : Chips())
    if (chip.KeepsBandgapBits())
      flagged.insert(chip.Name());
  EXPECT_EQ(flagged, bandgapParts);
}

}  // namespace
}  // namespace tethra
