// The base of every target-family algorithm: the chip record, the memory image and the three
// programming modes, and the flows every family shares (download, verify, configuration write
// and verify, upload, direct reads and writes, modify requests, stack access, re-blocking,
// address conversion, and saving the oscillator calibration word around an erase). The families
// supply the primitive steps through the virtual operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/chiprecord.h"
#include "driver/targets/breakpointlist.h"
#include "driver/targets/memoryimage.h"
#include "driver/targets/virtualchip.h"

namespace tethra {

// The caller's progress report: position, whether the flow may be stopped, text (at most 255
// characters). Answering false asks a cancelable flow to stop.
using TProgress = std::function<bool(int32_t position, bool cancelable, const std::string& text)>;

// The programming modes (one byte each).
inline constexpr uint8_t kEraseAlways = 0;
inline constexpr uint8_t kEraseLimited = 1;
inline constexpr uint8_t kEraseNever = 2;
inline constexpr uint8_t kProgramOnly = 0;
inline constexpr uint8_t kEraseThenProgram = 1;

// The erase types of the ICD's erase command.
inline constexpr uint8_t kEraseProgramMemory = 0;
inline constexpr uint8_t kEraseDataEeprom = 1;
inline constexpr uint8_t kEraseEverything = 2;

inline constexpr const char* kMcp250xxName = "MCP250XX";

// The position reported after done of total bytes on the caller's start-end range, rounded to
// the nearest integer (halves to even). No bytes to move reports the start.
int32_t ProgressPosition(int32_t start, int32_t end, int64_t done, int64_t total);

// The write block size for an ICD that reports the maximum packet size s (0: not reported).
int32_t BlockSizeForPacket(uint8_t s);

class TFPIC : public TPicHooks {
 public:
  explicit TFPIC(uint8_t resetMode = 0);

  // Set by the families whose configuration must be written twice.
  bool ConfigWrittenTwice = false;
  // Program breakpoints; only the debugging layer installs any.
  TBreakPointList Breakpoints;
  TChipRecord ChipRecord;
  bool ChipKnown = false;
  TChipRecord DebugInfo;
  bool DebugInfoKnown = false;
  uint8_t EraseMode = kEraseAlways;
  uint8_t ProgramMode = kEraseThenProgram;
  uint8_t BurnMode = kBurnAll;
  uint16_t CalibrationWord = 0;
  TMemoryImage Image;

  // ---- the family hooks ----
  virtual void Download(const TProgress& callback, bool cancelable, bool eraseFlag,
                        int32_t verifyEnd, int32_t verifyStart, int32_t writeEnd,
                        int32_t writeStart, bool verifyCancelable);
  virtual void MergePendingProgram() {}
  // Whether MergePendingProgram lays queued program bytes into the next download; a family that
  // cannot refuses them when they are queued, so that a patch is never dropped unseen.
  virtual bool MergesProgramPatches() const { return false; }
  virtual void Verify(const TProgress& callback, bool cancelable, bool prepareReads,
                      bool verifyConfig, int32_t end, int32_t start);
  virtual void SetDebugInfo(const TChipRecord& record);
  virtual void PreserveFactoryConfig() {}
  virtual void RestoreFactoryConfig() {}
  virtual void ApplyReservedBits() {}
  virtual void SelectAlgorithm() {}
  virtual int32_t FileToChipAddress(int32_t address) { return address; }
  virtual int32_t ChipToFileAddress(int32_t address) { return address; }
  virtual void ReadConfiguration() { Image.Configuration = memdata{}; }
  virtual void CompareBlock(const memdata& /*image*/, const memdata& /*read*/, int /*type*/) {}
  // Base: nothing (the families without blank images). The families that program the PIC
  // memories take FillBlankImages, which builds them from FillBlankProgramPart.
  virtual void FillBlank() {}
  virtual void FillBlankProgram() {}
  virtual void FillBlankEeprom() {}
  virtual uint16_t ProgramChecksum() { return 0; }
  virtual StoredMem EepromToFileBlock(const StoredMem& block) { return block; }
  virtual bool VerifyEepromBlock(const memdata& block, memdata& read);
  virtual bool VerifyProgramBlock(const memdata& block, memdata& read);
  virtual bool VerifyConfigMasked(const memdata& block, memdata& read, uint16_t mask);
  virtual bool VerifyConfigWide(const memdata& block, memdata& read);
  virtual void BeforeConfigVerify() {}
  // Whether the family has the in-circuit debugging layer (debug download, debug executive).
  virtual bool HasDebuggingLayer() const { return false; }
  // The write block size; asks the ICD for its maximum packet size.
  virtual int32_t BlockSize();

  // ---- TVirtualChip operations the base implements ----
  // A target is within reach, except behind a slot loader that has no slot selected: there no
  // one chip is on the cable, so nothing may be read from one.
  bool TargetReady() override;
  void ClearEeprom() override { Image.ClearEeprom(); }
  void ClearProgram() override { Image.ClearProgram(); }
  void ClearImage() override { Image.Clear(); }
  void AfterLoad() override { Image.ConfigFragments.clear(); }

  // ---- flows ----
  void DownloadDefault(const TProgress& callback, bool cancelable, bool eraseFlag,
                       bool verifyCancelable);
  void VerifyDefault(const TProgress& callback, bool cancelable, bool prepareReads,
                     bool verifyConfig);
  void WriteConfiguration();
  void VerifyConfiguration();
  void Upload(const TProgress& callback, bool cancelable, bool includeEeprom);
  // A checked read reads every piece until two reads agree (as an upload does), else raises.
  int32_t ReadProgram(int32_t address, int32_t count, std::string& bytes, bool checked = false);
  int32_t ReadEeprom(int32_t address, int32_t count, std::string& bytes);
  int32_t WriteProgramDirect(const TProgress& callback, const std::string& title,
                             const std::string& bytes, int32_t address);
  int32_t WriteEepromDirect(const TProgress& callback, const std::string& title,
                            const std::string& bytes, int32_t address);
  void ModifyProgram(int32_t address, const std::string& bytes);
  void ModifyEeprom(int32_t address, const std::string& bytes);
  int32_t WriteStack(int32_t address, const std::string& bytes);
  void ReadStack(int32_t address, int32_t count, std::string& bytes);
  void Reblock(int32_t size);
  void Normalise();
  void MergePendingEeprom();
  void MergeConfigFragments();
  void SaveCalibration();
  void RestoreCalibration();
  void ResetTarget();

  // Shared erase helper of the families.
  void EraseMemories(uint8_t burnBits, bool notWide);

  void SetChip(const TChipRecord& record);
  const TChipRecord& GetChipRecord() const { return ChipRecord; }
  std::string GetChipName() const { return ChipKnown ? ChipRecord.Name() : std::string(); }
  bool IsMcp250xx() const { return GetChipName() == kMcp250xxName; }
  size_t ProgramSize() const { return Image.ProgramSize(); }
  size_t EepromSize() const { return Image.EepromSize(); }
  size_t StackSize() const { return Image.StackSize(); }
  const memdata& GetConfiguration() const { return Image.Configuration; }
  bool SaveImageAsHex(const std::string& fileName);

 protected:
  // ---- steps the PIC families share ----
  // The blank image of the memories the burn mode takes: named name, the program part through
  // FillBlankProgramPart when program is set, the EEPROM part (0xFF in 16-byte blocks) when eeprom
  // is set, and an empty configuration.
  void FillBlankImages(const char* name, bool program, bool eeprom);
  // The blank program memory of the family, placed in the image like a file's data.
  virtual void FillBlankProgramPart() {}
  // Limited erase: the memory of blocks is erased before it is written, when the download erases,
  // the image holds some of it and the burn mode takes it.
  void EraseBeforeLimitedWrite(const TStoredMemList& blocks, uint8_t burnBit, uint8_t eraseType,
                               bool eraseFlag);
  // Reads program memory (length bytes from chip address address) or data EEPROM in the pieces
  // one reply carries; a short piece ends the read.
  void ReadProgramInPieces(int32_t address, int32_t length, memdata& block);
  void ReadEepromInPieces(int32_t address, int32_t length, memdata& block);
  // Puts the configuration fragments of a file over the configuration the target holds (read
  // first); a fragment outside it is a bad file.
  void MergeFragmentsIntoTargetConfig();
  // A program piece of a file or of a read: a file's records are joined, what a read gives keeps
  // its blocks (which a saved file shows).
  void FileProgramPiece(int32_t address, const std::string& bytes, bool fromFile);

  bool Burns(uint8_t bit) const { return (BurnMode & bit) != 0; }
  // The write block size of the download under way.
  int32_t DownloadBlockSize() const { return blockSize_; }
  bool IsFamily(uint8_t family) const { return ChipKnown && ChipRecord.Family() == family; }
  // How far chip addresses advance over bytes of program memory.
  int32_t ChipSpan(int32_t bytes);
  // Cuts a list into blocks of at most size bytes that never cross a gap.
  void ReblockList(TStoredMemList& list, int32_t size, bool program);

 private:
  // One pass over the EEPROM blocks of a download.
  void WriteEepromPass(const TProgress& callback, bool cancelable, bool eraseFlag, int64_t& done,
                       int64_t total, int32_t start, int32_t end, const std::string& text);
  // Reports progress; a false answer of a cancelable flow ends the session and raises.
  template <typename Failure>
  void ReportOrCancel(const TProgress& callback, bool cancelable, int32_t position,
                      const std::string& text);
  void AcceptInUploadChunks(const memdata& read);
  void UploadEeprom(const TProgress& callback, bool cancelable, int64_t eepromBytes, int64_t& done,
                    int64_t total);
  // Reads program memory from file address a on into the image, n file bytes, for Upload.
  void UploadProgramRange(const TProgress& callback, bool cancelable, int32_t& a, int64_t n,
                          int64_t& done, int64_t total, int32_t addressOffset);
  uint16_t ReadWord(int32_t chipAddress);
  // The reads of an upload, whose data a host keeps: each block is read until two reads in a row
  // agree (at most four reads), else EICDMemoryReadFailed.
  void ReadProgramChecked(int32_t chipAddress, int32_t length, memdata& block);
  void ReadEepromChecked(int32_t address, int32_t length, memdata& block);
  void ReadConfigurationChecked();
  void WriteWordDirect(int32_t chipAddress, uint16_t value);

  // The block size of the last download, for merging the pending EEPROM bytes.
  int32_t blockSize_ = 64;
};

}  // namespace tethra
