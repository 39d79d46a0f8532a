// The memory block types and the abstract target through which files are loaded into an image and
// every family algorithm is driven.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/link/memdata.h"

namespace tethra {

class THEXLoader;
struct TIcdLink;
class IFileLoader;

// What the last file load found besides the blocks it filed. The load itself goes on as far as
// the file allows; a host decides from this whether to use the image: a file without data, or
// cut short before its end record, or with data the chip has no room for.
struct TLoadReport {
  // HEX data records with data (COFF: sections with contents).
  size_t DataRecords = 0;
  // The HEX end record was read (always true for a COFF file, which has none).
  bool EndRecordSeen = false;
  // Some data lies where the chip has no memory and was left out of the image.
  bool DataNotHeld = false;
  // The file address of the first such byte, in file order.
  int64_t FirstNotHeldAddress = 0;
};

// The root of every target family. The base behaviour of each operation is to do nothing (or to
// answer false/true as noted); the families override what their algorithm needs.
class TVirtualChip {
 public:
  virtual ~TVirtualChip() = default;

  // What the image holds: the loaded file's name without folder, or "Blank", "Blank Program",
  // "Blank EEPROM" after a blank fill.
  std::string ImageName;
  // Set for 16-bit targets: their HEX files carry three bytes per four and re-blocking steps over
  // the padding byte.
  bool WideAddressing = false;
  // Filled by the file loaders and by the families' AcceptBlock.
  TLoadReport LoadReport;

  // Records that data at the file address was left out of the image; the first one is kept.
  void NoteDataNotHeld(int64_t fileAddress) {
    if (!LoadReport.DataNotHeld) {
      LoadReport.DataNotHeld = true;
      LoadReport.FirstNotHeldAddress = fileAddress;
    }
  }

  // The configuration image leaves in-circuit debug mode on.
  virtual bool DebugFuseEnabled() { return false; }
  virtual void ForceNoDebug() {}
  virtual bool TargetReady() = 0;
  virtual bool VerifyAfterWrite() = 0;
  virtual void BeforeConfigWrite() {}
  virtual void BeginDownload() {}
  virtual void BeginPartialWrite() {}
  virtual void EraseForWrite(bool /*erase*/) {}
  virtual void AfterBegin() {}
  // Files a block into the image; false when the family refuses it. A HEX reader passes itself so
  // that a family may take the reader's switch-code directives.
  virtual bool AcceptBlock(const memdata& /*block*/, THEXLoader* /*source*/) { return true; }
  virtual void ClearEeprom() {}
  virtual void ClearProgram() {}
  virtual void ClearImage() {}
  virtual void BeginProgramWrite(int32_t /*address*/, bool /*erase*/) {}
  virtual void BeginProgramRead(int32_t /*address*/) {}
  virtual void BeginSingleWrite(int32_t /*address*/) {}
  virtual void WriteProgramBlock(const memdata& /*block*/) {}
  virtual void WriteEepromBlock(const memdata& /*block*/) {}
  virtual void ReadProgramBlock(int32_t /*address*/, int32_t /*length*/, memdata& /*block*/) {}
  virtual void ReadEepromBlock(int32_t /*address*/, int32_t /*length*/, memdata& /*block*/) {}
  virtual void EndConfigWrite() {}
  virtual void EndEepromWrite() {}
  virtual void EndRead() {}
  virtual void AfterEnd() {}
  virtual void BeginEepromWrite(int32_t /*address*/, bool /*erase*/) {}
  virtual void BeginEepromRead(int32_t /*address*/) {}
  virtual void WriteStackBlock(const memdata& /*block*/) {}
  virtual void ReadStackBlock(int32_t /*address*/, int32_t /*length*/, memdata& /*block*/) {}
  // Leaves programming mode, also after a cancel or an error.
  virtual void EndSession() {}
  // Finishes the image after a file was loaded.
  virtual void AfterLoad() {}
  // Corrects a block's address while a HEX file is loaded.
  virtual void AdjustLoadAddress(memdata& /*block*/) {}
  virtual void AfterConfigWrite() {}

  // Lets the loader read its file into this target. error is empty on success, else the loader's
  // message; a missing loader is an internal error.
  void LoadFile(const std::shared_ptr<IFileLoader>& loader, std::string& error);
};

// Writes and reads of target memory pass through these hooks when one is installed; otherwise
// they become the target ROM commands of the ICD (WriteTargetROM, code 66; ReadTargetROM, 68).
using TWriteHook = std::function<void(const memdata& block, int32_t timeout)>;
using TReadHook = std::function<void(int32_t address, int32_t length, memdata& block)>;

// The time-out that selects the command's standard time-out.
inline constexpr int32_t kStandardRomTimeout = -1;
inline constexpr int32_t kStandardRomTimeoutMs = 5000;

class TPicHooks : public TVirtualChip {
 public:
  // The reset mode is the library's reset option at the time the target object is made; it goes
  // with every target reset.
  explicit TPicHooks(uint8_t resetMode = 0) : ResetMode(resetMode) {}

  TWriteHook WriteHook;
  TReadHook ReadHook;
  uint8_t ResetMode;

  // timeout in milliseconds, or kStandardRomTimeout.
  virtual void HookedWrite(const memdata& block, int32_t timeout);
  // At most 255 bytes: the command's count is one byte.
  virtual void HookedRead(int32_t address, int32_t length, memdata& block);

  // The ICD through which this target is reached; detection attaches it before handing the
  // target out, and the session's link record outlives every target.
  void AttachLink(TIcdLink& link) { link_ = &link; }

 protected:
  // Raises when no link was attached, as an operation without an ICD would.
  TIcdLink& Link() const;
  // The attached link, or none (a target that only holds an image).
  TIcdLink* AttachedLink() const { return link_; }

 private:
  TIcdLink* link_ = nullptr;
};

}  // namespace tethra
