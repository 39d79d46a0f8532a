// A PIC16 target programmed through an ICD that still runs the Microchip firmware: HEX records
// become program blocks (at file addresses until the download halves them into word addresses)
// and data EEPROM blocks, and the family base's download flow writes them with the Microchip
// firmware's write sequences. The configuration word and the ID locations are not written.
#pragma once

#include <cstdint>

#include "driver/targets/fpic.h"

namespace tethra {

class TFMCTARGET : public TFPIC {
 public:
  // The configuration word is not written through this firmware.
  static constexpr int32_t kConfigWord = 0x2007;
  static constexpr int32_t kEepromFirstWord = 0x2100;
  static constexpr int32_t kEepromLastWord = 0x21FF;
  // The first word the firmware's target address command cannot reach.
  static constexpr int32_t kFirstUnreachableWord = 0x2000;

  bool AcceptBlock(const memdata& block, THEXLoader* source) override;
  bool VerifyAfterWrite() override { return false; }
  // The Microchip firmware does not know the vendor's packet-size request.
  int32_t BlockSize() override { return 64; }
  int32_t FileToChipAddress(int32_t address) override { return address / 2; }
  int32_t ChipToFileAddress(int32_t address) override { return 2 * address; }

  void Download(const TProgress& callback, bool cancelable, bool eraseFlag, int32_t verifyEnd,
                int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                bool verifyCancelable) override;
  void BeginProgramWrite(int32_t address, bool eraseFlag) override;
  void WriteProgramBlock(const memdata& block) override;
  void BeginEepromWrite(int32_t address, bool eraseFlag) override;
  void WriteEepromBlock(const memdata& block) override;
  void EndEepromWrite() override;
  void EndSession() override;

 private:
  void FinishProgramWrite();
  bool programOpen_ = false;
  bool dataOpen_ = false;
};

}  // namespace tethra
