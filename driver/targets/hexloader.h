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
inline constexpr uint8_t kHexExtendedAddressRecord = 4;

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

  // Opens the file for reading; false when it cannot be opened.
  bool Open(const std::string& fileName);
  // Reads from bytes already in memory instead of a file.
  void OpenText(std::string_view text);

  // Reads the next block: Address = upper address × 65536 + record address, Data, Kind = record
  // type. Extended address records are consumed on the way. The end record gives an empty block;
  // the end of the input gives an empty block and false. Wide mode (16-bit targets) keeps three
  // of every four data bytes. Raises EHEXFileError on a malformed record.
  bool ReadBlock(bool wide, memdata& block);

  uint32_t SwitchCodeStart = 0;
  uint32_t SwitchCodeLength = 0;

 private:
  static constexpr int kEnd = -1;

  int NextChar() {
    if (position_ == buffer_.size() && !Refill()) {
      return kEnd;
    }
    return static_cast<uint8_t>(buffer_[position_++]);
  }
  bool Refill();
  // Skips to the next ':' and answers true, reading comments on the way; false at the end.
  bool ScanForRecord();
  void ReadComment();
  uint8_t ReadHexByte();
  void ReadRecord(bool wide, hexrecord& record);

  int descriptor_ = -1;
  std::vector<char> buffer_;
  size_t position_ = 0;
  uint16_t upperAddress_ = 0;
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
// semicolons. Empty when there is none or the file cannot be read.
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
