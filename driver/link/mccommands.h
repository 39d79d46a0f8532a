// The operations of an ICD that runs the Microchip firmware: probe and initialise it, read its
// version, synchronise the line rate, program a PIC16 target's program memory and data EEPROM,
// and replace the ICD's own program. Each operation puts its own prefix in front of an ICD
// failure and raises it again.
#pragma once

#include <cstdint>
#include <string>

#include "driver/link/icdlink.h"
#include "driver/link/memdata.h"

namespace tethra {

// Where the next word of each write sequence goes; set by the start operations and advanced by
// one per word written. Library-wide, as the ICD has one sequence of each kind.
struct TMCPositions {
  int32_t nextProgramAddress = 0;
  int32_t nextDataAddress = 0;
  int32_t nextIcdAddress = 0;
};
TMCPositions& MCPositions();

inline constexpr int kMCSyncTries = 5;
inline constexpr int kMCSyncReplyMs = 50;

void MCInitICD(TIcdLink& link, int timeoutMs);
// "major.minor" from the version word: major in the high byte, minor in the low 7 bits.
std::string MCReadFirmwareVersion(TIcdLink& link, int timeoutMs);
// Sets the port to baud and synchronises the ICD with "U"/"u"; restores the port's rate when the
// ICD does not follow.
void MCChangeBaud(TIcdLink& link, uint32_t baud);
// Makes sure the ICD answers, resetting and re-synchronising it when it does not.
void MCSync(TIcdLink& link);

void MCStartTargetReload(TIcdLink& link, int32_t address);
void MCWriteTargetProgram(TIcdLink& link, const memdata& block);
void MCFinishTargetReload(TIcdLink& link);

void MCStartWriteData(TIcdLink& link, int32_t address);
void MCWriteTargetData(TIcdLink& link, const memdata& block);
void MCFinishWriteData(TIcdLink& link);

void MCStartWriteICD(TIcdLink& link, int32_t address);
void MCWriteICD(TIcdLink& link, const memdata& block);
void MCFinishWriteICD(TIcdLink& link);

}  // namespace tethra
