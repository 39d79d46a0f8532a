#include "driver/link/icdlink.h"

namespace tethra {

bool IsDebugCapableKind(uint8_t state) {
  return state == VendorFirmware || state == Hawk || state == SlotLoader || state == GangLoader;
}

bool IsHawkKind(uint8_t state) {
  return state == Hawk;
}

bool IsHawkOrSlotKind(uint8_t state) {
  return state == Hawk || state == SlotLoader;
}

}  // namespace tethra
