// Units described in text, for the icdsim program: "model=Rook40,kind=bootloader,chip=PIC16F877A"
// on the command line, or the same keys in a section of a small ini file. A chip that is not
// built in is described by its own keys (family, id, words, eeprom, config).
//
// Keys: model, icdrevision (the unit's revision byte), kind, chip, family (pic16|pic18|dspic), id,
// revision, words, eeprom, config (number of configuration cells), vdd, lowvoltage (key-sequence
// entry: yes/no), port, time (instant|realistic), corrupt, drop (rates 0..1, both directions),
// seed, overrun (a line rate at which the unit's receiver overruns on long frames), broken (faults
// of the board, joined by '+': rts-wire, cts-wire, vdd-sense, vpp, clock (the ICSP clock line to
// the target open), pin-<A|B|C><0-7> for a port pin stuck low), slots (a slot loader's slot count,
// 1-8: every slot holds the chip), emptyslots, reloadslots (the slave's firmware must be
// reloaded), failslots (writes through the slot never reach its chip), carryslots (writes through
// the slot reach the next one too): slot numbers from 1, joined by '+'. A chip name is looked up in
// the chip database at chipDatabase (may be empty), then among the built-in chips.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/core/simfixture.h"
#include "sim/core/simunit.h"

namespace tethra::sim {

// std::invalid_argument with a message naming the bad key or value.
TUnitOptions UnitOptionsFromKeys(const std::map<std::string, std::string>& keys,
                                 const std::string& chipDatabase);
TUnitOptions ParseUnitSpec(const std::string& spec, const std::string& chipDatabase);
// A production test fixture: "fixture=icd,current=85" or "fixture=hawk,brokenpin=C07". Keys:
// fixture (icd|hawk), current (mA the ICD draws), vdd (volts on the ICD's header), silent
// (yes|no), brokenpin (the Hawk fixture's group letter and two-digit pin), port.
bool IsFixtureSpec(const std::string& spec);
TFixtureOptions ParseFixtureSpec(const std::string& spec);
// One unit per section, in file order; std::invalid_argument names the section.
std::vector<TUnitOptions> ReadUnitConfigFile(const std::string& path,
                                             const std::string& chipDatabase);

}  // namespace tethra::sim
