/*
 * Updates the ICD's own firmware as a target. Kind-0 HEX blocks below the unit's address limit are
 * kept, except one that starts exactly at the configuration address. Download cuts them into
 * 64-byte blocks and writes each one. When a bootloader is present it erases the covered ROM first
 * and verifies afterwards; otherwise it starts and finishes a reload through the running firmware,
 * depending on the connection state seen at the start. Mismatches go to the shared verification
 * results, per byte on a PIC18 unit and per word on a PIC16 unit.
 */
#include "driver/targets/ftethra.h"

#include <algorithm>

#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/verificationresults.h"

namespace tethra {

namespace {

// Milliseconds given to StartFirmwareReload when the running firmware has to be told to start a
// reload.
constexpr int kStartReloadTimeoutMs = 1000;

bool InBootloader(const TIcdLink& link) {
  return link.IcdBootloaderSeen || link.HawkBootloaderSeen;
}

// No callback counts as consent; otherwise the callback's answer is returned, true meaning go on.
bool Ask(const TProgress& callback, int32_t position, bool cancelable, const std::string& text) {
  return !callback || callback(position, cancelable, text);
}

// A refusal aborts the write only when the step is cancelable; for a non-cancelable update the
// host's answer is ignored.
void ReportUpdate(const TProgress& callback, bool cancelable, int32_t position) {
  if (!Ask(callback, position, cancelable, texts::kUpdateFirmwareText) && cancelable)
    throw EICDMemoryWriteFailed(texts::kCanceled);
}

// Little-endian: the bytes 0x34, 0x12 give 0x1234. The caller keeps index + 1 inside the string.
uint16_t WordAt(const std::string& bytes, size_t index) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[index]) |
                               static_cast<uint8_t>(bytes[index + 1]) << 8);
}

}  // namespace

bool TFTETHRA::AcceptBlock(const memdata& block, THEXLoader*) {
  if (block.Kind != 0)
    return false;
  const int32_t limit = Pic18 ? kPic18AddressLimit : kPic16AddressLimit;
  const int32_t config = Pic18 ? kPic18ConfigAddress : kPic16ConfigAddress;
  // Only a block starting exactly at the configuration address is dropped, plus everything at or
  // above the limit; on a PIC16 unit a block at 0x4200 is refused.
  if (block.Address >= limit || block.Address == config)
    return false;
  Image.ProgramBlocks.emplace_back(block.Address, block.Data);
  return true;
}

void TFTETHRA::Download(const TProgress& callback, bool cancelable, bool, int32_t verifyEnd,
                        int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                        bool verifyCancelable) {
  TIcdLink& link = Link();
  Reblock(BlockSize());
  Normalise();
  const bool bootloader = InBootloader(link);
  // The connection state is read once, before anything is written, and decides both whether a
  // reload is started and whether it is finished.
  const uint8_t state = link.ConnectionState;
  const int64_t total = static_cast<int64_t>(ProgramSize());
  int64_t done = 0;

  // A first report at zero bytes lets the host cancel before anything is written.
  ReportUpdate(callback, cancelable, ProgressPosition(writeStart, writeEnd, done, total));
  if (!bootloader && state != FirmwareReloadNeeded && state != BootloaderWaiting &&
      state != SlotLoader)
    StartFirmwareReload(link, kStartReloadTimeoutMs);
  // Only a bootloader erases and verifies; through the running firmware's loader neither happens
  // here.
  if (bootloader)
    EraseCoveredRom();
  for (const StoredMem& block : Image.ProgramBlocks) {
    WriteICDROM(link, block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
    ReportUpdate(callback, cancelable, ProgressPosition(writeStart, writeEnd, done, total));
  }
  if (!bootloader && state != BootloaderWaiting)
    FinishFirmwareReload(link);
  if (bootloader)
    VerifyFirmware(callback, verifyCancelable, verifyEnd, verifyStart);
}

// Everything from the lowest block to the end of the highest is erased, in batches of at most
// 255 erase blocks, each batch starting where the one before ended.
void TFTETHRA::EraseCoveredRom() {
  if (Image.ProgramBlocks.empty())
    return;
  // A PIC16 unit's ROM address covers two bytes, so block lengths are rounded up to whole
  // addresses.
  const int32_t bytesPerAddress = Pic18 ? 1 : 2;
  int64_t start = Image.ProgramBlocks.front().Address;
  int64_t end = start;
  for (const StoredMem& block : Image.ProgramBlocks) {
    const int64_t length = static_cast<int64_t>(block.Data.size());
    start = std::min<int64_t>(start, block.Address);
    end = std::max<int64_t>(end, block.Address + (length + bytesPerAddress - 1) / bytesPerAddress);
  }
  // Example: a PIC16 block at 0x100 of 64 bytes ends at 0x120, giving (0x20 * 2 + 63) / 64 = 1
  // erase block.
  int64_t blocks = ((end - start) * bytesPerAddress + kFirmwareBlock - 1) / kFirmwareBlock;
  // Address step per batch is 255 * 64 bytes: 16320 addresses on a PIC18 unit, 8160 on a PIC16
  // unit. A batch never exceeds 255, so the uint8_t cast keeps it.
  const int64_t batchAddresses = kEraseBatch * kFirmwareBlock / bytesPerAddress;
  for (int64_t address = start; blocks > 0; address += batchAddresses) {
    const int64_t batch = std::min<int64_t>(blocks, kEraseBatch);
    EraseICDROM(Link(), static_cast<uint32_t>(address), static_cast<uint8_t>(batch));
    blocks -= batch;
  }
}

void TFTETHRA::VerifyFirmware(const TProgress& callback, bool cancelable, int32_t end,
                              int32_t start) {
  const int64_t total = static_cast<int64_t>(ProgramSize());
  int64_t done = 0;
  const std::string text = texts::kVerifyFirmwareText + ImageName;
  for (const StoredMem& stored : Image.ProgramBlocks) {
    const memdata block = stored.ToMemdata();
    memdata read;
    // A block that reads back short throws; a full-length mismatch is only recorded, so
    // verification carries on over every block.
    if (!VerifyProgramBlock(block, read)) {
      if (read.Data.size() != block.Data.size())
        throw EICDMemoryVerifyFailed(texts::kShortReadText);
      CompareBlock(block, read, 1);
    }
    done += static_cast<int64_t>(block.Data.size());
    // Cancelling here returns quietly instead of throwing as a cancelled write does.
    if (!Ask(callback, ProgressPosition(start, end, done, total), cancelable, text) && cancelable)
      return;
  }
}

void TFTETHRA::ReadProgramBlock(int32_t address, int32_t length, memdata& block) {
  // The read command takes a one-byte count, so 300 asks for 255 bytes and a negative length for
  // none.
  block = ReadICDROM(Link(), static_cast<uint32_t>(address),
                     static_cast<uint8_t>(std::clamp<int32_t>(length, 0, 255)));
}

// A PIC18 unit's ROM differs byte by byte; a PIC16 unit's word by word.
void TFTETHRA::CompareBlock(const memdata& image, const memdata& read, int) {
  TVerificationResults& results = TVerificationResults::Instance();
  const std::string& expected = image.Data;
  const std::string& actual = read.Data;
  // Only the common length is compared; extra bytes on either side are not reported.
  const size_t n = std::min(expected.size(), actual.size());
  const uint32_t base = static_cast<uint32_t>(image.Address);
  if (Pic18) {
    for (size_t i = 0; i < n; ++i)
      if (expected[i] != actual[i])
        results.AddProblem(base + static_cast<uint32_t>(i), static_cast<uint8_t>(expected[i]),
                           kProgramByteProblem, static_cast<uint8_t>(actual[i]));
    return;
  }
  // Word problems are reported at word addresses: a difference at byte offset 6 lands at base + 3,
  // and an odd last byte is skipped.
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint16_t want = WordAt(expected, i);
    const uint16_t got = WordAt(actual, i);
    if (want != got)
      results.AddProblem(base + static_cast<uint32_t>(i / 2), want, kProgramWordProblem, got);
  }
}

}  // namespace tethra
