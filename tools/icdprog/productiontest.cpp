// The production-test operation: the eight production tests of an ICD on its test fixture, in
// order, for one revision byte. The first test that fails ends the run; what each test measured
// is kept for the report.
#include <array>
#include <string>

#include "tools/icdprog/drivertexts.h"
#include "tools/icdprog/operations.h"

namespace icdprog {

namespace {

using tethra::host::FromShortText;

// Test number n (1 to 8) names kTestNames[n - 1]; the array's size also bounds the loop in
// ProductionTest.
constexpr std::array<const char*, 8> kTestNames = {
    "reset",       "firmware version", "RTS to B4",      "B5 to CTS", "supplies and fixture",
    "VDD reading", "VPP reading",      "supply current",
};

// Unlike ClassifyFailure, a failed test that is neither a cancel nor a fixture-port message counts
// as a failed production test.
TExitCode FailureCode(const std::string& message) {
  if (CancelRequested())
    return TExitCode::kCancelled;
  if (message.starts_with(kFixturePortText))
    return TExitCode::kFixtureUnreachable;
  return TExitCode::kProductionTestFailed;
}

// Takes a number from 1 to 8; for example, 3 gives "production test 3 (RTS to B4)".
std::string TestLabel(size_t number) {
  return "production test " + std::to_string(number) + " (" + kTestNames[number - 1] + ")";
}

}  // namespace

uint8_t TOperations::StoredRevision() {
  TethraShortText msg{};
  uint8_t revision = 0;
  if (!Need(Exports().DBG_READ_REVISION, "DBG_READ_REVISION")(&revision, msg, 255))
    throw EFailure(ClassifyFailure(FromShortText(msg)),
                   "cannot read the ICD's revision: " + PlainLines(FromShortText(msg)));
  return revision;
}

void TOperations::ProductionTest(const TOperation& operation, TOutcome& outcome) {
  const auto test = Need(Exports().DBG_TEST_PRODUCTION, "DBG_TEST_PRODUCTION");
  // A revision given on the command line is used as is; the ICD's stored revision is read only
  // when none was given.
  const uint8_t revision = operation.revision ? *operation.revision : StoredRevision();
  outcome.fields["revision"] = revision;
  outcome.fields["tests"] = nlohmann::ordered_json::array();
  // These buffers are handed to every test call, so each test can fill in what it measures; the
  // values reported after the loop are whatever the eight calls left in them.
  TethraShortText firmware{};
  uint8_t current = 0, vdd = 0, vpp = 0;
  for (size_t number = 1; number <= kTestNames.size(); ++number) {
    TethraShortText msg{};
    const bool passed =
        test(uint8_t(number), revision, firmware, 255, &current, &vdd, &vpp, msg, 255) != 0;
    const std::string message = PlainLines(FromShortText(msg));
    // The entry is added before the throw below, so the JSON report still holds the failing test
    // and its message.
    outcome.fields["tests"].push_back({{"test", number},
                                       {"name", kTestNames[number - 1]},
                                       {"passed", passed},
                                       {"message", message}});
    if (!passed)
      throw EFailure(FailureCode(message), TestLabel(number) + " failed: " + message);
    outcome.lines.push_back(TestLabel(number) + ": passed");
  }
  // Reached only when all eight tests passed.
  outcome.fields["firmware"] = FromShortText(firmware);
  outcome.fields["vdd"] = vdd;
  outcome.fields["vpp"] = vpp;
  outcome.fields["current"] = current;
  outcome.lines.push_back("firmware " + FromShortText(firmware) + ", analog inputs " +
                          std::to_string(vdd) + " and " + std::to_string(vpp) + ", current " +
                          std::to_string(current) + " mA");
}

}  // namespace icdprog
