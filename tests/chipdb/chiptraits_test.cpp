// The build's chip database against what the code expects of its chips.
#include <gtest/gtest.h>

#include <set>
#include <string>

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
