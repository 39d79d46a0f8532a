// The family object of the PIC18 parts (family 3). Their memory is byte-addressed, so file and
// chip addresses coincide: configuration bytes from 0x300000 (in J-series mode the last 8 bytes of
// program memory), ID locations from 0x200000, data EEPROM at file address 0xF00000 on. It decides
// when to erase from the code-protection word, switches parts with external-memory processor
// modes into microcontroller mode (warning the host first), and writes the configuration in two
// passes where a PLL oscillator or the configuration write protection would otherwise lock the
// first write out. Debugging: up to three hardware breakpoints (and data breakpoints) live in
// the executive's registers in data memory; software breakpoints rewrite a 64-byte row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "driver/link/texts.h"
#include "driver/targets/debugcapable.h"

namespace tethra {

// The ICD algorithm code for a chip algorithm under the program mode: program-only (0) or
// erase-then-program (1); none for another mode, for an algorithm without that variant and for an
// algorithm that is not one of this family's.
std::optional<IcdAlgorithm> Pic18AlgorithmCode(ChipAlgorithm algorithm, uint8_t programMode);

// Asks the host whether to go on after a warning; true stops the operation.
using TWarningHook = std::function<bool(const std::string& text)>;

inline constexpr int32_t kPic18ConfigAddress = 0x300000;
inline constexpr int32_t kPic18EepromFileAddress = 0xF00000;
// The J-series parts keep their configuration in the last bytes of program memory.
inline constexpr int32_t kPic18JSeriesConfigBytes = 8;

// The executive's breakpoint registers in data memory: per hardware breakpoint a pass count, a
// 3-byte address (the data value of a data breakpoint) and a control word.
struct TPic18BreakRegisters {
  uint16_t count;
  uint16_t address;
  uint16_t control;
};
// Breakpoint numbers 1-3; 0 and numbers above 3 select the first.
TPic18BreakRegisters Pic18BreakRegisters(int32_t number);
// The value a breakpoint's address register takes for a program byte address.
uint32_t Pic18BreakAddressValue(uint32_t address, int32_t number);

class TFPIC18 : public TDebugCapable {
 public:
  using TDebugCapable::TDebugCapable;

  // ---- debugging ----
  void ResetAndHalt() override;
  // Unlimited software breakpoints; in hardware mode as many as the chip's record gives (1 or 3).
  int32_t BreakpointCapacity() override;
  bool SetBreakpoint(uint32_t address, int32_t number, int32_t passCount) override;
  bool ClearBreakpoint(uint32_t address, int32_t number) override;
  bool SetDataBreakpoint(uint32_t address, uint8_t accessType, int32_t passCount, int32_t number,
                         uint8_t dataValue) override;
  bool ClearDataBreakpoint(uint32_t address, int32_t number) override;
  // Program memory counts bytes: instructions start at even addresses.
  bool InProgramMemory(uint32_t address) const override;

  // The target is reached with the J-series access modes (the library's J-series switch).
  bool JSeriesMode = false;
  // The host's answer to the processor-mode warnings; none: go on silently.
  TWarningHook Warning;

  bool DebugFuseEnabled() override;
  void ForceNoDebug() override;
  bool VerifyAfterWrite() override { return true; }
  void BeforeConfigWrite() override;
  void AfterConfigWrite() override;
  void BeginPartialWrite() override { SelectAlgorithm(); }
  void BeginProgramRead(int32_t) override { SelectAlgorithm(); }
  void BeginEepromRead(int32_t) override { SelectAlgorithm(); }
  void EraseForWrite(bool eraseFlag) override;
  bool AcceptBlock(const memdata& block, THEXLoader* source) override;
  void BeginProgramWrite(int32_t address, bool eraseFlag) override;
  void BeginEepromWrite(int32_t address, bool eraseFlag) override;
  void WriteProgramBlock(const memdata& block) override;
  void WriteEepromBlock(const memdata& block) override;
  void ReadProgramBlock(int32_t address, int32_t length, memdata& block) override;
  void ReadEepromBlock(int32_t address, int32_t length, memdata& block) override;
  void EndSession() override;
  void AfterLoad() override;

  void MergePendingProgram() override;
  bool MergesProgramPatches() const override { return true; }
  void SelectAlgorithm() override;
  void ReadConfiguration() override;
  void CompareBlock(const memdata& image, const memdata& read, int type) override;
  void FillBlank() override { FillBlankImages(texts::kBlankImage, true, true); }
  void FillBlankProgram() override { FillBlankImages(texts::kBlankProgramImage, true, false); }
  void FillBlankEeprom() override { FillBlankImages(texts::kBlankEepromImage, false, true); }
  uint16_t ProgramChecksum() override { return Image.ProgramChecksum(); }
  StoredMem EepromToFileBlock(const StoredMem& block) override;

  // Where the configuration bytes are: 0x300000, or the last 8 bytes of program memory in
  // J-series mode.
  int32_t ConfigAddress() const;
  // Bytes of program memory (two per instruction word).
  int32_t ProgramBytes() const;

 protected:
  void FillBlankProgramPart() override;
  // Software breakpoints rewrite the 64-byte row that holds the instruction.
  TWriteUnit WriteUnitAt(uint32_t address) const override;

 private:
  enum class TFilePlace { Program, Config, Eeprom };
  struct TFileRegion {
    TFilePlace place;
    int64_t end;  // the first file address after the region
  };
  TFileRegion RegionAt(int64_t fileAddress) const;
  void FilePiece(TFilePlace place, int64_t fileAddress, const std::string& bytes, bool fromFile);
  int32_t WriteTimeout() const;
  bool HasProcessorModes() const;
  void CheckProcessorMode();
  uint16_t ReadCodeProtection();
  bool WritesConfigTwice() const;
  void WriteRegister(uint16_t address, uint32_t value, size_t bytes);
  void ArmHardwareBreak(uint32_t address, int32_t number, int32_t passCount);

  // The configuration bytes changed for the first of two passes, kept until the second.
  uint8_t savedOscillator_ = 0;
  uint8_t savedProtection_ = 0;
};

}  // namespace tethra
