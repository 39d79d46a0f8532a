/* A test double of a driver library that offers only the connection exports, as an older or
 * partial build would: a host must fail the operations whose names it lacks, clearly and without
 * a crash. Establishing always succeeds; there is no ICD behind it. */
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static void Put(uint8_t* shortText, const char* text) {
  shortText[0] = (uint8_t)strlen(text);
  memcpy(shortText + 1, text, shortText[0]);
}

EXPORT void DBG_NAME(uint8_t* result) {
  Put(result, "ICD-Serial");
}

EXPORT void DBG_DLL_VERSION(uint8_t* result) {
  Put(result, "0.00");
}

EXPORT uint8_t DBG_ESTABLISH_COMMUNICATION1(const uint8_t* settingsFile, uint8_t* msg,
                                            int32_t msgCapacity) {
  (void)settingsFile;
  (void)msg;
  (void)msgCapacity;
  return 1;
}

EXPORT uint8_t DBG_DISCONNECT(uint8_t* msg, int32_t msgCapacity) {
  (void)msg;
  (void)msgCapacity;
  return 1;
}
