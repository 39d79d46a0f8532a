#include "driver/targets/fmctarget.h"

#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/mccommands.h"

namespace tethra {

bool TFMCTARGET::AcceptBlock(const memdata& block, THEXLoader*) {
  if (block.Kind != 0)
    return false;
  const int32_t word = block.Address / 2;
  if (word == kConfigWord)
    return true;
  if (word >= kEepromFirstWord && word <= kEepromLastWord) {
    // A HEX file gives each EEPROM byte as the low byte of a word.
    std::string bytes;
    for (size_t i = 0; i < block.Data.size(); i += 2)
      bytes.push_back(block.Data[i]);
    Image.EepromBlocks.emplace_back(word & 0xFF, bytes);
  } else if (word < kFirstUnreachableWord) {
    // Kept at its file address: the download re-blocks in bytes and then halves the address.
    Image.ProgramBlocks.emplace_back(block.Address, block.Data);
  }
  // Words from 0x2000 on (the ID locations) stay out: the firmware's address command reaches
  // 0x0000-0x1FFF only, and 0x2000 + address beyond that is its ICD-memory command.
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
    MCFinishTargetReload(Link());
  }
}

void TFMCTARGET::BeginProgramWrite(int32_t address, bool) {
  MCStartTargetReload(Link(), address);
  programOpen_ = true;
}

void TFMCTARGET::WriteProgramBlock(const memdata& block) {
  MCWriteTargetProgram(Link(), block);
}

void TFMCTARGET::BeginEepromWrite(int32_t address, bool) {
  // The firmware runs one write sequence at a time.
  FinishProgramWrite();
  MCStartWriteData(Link(), address);
  dataOpen_ = true;
}

void TFMCTARGET::WriteEepromBlock(const memdata& block) {
  // The firmware takes EEPROM bytes as words, one address per word.
  memdata words{.Address = block.Address};
  for (char byte : block.Data) {
    words.Data.push_back(byte);
    words.Data.push_back('\0');
  }
  MCWriteTargetData(Link(), words);
}

void TFMCTARGET::EndEepromWrite() {
  dataOpen_ = false;
  MCFinishWriteData(Link());
}

void TFMCTARGET::EndSession() {
  try {
    if (dataOpen_) {
      dataOpen_ = false;
      MCFinishWriteData(Link());
    }
    FinishProgramWrite();
  } catch (const EICDException&) {
    // Ending after a cancel or a failure is best effort.
  }
}

}  // namespace tethra
