/*
 * Files HEX blocks for the ICD's own program memory and writes them with the firmware's ICD-memory
 * write sequence. AcceptBlock drops non-data records and the configuration word, keeps words from
 * kFirstUnwrittenWord on in Unwritten, and files the rest at HEX addresses; when blocks come from
 * a HEX reader, it also takes the protected range from that reader. Download reblocks, normalises
 * to word addresses and moves protected blocks to the end before streaming, and writing_ tells
 * EndSession whether a write sequence must be closed.
 */
#include "driver/targets/fmcicd.h"

#include <algorithm>

#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/mccommands.h"
#include "driver/link/mcll.h"
#include "driver/link/texts.h"
#include "driver/link/vyxll.h"
#include "driver/targets/hexloader.h"

namespace tethra {

namespace {

constexpr uint16_t kIcdWriteFinish = 0x6308;

}  // namespace

bool TFMCICD::AcceptBlock(const memdata& block, THEXLoader* source) {
  // Records of a kind other than 0 are refused.
  if (block.Kind != 0)
    return false;
  if (source != nullptr) {
    // Each block from a HEX reader overwrites the range with the reader's current values, so the
    // last block decides.
    ProtectedStart = source->SwitchCodeStart;
    ProtectedLength = source->SwitchCodeLength;
  }
  const int32_t word = block.Address / 2;
  // For example, file address 0x400E is word 0x2007; it is counted as accepted but is not stored.
  if (word == kConfigWord)
    return true;
  if (word >= kFirstUnwrittenWord)
    Unwritten.emplace_back(word, block.Data);
  else
    Image.ProgramBlocks.emplace_back(block.Address, block.Data);
  return true;
}

void TFMCICD::ClearImage() {
  TFPIC::ClearImage();
  Unwritten.clear();
  ProtectedStart = 0;
  ProtectedLength = 0;
}

bool TFMCICD::Protected(int32_t address) const {
  // Widening the start to 64 bits keeps start + length from wrapping; the address is compared
  // after Normalise, so it is a word address.
  const int64_t start = ProtectedStart;
  return ProtectedLength != 0 && start <= address && address <= start + ProtectedLength;
}

// The protected range is what the running program needs while the rest is replaced, so it goes
// last.
void TFMCICD::MoveProtectedBlocksLast() {
  // The partition is stable, so each group keeps its address order.
  std::stable_partition(Image.ProgramBlocks.begin(), Image.ProgramBlocks.end(),
                        [this](const StoredMem& block) { return !Protected(block.Address); });
}

void TFMCICD::Report(const TProgress& callback, bool cancelable, int32_t position) {
  // A false answer cancels only when the operation is cancelable; EndSession closes any open write
  // before the throw.
  if (callback && !callback(position, cancelable, texts::kUpdateFirmwareText) && cancelable) {
    EndSession();
    throw EICDMemoryWriteFailed(texts::kCanceled);
  }
}

void TFMCICD::Download(const TProgress& callback, bool cancelable, bool, int32_t, int32_t,
                       int32_t writeEnd, int32_t writeStart, bool) {
  TIcdLink& link = Link();
  Reblock(BlockSize());
  Normalise();
  MoveProtectedBlocksLast();
  // The erase and verify arguments are ignored; only the write range of the progress bar is used.
  const int64_t total = static_cast<int64_t>(ProgramSize());
  int64_t done = 0;
  Report(callback, cancelable, ProgressPosition(writeStart, writeEnd, done, total));
  // An empty image reports its starting progress and returns without opening a write sequence.
  if (Image.ProgramBlocks.empty())
    return;
  // The sequence starts at the first block, which after the partition is the first unprotected
  // block, unless every block is protected.
  MCStartWriteICD(link, Image.ProgramBlocks.front().Address);
  writing_ = true;
  for (const StoredMem& block : Image.ProgramBlocks) {
    MCWriteICD(link, block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
    Report(callback, cancelable, ProgressPosition(writeStart, writeEnd, done, total));
  }
  writing_ = false;
  // The firmware does not answer the closing command in a way worth waiting for: it starts the
  // new program.
  WaitMs(kFinishPauseMs);
  if (!link.Port)
    throw EICDException(texts::kNoCommunication);
  MCSend(*link.Port, kIcdWriteFinish);
  WaitMs(kFinishPauseMs);
}

void TFMCICD::EndSession() {
  // This does nothing unless Download is between its start and end, and the flag is cleared first
  // so the finish is attempted only once.
  if (!writing_)
    return;
  writing_ = false;
  try {
    MCFinishWriteICD(Link());
  } catch (const EICDException&) {
    // Ending after a cancel or a failure is best effort.
  }
}

}  // namespace tethra
