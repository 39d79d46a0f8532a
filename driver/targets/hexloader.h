// Intel HEX files: the reader with its comment directives, the writer, the trailing comment that
// names a file's chip, and saving an image as HEX.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/link/icdexceptions.h"
#include "driver/targets/memoryimage.h"
#include "driver/targets/virtualchip.h"

namespace tethra {

// A malformed record: "Bad checksum", a character that is not a hex digit, a record cut short.
TETHRA_EXCEPTION_CLASS(EHEXFileError, EInOutError);

inline constexpr uint8_t kHexDataRecord = 0;
inline constexpr uint8_t kHexEndRecord = 1;
inline constexpr uint8_t kHexSegmentAddressRecord = 2;
inline constexpr uint8_t kHexExtendedAddressRecord = 4;

// The longest line a HEX file may hold: a record of 255 data bytes takes 521 characters, and a
// comment line gets room well beyond that. A longer line is refused as it is read, so a huge file
// without line ends costs no memory.
inline constexpr size_t kMaxHexLineLength = 4096;

// One parsed HEX line. In wide mode Data holds only the bytes that are kept.
struct hexrecord {
  uint8_t Count = 0;
  uint16_t Address = 0;
  uint8_t Type = 0;
  std::string Data;
  uint8_t Checksum = 0;
};

// Reads one HEX file block by block. Comments (";" to the line end) may carry the directives
// SWITCH_CODE_START and SWITCH_CODE_LENGTH, which a family may take from the reader.
class THEXLoader {
 public:
  THEXLoader() = default;
  ~THEXLoader();
  THEXLoader(const THEXLoader&) = delete;
  THEXLoader& operator=(const THEXLoader&) = delete;

  // Opens the file for reading; false when it cannot be opened or is not a regular file (a FIFO
  // or a device would block or never end).
  bool Open(const std::string& fileName);
  // Reads from bytes already in memory instead of a file.
  void OpenText(std::string_view text);

  // Reads the next block: Address = base address + record address, Data, Kind = record type. The
  // base is set by extended address records (upper address × 65536) and by segment address
  // records (segment × 16), both consumed on the way, as are data records without data. The end
  // record gives an empty block; the end of the input gives an empty block and false. Wide mode
  // (16-bit targets) keeps three of every four data bytes. Raises EHEXFileError on a malformed
  // record or a line longer than kMaxHexLineLength.
  bool ReadBlock(bool wide, memdata& block);

  uint32_t SwitchCodeStart = 0;
  uint32_t SwitchCodeLength = 0;
  // Data records with at least one data byte read so far, and whether the end record was read:
  // a host refuses a file that says nothing or was cut short.
  size_t DataRecords = 0;
  bool EndRecordSeen = false;

 private:
  static constexpr int kEnd = -1;

  int NextChar() {
    if (position_ == buffer_.size() && !Refill()) {
      return kEnd;
    }
    return static_cast<uint8_t>(buffer_[position_++]);
  }
  bool Refill();
  void ResetReading();
  // Counts a character of the current line; raises when the line grows too long.
  void CountLineCharacter(int c);
  // Skips to the next ':' and answers true, reading comments on the way; false at the end.
  bool ScanForRecord();
  void ReadComment();
  uint8_t ReadHexByte();
  void ReadRecord(bool wide, hexrecord& record);

  int descriptor_ = -1;
  std::vector<char> buffer_;
  size_t position_ = 0;
  uint32_t baseAddress_ = 0;
  size_t lineLength_ = 0;
  std::string comment_;
  hexrecord record_;
};

// The value of a directive's digits: each character at distance k from the end adds its hex
// digit value (255 for a character that is not one) shifted left by 4k bits, modulo 32.
uint32_t DirectiveValue(std::string_view digits);

// Collects blocks and writes them as one HEX file.
class THEXWriter {
 public:
  void AddBlock(const memdata& block) { blocks_.push_back(block); }
  // Writes the blocks as data records, with an extended address record wherever the upper
  // address changes (and first, for upper address 0, when leadingAddressRecord), the end record,
  // and the comment on a last line of its own when it is not empty. The blocks are released
  // afterwards. False when the file cannot be written.
  bool WriteFile(const std::string& fileName, const std::string& comment,
                 bool leadingAddressRecord);
  // The text WriteFile would write.
  std::string Format(const std::string& comment, bool leadingAddressRecord) const;

 private:
  std::vector<memdata> blocks_;
};

// The file's trailing comment: the text of the last line when it starts with ';', without the
// semicolons. Empty when there is none, the last line is longer than kMaxHexLineLength or the
// file cannot be read (or is not a regular file).
std::string ReadHexTrailer(const std::string& fileName);
bool HasHexTrailer(const std::string& fileName);

// What a family object hands over to have its image saved as HEX.
struct THexImageSource {
  const TMemoryImage* Image = nullptr;
  uint8_t BurnMode = kBurnAll;
  std::string ChipName;
  // The family's conversion of an EEPROM block to file form; none = the block as it is.
  std::function<StoredMem(const StoredMem&)> EepromToFileBlock;
  // The family's conversion of a chip address to a file address; none = the same address.
  std::function<int32_t(int32_t)> ChipToFileAddress;
};

// Writes the image as HEX: program blocks, EEPROM blocks in file form and the configuration at
// its file address, as the burn mode selects; the comment names the chip. ImageName becomes the
// file name. False when the file cannot be written.
bool SaveImageAsHex(TVirtualChip& target, const THexImageSource& source,
                    const std::string& fileName);

}  // namespace tethra
