/* Compiled as C: the header declares every export and pointer type, and the records keep the
 * layouts that hosts and the library share. */
#include <stddef.h>
#include <stdio.h>

#include "tethra.h"

#define CHECK(condition)                               \
  do {                                                 \
    if (!(condition)) {                                \
      fprintf(stderr, "layout check failed: %s\n", #condition); \
      failures++;                                      \
    }                                                  \
  } while (0)

int main(void) {
  int failures = 0;
  TethraFn_DBG_NAME name = 0;
  TethraFn_DBG_DOWNLOAD_TO_TARGET1 download = 0;
  TethraFn_dbg_test_read_prog_data readProgData = 0;
  (void)name;
  (void)download;
  (void)readProgData;

  CHECK(sizeof(TethraShortText) == 256);
  CHECK(sizeof(TethraSoftwareSupportInfo) == 48);
  CHECK(offsetof(TethraSoftwareSupportInfo, capability2) == 12);
  CHECK(sizeof(TethraDeviceRecord) == 516);
  CHECK(offsetof(TethraDeviceRecord, deviceIndex) == 512);
  CHECK(sizeof(TethraIcdInfo) == 1656);
  CHECK(offsetof(TethraSlaveFirmwareRequest, fileName) == 4);
  CHECK(offsetof(TethraSlaveFirmwareRequest, slotMask) == 260);
  CHECK(offsetof(TethraSlaveFirmwareRequest, progress) == 264);
  CHECK(offsetof(TethraSlaveFirmwareReply, text) == 4);
  CHECK(sizeof(TethraConnectionRecord) == 8);
  return failures == 0 ? 0 : 1;
}
