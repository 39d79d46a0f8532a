// Exports whose answer is the target that detection finds, through the built libraries against
// simulated units: the older establish call names the processor in the options, and the
// oscillator calibration refuses every target of this library (none has the debugging support
// the calibration runs in).
#include <gtest/gtest.h>

#include <string>

#include "tests/interface/programmingrig.h"

namespace tethra::test {
namespace {

constexpr char kProcessorOption[] = "Processor;SR;;";
constexpr char kProcessorHelp[] = ";The target microcontroller part number";

std::string ProcessorOption(const TProgrammingRig& rig) {
  for (const std::string& line : rig.Options())
    if (line.starts_with(kProcessorOption))
      return line;
  return "<no processor option>";
}

struct EstablishCase {
  const char* name;
  const char* chip;
  bool older;
  const char* processor;  // the name the options show
  const char* msg;        // the establish call's message
};

void PrintTo(const EstablishCase& c, std::ostream* out) {
  *out << c.name;
}

const EstablishCase kEstablishCases[] = {
    {"OlderCallNamesTheTarget", "PIC16F877A", true, "PIC16F877A", ""},
    {"OlderCallWithoutTargetStillConnects", "", true, "",
     "Could not detect target chip\r\nMake sure you select the correct target type(Normal or "
     "Jseries)\n\r"},
    {"NewerCallLeavesTheNameEmpty", "PIC16F877A", false, "", ""},
};

class EstablishProcessorTest : public ::testing::TestWithParam<std::tuple<TBuild, EstablishCase>> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

TEST_P(EstablishProcessorTest, ProcessorOptionShowsTheDetectedTarget) {
  const auto& [build, c] = GetParam();
  TProgrammingRig rig(build, c.chip, {.newerEstablish = !c.older});
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  EXPECT_EQ(rig.library.Msg(), c.msg);
  EXPECT_EQ(ProcessorOption(rig), kProcessorOption + std::string(c.processor) + kProcessorHelp);
  EXPECT_FALSE(rig.unit.State().vppOn) << "detection leaves the target alone";
  EXPECT_FALSE(rig.Locked());
  // The connection serves the programming calls that follow.
  EXPECT_EQ(rig.TargetName(), c.chip);
}

INSTANTIATE_TEST_SUITE_P(Cases, EstablishProcessorTest,
                         ::testing::Combine(::testing::Values(kSerialBuild, kUsbBuild),
                                            ::testing::ValuesIn(kEstablishCases)));

struct CalibrateCase {
  const char* chip;
  uint8_t icdChip;
};

class CalibrateTest : public ::testing::TestWithParam<TBuild> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

// The calibration is not built yet: whatever the target, the answer says so and claims nothing
// about the chip, and the calibration word stays where it is.
TEST_P(CalibrateTest, CalibrationIsNotAvailableForAnyTargetAndLeavesItAlone) {
  const CalibrateCase cases[] = {
      {"PIC12F675", 0},
      {"PIC12F675", 1},
      {"PIC16F877A", 0},
      {"", 0},
  };
  for (const CalibrateCase& c : cases) {
    TProgrammingRig rig(GetParam(), c.chip);
    ASSERT_TRUE(rig.connected) << rig.library.Msg();
    const uint32_t calibration = rig.unit.HasTarget() ? rig.Cell(sim::TMemory::kProgram, 0x3FF) : 0;
    EXPECT_FALSE(rig.Calibrate(c.icdChip)) << c.chip;
    EXPECT_EQ(rig.message, "DBG_CALIBRATE_TARGET is not available in this version of the library")
        << c.chip;
    EXPECT_FALSE(rig.Locked()) << c.chip;
    EXPECT_FALSE(rig.unit.State().vppOn) << c.chip << ": the target is left out of programming";
    if (rig.unit.HasTarget()) {
      EXPECT_EQ(rig.Cell(sim::TMemory::kProgram, 0x3FF), calibration) << c.chip;
    }
    // The session goes on.
    EXPECT_EQ(rig.TargetName(), c.chip);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, CalibrateTest, ::testing::Values(kSerialBuild, kUsbBuild));

}  // namespace
}  // namespace tethra::test
