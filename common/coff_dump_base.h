// The headers of a COFF file and the chip it was built for. The control program reads only this
// much to preselect the chip; the driver's full reader (coff_dump) derives from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/chiprecord.h"
#include "common/exception.h"
#include "common/pc_coff_def.h"

namespace tethra {

// A COFF file that cannot be read; the message names the file and the table being read.
TETHRA_EXCEPTION_CLASS(TCoffError, EInOutError);

// The bytes of a COFF file, read at given offsets: from the file itself or from memory.
class TCoffSource {
 public:
  // A file that cannot be opened reads as empty.
  static TCoffSource FromFile(const std::string& fileName);
  static TCoffSource FromBytes(std::vector<uint8_t> bytes);
  TCoffSource(TCoffSource&& other) noexcept;
  TCoffSource& operator=(TCoffSource&&) = delete;
  ~TCoffSource();

  uint64_t Size() const { return size_; }
  // False unless all count bytes at offset lie inside the file and could be read.
  bool Read(uint64_t offset, uint64_t count, uint8_t* out) const;

 private:
  TCoffSource() = default;
  int descriptor_ = -1;
  std::vector<uint8_t> bytes_;
  uint64_t size_ = 0;
};

class TCoffBase {
 public:
  // Selects the chip database where the install places it.
  TCoffBase();
  virtual ~TCoffBase() = default;
  TCoffBase(const TCoffBase&) = delete;
  TCoffBase& operator=(const TCoffBase&) = delete;

  // Reads the file (discarding anything read before) and looks up its chip. Raises TCoffError;
  // the object then stays not loaded. Returns the file position after the last table read.
  uint64_t Load(const std::string& fileName);
  // The same for a file already in memory; name is used in the messages.
  uint64_t LoadBytes(const std::string& name, std::vector<uint8_t> bytes);

  bool IsLoaded() const { return loaded_; }
  static bool IsLoaded(const TCoffBase* coff) { return coff && coff->IsLoaded(); }

  const std::string& FileName() const { return fileName_; }
  uint64_t FileSize() const { return fileSize_; }
  const TCoffFileHeader& FileHeader() const { return fileHeader_; }
  // All zeros when the file has no optional header.
  const TCoffOptHeader& OptHeader() const { return optHeader_; }

  // Whether a chip of the families the compiler serves has the file's processor ID.
  bool ChipFound() const { return chipFound_; }
  const TChipRecord& ChipRecord() const { return chipRecord_; }

 protected:
  // Reads the tables after the headers; the base reads none.
  virtual void ReadBody(const TCoffSource& /*source*/) {}
  // Forgets everything read before.
  virtual void Reset();

  // Raises TCoffError "Coff file '<name>'" followed by the text.
  [[noreturn]] void Fail(std::string_view text) const;
  // count bytes at offset, or Fail(failure) when they do not lie inside the file.
  std::vector<uint8_t> ReadAt(const TCoffSource& source, uint64_t offset, uint64_t count,
                              std::string_view failure);

 private:
  uint64_t LoadFrom(const std::string& name, const TCoffSource& source);
  void ReadHeaders(const TCoffSource& source);
  void LookupChip();

  std::string fileName_;
  uint64_t fileSize_ = 0;
  uint64_t position_ = 0;
  bool loaded_ = false;
  TCoffFileHeader fileHeader_;
  TCoffOptHeader optHeader_;
  TChipRecord chipRecord_;
  bool chipFound_ = false;
};

}  // namespace tethra
