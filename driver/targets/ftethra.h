// The ICD's own program memory as a target, for replacing the ICD's firmware: HEX records become
// ICD ROM blocks (byte addressed on a unit whose processor is a PIC18, word addressed on a PIC16
// unit), written through the unit's bootloader or, on a unit without one, through its running
// firmware's own loader, and read back and compared when a bootloader can do that.
#pragma once

#include <cstdint>

#include "driver/targets/fpic.h"

namespace tethra {

class TFTETHRA : public TFPIC {
 public:
  // HEX addresses from here on are not program memory (data EEPROM and above).
  static constexpr int32_t kPic18AddressLimit = 0xF00000;
  static constexpr int32_t kPic16AddressLimit = 0x4200;
  // The configuration record is never written into the unit's own processor.
  static constexpr int32_t kPic18ConfigAddress = 0x300000;
  static constexpr int32_t kPic16ConfigAddress = 0x400E;
  // Firmware travels in 64-byte blocks; the ROM is erased in blocks of the same size, at most
  // this many per erase command.
  static constexpr int32_t kFirmwareBlock = 64;
  static constexpr int32_t kEraseBatch = 255;

  // The unit's own processor is a PIC18 (set from the firmware file's last line).
  bool Pic18 = false;

  bool AcceptBlock(const memdata& block, THEXLoader* source) override;
  bool VerifyAfterWrite() override { return true; }
  int32_t BlockSize() override { return kFirmwareBlock; }
  int32_t FileToChipAddress(int32_t address) override { return Pic18 ? address : address / 2; }
  int32_t ChipToFileAddress(int32_t address) override { return Pic18 ? address : address * 2; }
  // The update: prepares the unit, erases what the image covers when a bootloader runs, writes
  // every block, finishes, and verifies through the bootloader.
  void Download(const TProgress& callback, bool cancelable, bool eraseFlag, int32_t verifyEnd,
                int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                bool verifyCancelable) override;
  void ReadProgramBlock(int32_t address, int32_t length, memdata& block) override;
  void CompareBlock(const memdata& image, const memdata& read, int type) override;

 private:
  void EraseCoveredRom();
  void VerifyFirmware(const TProgress& callback, bool cancelable, int32_t end, int32_t start);
};

}  // namespace tethra
