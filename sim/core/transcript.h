// The record of what crossed the line at a unit: frames, control bytes and noise, both ways.
// Entries towards the unit are what the unit received (after line faults and rate effects);
// entries towards the host are what the unit sent (before them).
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/linefaults.h"

namespace tethra::sim {

struct TTranscriptEntry {
  enum Kind : uint8_t {
    kFrame,         // an intact packet
    kDamagedFrame,  // a frame the unit received damaged (answered with NAK)
    kAck,
    kNak,
    kBreak,
    kUserStream,
    kNoise,   // bytes that were neither frames nor control bytes (garbage greeting, wrong rate)
    kResent,  // the unit sent its last packet again after a NAK
  };
  int64_t timeMs = 0;
  TDirection direction = TDirection::kToUnit;
  Kind kind = kFrame;
  uint8_t code = 0;  // frames: the command or reply code
  std::string bytes;
};

const char* TranscriptKindName(TTranscriptEntry::Kind kind);

}  // namespace tethra::sim
