// Time for the library's time-outs and waits. Time-outs are measured on a monotonic clock, so a
// change of the wall clock during an operation neither fires nor stretches one.
#pragma once

#include <cstdint>

namespace tethra {

// Milliseconds since an arbitrary fixed point.
int64_t MonotonicMs();
// The same clock to a fraction of a millisecond.
double MonotonicExactMs();

// Blocks the calling thread for ms milliseconds (no busy waiting).
void SleepMs(int ms);

}  // namespace tethra
