// Exports whose answer is the target that detection finds, through the built libraries against
// simulated units: the older establish call names the processor in the options, and the
// oscillator calibration searches the calibration value of the parts that have one and refuses
// the others.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/core/chipsource.h"
#include "sim/core/unitcore.h"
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
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(kEstablishCases)));

struct CalibrateCase {
  const char* name;
  const char* chip;
  uint8_t icdChip;
  // The part's oscillator: the calibration value it runs at 4 MHz with, and how far off it
  // runs besides (0.3: 30 % fast at every value, out of the register's reach).
  uint8_t factoryValue;
  double drift;
  bool calibrated;
  const char* message;  // on failure
  uint16_t opcode;      // on success, also the last program word afterwards
};

void PrintTo(const CalibrateCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr char kOutOfReach[] =
    "Cannot calibrate target, the oscillator cannot be brought to 4 MHz with its calibration "
    "register";

// Each case is a search of its own (a few seconds on a simulated unit), so they run side by side.
const CalibrateCase kCalibrateCases[] = {
    {"Pic12AtTheResetValue", "PIC12F675", 0, 0x80, 0, true, "", 0x3480},
    {"Pic12BelowTheResetValue", "PIC12F675", 0, 0x54, 0, true, "", 0x3454},
    {"Pic16FarBelowTheResetValue", "PIC16F676", 0, 0x24, 0, true, "", 0x3424},
    {"OscillatorOutOfReach", "PIC12F675", 0, 0x80, 0.3, false, kOutOfReach, 0},
    {"PartWithoutCalibrationProgram", "PIC16F877A", 0, 0, 0, false,
     "Invalid file format. This format is not supported.", 0},
    {"NoTarget", "", 0, 0, 0, false, "Could not detect target", 0},
};

class CalibrateTest : public ::testing::TestWithParam<std::tuple<TBuild, CalibrateCase>> {
 protected:
  void SetUp() override { UseSimulatedD2XX(); }
};

// The part's oscillator as the case sets it up: OSCCAL comes out of reset at 0x80, so a part
// whose factory value differs starts off 4 MHz and the search has to find it.
void SetOscillator(TProgrammingRig& rig, const CalibrateCase& c) {
  std::optional<sim::TChipDefinition> chip = sim::ChipFromDatabase(kDatabase, c.chip);
  ASSERT_TRUE(chip.has_value() && chip->calibration.has_value()) << c.chip;
  chip->calibration->value = 0x3400u | c.factoryValue;
  rig.unit.AttachTarget(*chip);
  rig.unit.With([&](sim::TUnitCore& core) { core.Target()->Debug().SetOscillatorDrift(c.drift); });
}

TEST_P(CalibrateTest, TheSearchFindsTheValueFor4MHzOrSaysWhyNot) {
  const auto& [build, c] = GetParam();
  TProgrammingRig rig(build, c.chip);
  ASSERT_TRUE(rig.connected) << rig.library.Msg();
  if (c.factoryValue != 0)
    SetOscillator(rig, c);
  const uint32_t before = rig.unit.HasTarget() ? rig.Cell(sim::TMemory::kProgram, 0x3FF) : 0;
  uint16_t opcode = 0;
  double clock = 0;
  TethraShortText msg{};
  const bool calibrated = rig.library.Bind<TethraFn_DBG_CALIBRATE_TARGET>("DBG_CALIBRATE_TARGET")(
                              &opcode, &clock, msg, 255, c.icdChip) != 0;
  EXPECT_FALSE(rig.Locked());
  EXPECT_FALSE(rig.unit.State().vppOn) << "the target is left out of programming";
  if (c.calibrated) {
    EXPECT_TRUE(calibrated) << Text(msg);
    EXPECT_EQ(opcode, c.opcode);
    EXPECT_EQ(clock, 4.0);
  } else {
    EXPECT_FALSE(calibrated);
    EXPECT_EQ(Text(msg), c.message);
  }
  if (rig.unit.HasTarget()) {
    const uint32_t expected = c.calibrated ? c.opcode : before;
    EXPECT_EQ(rig.Cell(sim::TMemory::kProgram, 0x3FF), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrateTest,
                         ::testing::Combine(::testing::ValuesIn(AllBuilds()),
                                            ::testing::ValuesIn(kCalibrateCases)));

}  // namespace
}  // namespace tethra::test
