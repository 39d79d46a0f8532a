// Target chips from the chip database that the build compiles from data/chips (devices4.dat):
// sizes, device ID, configuration layout and protection bits from the chip's record, and the
// firmware algorithms that program it from its algorithm number. The simulator's small built-in
// table serves where no database is at hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/core/simchip.h"

namespace tethra::sim {

// The database beside a program of the build tree or installation:
// <install>/share/tethra/devices4.dat, <install> being the program's folder or its parent.
std::string DefaultChipDatabase();

// The chip from the database at path; none when the file or the chip is not there.
std::optional<TChipDefinition> ChipFromDatabase(const std::string& path, const std::string& name);

// By name: the database first (when a path is given), then the built-in table.
std::optional<TChipDefinition> FindChip(const std::string& name, const std::string& databasePath);

// Puts revision bits into the device ID as the chip reports it: the low five bits of the PIC16
// and PIC18 ID, the DEVREV word of a 16-bit part.
void SetChipRevision(TChipDefinition& chip, uint32_t revision);

}  // namespace tethra::sim
