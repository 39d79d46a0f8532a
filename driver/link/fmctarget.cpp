#include "driver/link/fmctarget.h"

#include "driver/interface/icdexceptions.h"
#include "driver/interface/session.h"
#include "driver/link/mccommands.h"

namespace tethra {

bool TFMCTARGET::AcceptBlock(const memdata& block, THEXLoader*) {
  if (block.Kind != 0)
    return false;
  const int32_t word = block.Address / 2;
  if (word == kConfigWord)
    return true;
  if (word >= kEepromFirstWord && word <= kEepromLastWord)
    Image.EepromBlocks.emplace_back(word & 0xFF, block.Data);
  else
    Image.ProgramBlocks.emplace_back(word, block.Data);
  return true;
}

void TFMCTARGET::Download(const TProgress& callback, bool cancelable, bool eraseFlag,
                          int32_t verifyEnd, int32_t verifyStart, int32_t writeEnd,
                          int32_t writeStart, bool verifyCancelable) {
  TFPIC::Download(callback, cancelable, eraseFlag, verifyEnd, verifyStart, writeEnd, writeStart,
                  verifyCancelable);
  FinishProgramWrite();
}

void TFMCTARGET::FinishProgramWrite() {
  if (programOpen_) {
    programOpen_ = false;
    MCFinishTargetReload(TheSession());
  }
}

void TFMCTARGET::BeginProgramWrite(int32_t address, bool) {
  MCStartTargetReload(TheSession(), address);
  programOpen_ = true;
}

void TFMCTARGET::WriteProgramBlock(const memdata& block) {
  MCWriteTargetProgram(TheSession(), block);
}

void TFMCTARGET::BeginEepromWrite(int32_t address, bool) {
  // The firmware runs one write sequence at a time.
  FinishProgramWrite();
  MCStartWriteData(TheSession(), address);
  dataOpen_ = true;
}

void TFMCTARGET::WriteEepromBlock(const memdata& block) {
  MCWriteTargetData(TheSession(), block);
}

void TFMCTARGET::EndEepromWrite() {
  dataOpen_ = false;
  MCFinishWriteData(TheSession());
}

void TFMCTARGET::EndSession() {
  try {
    if (dataOpen_) {
      dataOpen_ = false;
      MCFinishWriteData(TheSession());
    }
    FinishProgramWrite();
  } catch (const EICDException&) {
    // Ending after a cancel or a failure is best effort.
  }
}

}  // namespace tethra
