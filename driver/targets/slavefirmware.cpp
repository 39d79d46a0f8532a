#include "driver/targets/slavefirmware.h"

#include <algorithm>

#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "platform/clock.h"

namespace tethra {

namespace {

constexpr int kSlaveSettleMs = 100;

bool Ask(const TProgress& callback, int32_t position, bool cancelable, const std::string& text) {
  return !callback || callback(position, cancelable, text);
}

// Holds every slave, lets them go, and has the master prepare them: the slaves restart.
void RestartSlaves(TPicCmdInterfaceBase& commands) {
  commands.SubCmd20(0xFF);
  SleepMs(kSlaveSettleMs);
  commands.SubCmd20(0x00);
  SleepMs(kSlaveSettleMs);
  commands.SubCmd40(0xFF);
}

}  // namespace

void TpicSlaveBootLoaderChip::EraseCovered() {
  if (Image.ProgramBlocks.empty())
    return;
  int64_t start = Image.ProgramBlocks.front().Address;
  int64_t end = start;
  for (const StoredMem& block : Image.ProgramBlocks) {
    start = std::min<int64_t>(start, block.Address);
    end = std::max<int64_t>(end, block.Address + static_cast<int64_t>(block.Data.size()));
  }
  int64_t blocks = (end - start + kFirmwareBlock - 1) / kFirmwareBlock;
  for (int64_t address = start; blocks > 0; address += kEraseBatch * kFirmwareBlock) {
    const int64_t batch = std::min<int64_t>(blocks, kEraseBatch);
    Commands->SlotEraseBlocks(static_cast<uint32_t>(address), static_cast<uint8_t>(batch));
    blocks -= batch;
  }
}

void TpicSlaveBootLoaderChip::Download(const TProgress& callback, bool, bool, int32_t verifyEnd,
                                       int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                                       bool verifyCancelable) {
  if (Commands == nullptr)
    throw EICDException(texts::kNoFirmwareTargetText);
  Reblock(BlockSize());
  Normalise();
  const int64_t total = static_cast<int64_t>(ProgramSize());
  int64_t done = 0;
  Ask(callback, ProgressPosition(writeStart, writeEnd, done, total), false,
      texts::kUpdateFirmwareText);
  EraseCovered();
  for (const StoredMem& block : Image.ProgramBlocks) {
    Commands->SlotWrite(block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
    Ask(callback, ProgressPosition(writeStart, writeEnd, done, total), false,
        texts::kUpdateFirmwareText);
  }
  done = 0;
  const std::string text = texts::kVerifyFirmwareText + ImageName;
  for (const StoredMem& block : Image.ProgramBlocks) {
    if (!Commands->SlotVerify(block.ToMemdata(), SlotMask))
      throw EICDMemoryVerifyFailed(texts::kShortReadText);
    done += static_cast<int64_t>(block.Data.size());
    if (!Ask(callback, ProgressPosition(verifyStart, verifyEnd, done, total), verifyCancelable,
             text) &&
        verifyCancelable)
      return;
  }
}

std::unique_ptr<TpicSlaveBootLoaderChip> SlotLoaderTarget(TIcdLink& link) {
  if (SlotLoaderInUse(link) == nullptr)
    return nullptr;
  auto target = std::make_unique<TpicSlaveBootLoaderChip>();
  target->AttachLink(link);
  return target;
}

bool DownloadMasterFirmware(TLoaderBase& loader, TFTETHRA& target, const TProgress& callback,
                            bool bootloaderImage) {
  TPicCmdInterfaceBase& commands = loader.Commands();
  commands.Log(texts::kLogMasterDownload);
  if (commands.Compatibility())
    return false;
  loader.ResetLoader();
  commands.SendAck();
  // The first report comes before the first write: a download cancelled there changed nothing.
  bool writing = false;
  const TProgress watched = [&](int32_t position, bool cancelable, const std::string& text) {
    const bool goOn = Ask(callback, position, cancelable, text);
    writing = writing || goOn || !cancelable;
    return goOn;
  };
  try {
    target.DownloadDefault(watched, !bootloaderImage, true, true);
  } catch (const EICDException&) {
    if (!writing) {
      try {
        loader.StartFirmware();
      } catch (const EICDException&) {
        // The master stays in its loader; the reason for stopping is what the caller hears.
      }
    }
    throw;
  }
  loader.StartFirmware();
  return true;
}

void DownloadSlaveFirmware(TLoaderBase& loader, uint8_t mask, TpicSlaveBootLoaderChip& target,
                           const TProgress& callback) {
  TPicCmdInterfaceBase& commands = loader.Commands();
  commands.Log(texts::kLogSlaveDownload);
  const uint8_t slots = std::min<uint8_t>(commands.Info().slotCount, 8);
  mask &= static_cast<uint8_t>(0xFF >> (8 - slots));
  target.Commands = &commands;
  target.SlotMask = mask;
  RestartSlaves(commands);
  SleepMs(kSlaveSettleMs);
  commands.QueryInfo();
  commands.SubCmd20(mask);
  SleepMs(kSlaveSettleMs);
  commands.SubCmd30(0xFF);
  commands.SelectSlot(0, mask);
  target.DownloadDefault(callback, false, true, true);
  RestartSlaves(commands);
  commands.QueryInfo();
}

}  // namespace tethra
