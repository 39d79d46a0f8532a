// The eight production tests of a freshly built ICD on its test fixture: reset, firmware version,
// the two modem lines wired through port B, the supplies and the fixture's view of the ICD's
// port pins, the two analog inputs, and the supply current the fixture measures. A production
// line runs them in order; the caller keeps the analog readings between calls (tests 6 and 7
// judge what test 5 measured).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/link/buildkind.h"

namespace tethra {

// The caller's arguments of one test; a null reference is neither read nor written.
struct TProductionArgs {
  uint8_t testNumber = 0;
  uint8_t revision = 0;  // the ICD's revision byte: type in bits 5-7, number in bits 0-4
  uint8_t* firmwareText = nullptr;
  int32_t firmwareTextCapacity = 0;
  uint8_t* current = nullptr;  // mA, low byte
  uint8_t* vdd = nullptr;      // analog input 0
  uint8_t* vpp = nullptr;      // analog input 1
};

// The pauses the fixture needs and how long it may take to answer.
struct TProductionTimings {
  int supplySettleMs = 1000;
  int fixtureSettleMs = 500;  // after each signal setting and after the revision byte
  int fixtureReplyMs = kUsbBuild ? 10000 : 1000;
  int currentSettleMs = kUsbBuild ? 500 : 50;
  int currentReplyMs = kUsbBuild ? 500 : 1000;
};

struct TProductionSetup {
  std::string fixtureSettings;  // the fixture settings file (quill.ini)
  TProductionTimings timings;
};

// One record of the fixture test: the ICD's port settings (directions of ports A, B, C, then
// their data) and the five characters the fixture must answer.
struct TFixtureRecord {
  std::array<uint8_t, 6> setting;
  const char* reply;
};
struct TFixtureEntry {
  uint8_t key;  // a revision byte
  std::vector<TFixtureRecord> records;
};
const std::vector<TFixtureEntry>& FixtureTestTable();

// The supply current for the fixture's reading C of its 8-bit converter, in mA, rounded to the
// nearest (halves to the even neighbour).
int64_t SupplyCurrentMa(int64_t reading);

bool TestProduction(DriverSession& session, const TProductionSetup& setup,
                    const TProductionArgs& args, const MsgRef& msg);

}  // namespace tethra
