// The packet an ICD sends by itself right after a reset, telling what runs on it.
#pragma once

#include <cstdint>

#include "driver/link/icdlink.h"

namespace tethra {

inline constexpr uint8_t kGreetingFirmware = 0x90;
inline constexpr uint8_t kGreetingHawkFirmware = 0xA1;
inline constexpr uint8_t kGreetingIcdBootloader = 0xE4;
inline constexpr uint8_t kGreetingHawkBootloader = 0xE1;
inline constexpr uint8_t kGreetingNeedsReload = 0xB1;
inline constexpr uint8_t kGreetingLoader = 0xE8;

// Reads the greeting (always right after ResetICD) and starts the firmware when a bootloader
// greets. Returns 0x90 (ICD firmware), 0xA1 (Hawk firmware) or 0xE8 (a loader); raises otherwise.
uint8_t WaitForGreeting(TIcdLink& link);

// For the firmware update: the greeting must come from the named bootloader.
uint8_t WaitForICDBootloader(TIcdLink& link);
uint8_t WaitForHawkBootloader(TIcdLink& link);

// The connection state an identification records for the outcome of WaitForGreeting: the code it
// returned, or the exception it raised.
uint8_t ConnectionStateForGreeting(uint8_t code);
uint8_t ConnectionStateForGreetingFailure();  // call inside a catch block

}  // namespace tethra
