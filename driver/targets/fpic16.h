// The family object of the 12-bit-core (family 0) and 14-bit-core (families 1 and 7) parts and of
// the MCP250XX devices (the MCP algorithm): how HEX-file addresses map onto program memory, EEPROM
// and configuration, the ICD algorithm code of each chip algorithm, when to erase, how the
// configuration words are read, merged and verified, blank images, and the parts that keep
// factory bandgap bits.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/link/texts.h"
#include "driver/targets/debugcapable.h"

namespace tethra {

// The ICD algorithm code for a chip algorithm under the program mode: the erase-then-program
// variant where the algorithm has one and the mode is not program-only, else its one code; none
// for an algorithm that is not one of this family's.
std::optional<IcdAlgorithm> Pic16AlgorithmCode(ChipAlgorithm algorithm, uint8_t programMode);

class TFPIC16 : public TDebugCapable {
 public:
  using TDebugCapable::TDebugCapable;

  // ---- debugging ----
  void ResetAndHalt() override;
  // One hardware breakpoint; any number of software ones.
  int32_t BreakpointCapacity() override;
  bool SetBreakpoint(uint32_t address, int32_t number, int32_t passCount) override;
  bool ClearBreakpoint(uint32_t address, int32_t number) override;
  // The 12- and 14-bit cores have no data breakpoints.
  bool SetDataBreakpoint(uint32_t, uint8_t, int32_t, int32_t, uint8_t) override { return false; }
  bool ClearDataBreakpoint(uint32_t, int32_t) override { return false; }
  // The parts with a calibrated internal oscillator search their calibration register's value
  // for 4 MHz while their program (or the executive) runs; the others raise.
  void CalibrateOscillator(uint16_t& word, double& frequency) override;

  bool DebugFuseEnabled() override;
  void ForceNoDebug() override;
  bool VerifyAfterWrite() override { return true; }
  void BeforeConfigWrite() override;
  void BeginDownload() override { SelectAlgorithm(); }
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
  void AdjustLoadAddress(memdata& block) override;

  void MergePendingProgram() override;
  bool MergesProgramPatches() const override { return true; }
  void PreserveFactoryConfig() override;
  void RestoreFactoryConfig() override;
  void ApplyReservedBits() override;
  void SelectAlgorithm() override;
  int32_t FileToChipAddress(int32_t address) override { return address / 2; }
  int32_t ChipToFileAddress(int32_t address) override {
    return address > 0x41FF ? address : 2 * address;
  }
  void ReadConfiguration() override;
  void CompareBlock(const memdata& image, const memdata& read, int type) override;
  void FillBlank() override { FillBlankImages(texts::kBlankImage, true, true); }
  void FillBlankProgram() override { FillBlankImages(texts::kBlankProgramImage, true, false); }
  void FillBlankEeprom() override { FillBlankImages(texts::kBlankEepromImage, false, true); }
  uint16_t ProgramChecksum() override { return Image.ProgramChecksum(); }
  StoredMem EepromToFileBlock(const StoredMem& block) override;
  bool VerifyConfigMasked(const memdata& block, memdata& read, uint16_t mask) override;

  // The configuration word's chip address: its own address on the 12-bit core, else 0x2007.
  int32_t ConfigAddress() const;

 protected:
  TWriteUnit WriteUnitAt(uint32_t address) const override;
  void FillBlankProgramPart() override;

 private:
  // Where the bytes of a file region go.
  enum class TFilePlace { Program, Config, Eeprom, NotHeld };
  struct TFileRegion {
    TFilePlace place;
    int64_t end;  // the first file address after the region
  };
  TFileRegion RegionAt12(int64_t fileAddress) const;
  TFileRegion RegionAt14(int64_t fileAddress) const;
  // The file address where a 14-bit part's program memory ends (the ID locations' when the chip
  // is not known).
  int64_t ProgramFileEnd14() const;
  void FilePiece(TFilePlace place, int64_t fileAddress, const std::string& bytes, bool fromFile);
  void AlignProgramToWords();
  bool IsBandgap() const { return ChipKnown && ChipRecord.KeepsBandgapBits(); }
  uint16_t ReadTargetConfigWord();
};

}  // namespace tethra
