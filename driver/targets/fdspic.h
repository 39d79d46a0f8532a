// The family object of the 16-bit parts (family 6): dsPIC30F, dsPIC33F, PIC24H and PIC24F. Their
// instruction words are 24 bits wide and two chip addresses apart; a HEX file stores each as four
// bytes at twice the chip address (the fourth, the phantom byte, always 0), and the image keeps
// the three real bytes of each word. Configuration words are at chip address 0xF80000 (file
// 0x1F00000, four file bytes per word), except on the PIC24FJ parts, which keep their two
// configuration words in the last two words of program memory. The dsPIC30F data EEPROM lies at
// file 0xFFE000-0xFFFFFE; the ICD's EEPROM commands take its chip address in 16 bits (0xF000 on).
//
// Only the whole chip can be erased.
//
// Debugging: the executive lies near the end of program memory (no debug vector); the data
// memory is byte addressed and read and written in whole 16-bit words; the program counter the
// ICD reports is a program-memory address (two per instruction word), and so are breakpoint
// addresses. The executive stops at one hardware breakpoint, the address the continue command
// passes; in software mode the core's BREAK instruction (0xDA4000) replaces the whole instruction
// word, which the executive reads and writes one word at a time. There are no data breakpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/targets/debugcapable.h"

namespace tethra {

// The ICD algorithm code for a 16-bit chip algorithm (one per algorithm: none of them has an
// erase-then-program variant); none for an algorithm of another family.
std::optional<IcdAlgorithm> DspicAlgorithmCode(ChipAlgorithm algorithm);

inline constexpr int32_t kDspicConfigChipAddress = 0xF80000;
inline constexpr int32_t kDspicConfigFileAddress = 0x1F00000;
inline constexpr int32_t kDspicEepromFileStart = 0xFFE000;
inline constexpr int32_t kDspicEepromFileLast = 0xFFFFFE;
// Image bytes (three per instruction word) and HEX file bytes per instruction word.
inline constexpr int32_t kDspicWordBytes = 3;
inline constexpr int32_t kDspicFileWordBytes = 4;

class Tfdspic : public TDebugCapable {
 public:
  using TDebugCapable::TDebugCapable;

  bool DebugFuseEnabled() override;
  void ForceNoDebug() override;
  bool VerifyAfterWrite() override { return true; }
  void BeginPartialWrite() override { SelectAlgorithm(); }
  void BeginProgramRead(int32_t) override { SelectAlgorithm(); }
  void BeginEepromRead(int32_t) override { SelectAlgorithm(); }
  void EraseForWrite(bool eraseFlag) override;
  // The per-memory erase that a limited erase asks for does not exist on these parts: the
  // download writes without it.
  void BeginProgramWrite(int32_t, bool) override {}
  void BeginEepromWrite(int32_t, bool) override {}
  bool AcceptBlock(const memdata& block, THEXLoader* source) override;
  void WriteProgramBlock(const memdata& block) override;
  void WriteEepromBlock(const memdata& block) override;
  void ReadProgramBlock(int32_t address, int32_t length, memdata& block) override;
  void ReadEepromBlock(int32_t address, int32_t length, memdata& block) override;
  void EndSession() override;
  void AfterLoad() override;

  void Verify(const TProgress& callback, bool cancelable, bool prepareReads, bool verifyConfig,
              int32_t end, int32_t start) override;
  bool VerifyConfigWide(const memdata& block, memdata& read) override;
  void SelectAlgorithm() override;
  int32_t FileToChipAddress(int32_t address) override { return address / 2; }
  int32_t ChipToFileAddress(int32_t address) override;
  void ReadConfiguration() override;
  void CompareBlock(const memdata& image, const memdata& read, int type) override;
  void FillBlank() override;
  void FillBlankProgram() override;
  void FillBlankEeprom() override;
  uint16_t ProgramChecksum() override { return Image.ProgramChecksum(); }
  StoredMem EepromToFileBlock(const StoredMem& block) override;

  void ResetAndHalt() override { ResetIntoExecutive(); }
  int32_t BreakpointCapacity() override { return SingleBreakpointCapacity(); }
  bool SetBreakpoint(uint32_t address, int32_t number, int32_t passCount) override;
  bool ClearBreakpoint(uint32_t address, int32_t number) override;
  // Raise: the 16-bit executive watches no data addresses.
  bool SetDataBreakpoint(uint32_t address, uint8_t accessType, int32_t passCount, int32_t number,
                         uint8_t dataValue) override;
  bool ClearDataBreakpoint(uint32_t address, int32_t number) override;
  // Instruction words of program memory: even program-counter addresses below its end.
  bool InProgramMemory(uint32_t address) const override;

  // The PIC24FJ parts: configuration in the last two program words.
  bool ConfigInProgramMemory() const;
  // Where the configuration starts, in chip and in file addresses.
  int32_t ConfigChipAddress() const;
  int32_t ConfigFileAddress() const;
  // Configuration bytes in the image: three per configuration word.
  int32_t ConfigBytes() const;
  // The chip address of the first data EEPROM byte, as the EEPROM commands take it.
  int32_t EepromChipStart() const;

 protected:
  // One instruction word, three bytes, at its program-counter address.
  TWriteUnit WriteUnitAt(uint32_t address) const override;
  // BREAK, three bytes low first: a two-byte opcode over part of a 24-bit word would leave
  // another instruction there, not a break.
  std::string BreakOpcode() const override;

 private:
  int32_t ProgramWords() const;
  void FillProgramPart();
  void FillEepromPart();
};

}  // namespace tethra
