/*
 * Reads the steady clock, so its values only serve to measure intervals, and sleeps without
 * spinning.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace tethra {

int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double MonotonicExactMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) {
  // Zero or negative durations return at once without yielding.
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tethra
