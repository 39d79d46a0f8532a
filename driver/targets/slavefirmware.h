// The firmware of a slot loader. The slaves' firmware as a target: HEX records become 64-byte
// blocks exactly as for the ICD's own firmware, and the loader writes them into the flash of every
// slave of a slot mask at once, through its forwarded sub-commands, then reads each block back
// from all of them. The master's own firmware goes in as an ICD's does, through the loader the
// master restarts into.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/link/FerryU.h"
#include "driver/targets/fpic.h"
#include "driver/targets/ftethra.h"

namespace tethra {

class TpicSlaveBootLoaderChip : public TFTETHRA {
 public:
  // Set before a download: the loader's commands and the slaves to write.
  TPicCmdInterfaceBase* Commands = nullptr;
  uint8_t SlotMask = 0;

  // Erases what the image covers, writes every block (not cancelable) and verifies each one in
  // every slave of the mask.
  void Download(const TProgress& callback, bool cancelable, bool eraseFlag, int32_t verifyEnd,
                int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                bool verifyCancelable) override;

 private:
  void EraseCovered();
};

// A slave-firmware target for the attached slot loader; none without one.
std::unique_ptr<TpicSlaveBootLoaderChip> SlotLoaderTarget(TIcdLink& link);

// Replaces the master's firmware with the target's image: the master restarts into its loader,
// takes the image in 64-byte blocks (cancelable unless it is the bootloader image) and starts the
// new firmware, which reports its slots. False, with nothing sent, while the loader runs in its
// maximum-compatibility mode. A download that ends before anything was written starts the
// master's old firmware again; one that ends after leaves the master in its loader.
bool DownloadMasterFirmware(TLoaderBase& loader, TFTETHRA& target, const TProgress& callback,
                            bool bootloaderImage);

// Puts the slaves of mask (limited to the slots present) into their loaders, programs the target
// into them and lets them run again.
void DownloadSlaveFirmware(TLoaderBase& loader, uint8_t mask, TpicSlaveBootLoaderChip& target,
                           const TProgress& callback);

}  // namespace tethra
