// The ICD's own program memory while the ICD still runs the Microchip firmware: the firmware's
// ICD-memory write sequence loads the vendor bootloader image into it. A HEX file's switch-code
// directives name a protected range (start and length in word addresses), which is written after
// everything else. The image is kept at HEX addresses and becomes word addressed when normalised.
#pragma once

#include <cstdint>

#include "driver/targets/fpic.h"

namespace tethra {

class TFMCICD : public TFPIC {
 public:
  // The configuration word is not written through this firmware.
  static constexpr int32_t kConfigWord = 0x2007;
  // Word addresses from here on are data EEPROM: kept apart, never written.
  static constexpr int32_t kFirstUnwrittenWord = 0x2100;
  static constexpr int32_t kBlock = 64;
  // The pauses around the closing command, which the firmware does not echo.
  static constexpr int kFinishPauseMs = 1000;

  // Records of the unwritten range, as loaded (word addresses).
  TStoredMemList Unwritten;
  // The protected range of word addresses, from the HEX reader's directives.
  uint32_t ProtectedStart = 0;
  uint32_t ProtectedLength = 0;

  bool AcceptBlock(const memdata& block, THEXLoader* source) override;
  bool VerifyAfterWrite() override { return false; }
  int32_t BlockSize() override { return kBlock; }
  int32_t FileToChipAddress(int32_t address) override { return address / 2; }
  int32_t ChipToFileAddress(int32_t address) override { return address * 2; }
  void ClearImage() override;
  void Download(const TProgress& callback, bool cancelable, bool eraseFlag, int32_t verifyEnd,
                int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                bool verifyCancelable) override;
  void EndSession() override;

 private:
  bool Protected(int32_t address) const;
  void MoveProtectedBlocksLast();
  void Report(const TProgress& callback, bool cancelable, int32_t position);
  bool writing_ = false;
};

}  // namespace tethra
