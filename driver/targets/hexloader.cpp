#include "driver/targets/hexloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

#include "common/hextext.h"
#include "platform/regularfile.h"

namespace tethra {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// A record's 16-bit address field cannot step past its 64 KiB segment, and its length field
// holds at most 255 bytes.
constexpr uint32_t kSegmentSize = 0x10000;
constexpr size_t kMaxRecordBytes = 255;

constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> MakeDigitTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) {
    entry = kNotHex;
  }
  for (int c = '0'; c <= '9'; ++c) {
    table[c] = static_cast<uint8_t>(c - '0');
  }
  for (int c = 'A'; c <= 'F'; ++c) {
    table[c] = static_cast<uint8_t>(c - 'A' + 10);
    table[c + ('a' - 'A')] = static_cast<uint8_t>(c - 'A' + 10);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kDigitValue = MakeDigitTable();

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The directive's value starts at the fourth character after the equals sign, the place of the
// digits in "NAME = 0x<digits>".
bool ReadDirective(std::string_view comment, std::string_view name, uint32_t& value) {
  if (comment.find(name) == std::string_view::npos) {
    return false;
  }
  size_t equals = comment.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  size_t digitsStart = equals + 4;
  value = DirectiveValue(digitsStart < comment.size() ? comment.substr(digitsStart) : "");
  return true;
}

void AppendRecord(std::string& out, uint16_t address, uint8_t type, const uint8_t* data,
                  size_t count) {
  uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
  out.push_back(':');
  AppendUpperHex(out, static_cast<uint32_t>(count), 2);
  AppendUpperHex(out, address, 4);
  AppendUpperHex(out, type, 2);
  for (size_t i = 0; i < count; ++i) {
    AppendUpperHex(out, data[i], 2);
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  AppendUpperHex(out, static_cast<uint8_t>(-sum), 2);
  out += "\r\n";
}

void AppendUpperAddress(std::string& out, uint16_t upper) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
  AppendRecord(out, 0, kHexExtendedAddressRecord, bytes, 2);
}

// The last line of a file, as a reader that splits lines at CR, LF or CR LF would return it (a
// line end at the very end starts no further line). Only the current and the previous line are
// kept, each up to kMaxHexLineLength characters; an overlong last line reads as none.
class TLastLineReader {
 public:
  void Feed(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      const bool lineFeedOfCrLf = afterCarriageReturn_ && c == '\n';
      afterCarriageReturn_ = c == '\r';
      if (lineFeedOfCrLf) {
        continue;
      }
      if (c == '\r' || c == '\n') {
        previous_ = overlong_ ? std::string{} : current_;
        current_.clear();
        overlong_ = false;
        havePrevious_ = true;
      } else if (current_.size() < kMaxHexLineLength) {
        current_.push_back(c);
      } else {
        overlong_ = true;
      }
    }
  }
  std::string LastLine() const {
    if (!current_.empty()) {
      return overlong_ ? std::string{} : current_;
    }
    return havePrevious_ ? previous_ : std::string{};
  }

 private:
  std::string current_;
  std::string previous_;
  bool overlong_ = false;
  bool havePrevious_ = false;
  bool afterCarriageReturn_ = false;
};

}  // namespace

uint32_t DirectiveValue(std::string_view digits) {
  std::string_view text = Trim(digits);
  uint32_t value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t distance = text.size() - 1 - i;
    uint32_t digit = kDigitValue[static_cast<unsigned char>(text[i])];
    if (digit == kNotHex) {
      digit = 255;
    }
    value += digit << ((4 * distance) % 32);
  }
  return value;
}

THEXLoader::~THEXLoader() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

bool THEXLoader::Open(const std::string& fileName) {
  int descriptor = OpenRegularFile(fileName);
  if (descriptor < 0) {
    return false;
  }
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
  descriptor_ = descriptor;
  buffer_.clear();
  ResetReading();
  return true;
}

void THEXLoader::ResetReading() {
  position_ = 0;
  baseAddress_ = 0;
  lineLength_ = 0;
  DataRecords = 0;
  EndRecordSeen = false;
}

void THEXLoader::OpenText(std::string_view text) {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
  buffer_.assign(text.begin(), text.end());
  ResetReading();
}

bool THEXLoader::Refill() {
  if (descriptor_ < 0) {
    return false;
  }
  buffer_.resize(kReadChunk);
  ssize_t got;
  do {
    got = read(descriptor_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    buffer_.clear();
    position_ = 0;
    throw EHEXFileError("Could not read the HEX file");
  }
  buffer_.resize(static_cast<size_t>(got));
  position_ = 0;
  return got > 0;
}

void THEXLoader::CountLineCharacter(int c) {
  if (c == '\r' || c == '\n') {
    lineLength_ = 0;
  } else if (++lineLength_ > kMaxHexLineLength) {
    throw EHEXFileError("A line of the HEX file is too long");
  }
}

bool THEXLoader::ScanForRecord() {
  for (;;) {
    int c = NextChar();
    if (c == kEnd) {
      return false;
    }
    CountLineCharacter(c);
    if (c == ':') {
      return true;
    }
    if (c == ';') {
      ReadComment();
    }
  }
}

void THEXLoader::ReadComment() {
  comment_.clear();
  for (int c = NextChar(); c != kEnd; c = NextChar()) {
    CountLineCharacter(c);
    if (c == '\r' || c == '\n') {
      break;
    }
    comment_.push_back(static_cast<char>(c));
  }
  if (!ReadDirective(comment_, "SWITCH_CODE_START", SwitchCodeStart)) {
    ReadDirective(comment_, "SWITCH_CODE_LENGTH", SwitchCodeLength);
  }
}

uint8_t THEXLoader::ReadHexByte() {
  int high = NextChar();
  int low = NextChar();
  if (high == kEnd || low == kEnd) {
    throw EHEXFileError("Unexpected end of a HEX record");
  }
  CountLineCharacter(high);
  CountLineCharacter(low);
  uint8_t highValue = kDigitValue[static_cast<uint8_t>(high)];
  uint8_t lowValue = kDigitValue[static_cast<uint8_t>(low)];
  if (highValue == kNotHex || lowValue == kNotHex) {
    throw EHEXFileError("Bad hexadecimal digit in a HEX record");
  }
  return static_cast<uint8_t>(highValue << 4 | lowValue);
}

void THEXLoader::ReadRecord(bool wide, hexrecord& record) {
  record.Count = ReadHexByte();
  uint8_t addressHigh = ReadHexByte();
  uint8_t addressLow = ReadHexByte();
  record.Address = static_cast<uint16_t>(addressHigh << 8 | addressLow);
  record.Type = ReadHexByte();
  record.Data.clear();
  auto keep = [&record](uint8_t byte) { record.Data.push_back(static_cast<char>(byte)); };
  if (!wide) {
    for (int i = 0; i < record.Count; ++i) {
      keep(ReadHexByte());
    }
  } else if (record.Type == kHexDataRecord) {
    // Files of 16-bit parts hold each 24-bit instruction word in four bytes, the last always 0.
    for (int group = 0; group < record.Count / 4; ++group) {
      keep(ReadHexByte());
      keep(ReadHexByte());
      keep(ReadHexByte());
      ReadHexByte();
    }
  } else if (record.Type == kHexExtendedAddressRecord || record.Type == kHexSegmentAddressRecord) {
    for (int pair = 0; pair < record.Count / 2; ++pair) {
      keep(ReadHexByte());
      keep(ReadHexByte());
    }
  }
  record.Checksum = ReadHexByte();

  uint8_t sum = static_cast<uint8_t>(record.Count + addressHigh + addressLow + record.Type);
  for (char byte : record.Data) {
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(byte));
  }
  if (static_cast<uint8_t>(-sum) != record.Checksum) {
    throw EHEXFileError("Bad checksum");
  }
}

bool THEXLoader::ReadBlock(bool wide, memdata& block) {
  hexrecord& record = record_;
  for (;;) {
    if (!ScanForRecord()) {
      block = memdata{};
      return false;
    }
    ReadRecord(wide, record);
    if (record.Type == kHexExtendedAddressRecord || record.Type == kHexSegmentAddressRecord) {
      if (record.Data.size() < 2) {
        throw EHEXFileError(record.Type == kHexExtendedAddressRecord
                                ? "Extended address record without an address"
                                : "Segment address record without an address");
      }
      const uint32_t value = static_cast<uint32_t>(static_cast<uint8_t>(record.Data[0]) << 8 |
                                                   static_cast<uint8_t>(record.Data[1]));
      baseAddress_ = record.Type == kHexExtendedAddressRecord ? value << 16 : value << 4;
      continue;
    }
    // A data record without data says nothing; it must not end the file as the end record does.
    if (record.Type == kHexDataRecord && record.Data.empty()) {
      continue;
    }
    break;
  }
  if (record.Type == kHexDataRecord) {
    ++DataRecords;
  } else if (record.Type == kHexEndRecord) {
    EndRecordSeen = true;
  }
  block.Address = static_cast<int32_t>(baseAddress_ + record.Address);
  // The caller's old buffer comes back for the next record, so a loading loop does not allocate.
  block.Data.swap(record.Data);
  block.Kind = record.Type;
  return true;
}

std::string THEXWriter::Format(const std::string& comment, bool leadingAddressRecord) const {
  std::string out;
  uint16_t upperAddress = 0;
  if (leadingAddressRecord) {
    AppendUpperAddress(out, upperAddress);
  }
  for (const memdata& block : blocks_) {
    // Blocks longer than a record, or running across a segment, become several records.
    size_t done = 0;
    while (done < block.Data.size()) {
      uint32_t address = static_cast<uint32_t>(block.Address) + static_cast<uint32_t>(done);
      uint16_t upper = static_cast<uint16_t>(address >> 16);
      if (upper != upperAddress) {
        upperAddress = upper;
        AppendUpperAddress(out, upperAddress);
      }
      size_t room = kSegmentSize - (address & 0xFFFF);
      size_t count = std::min({block.Data.size() - done, kMaxRecordBytes, room});
      AppendRecord(out, static_cast<uint16_t>(address), kHexDataRecord,
                   reinterpret_cast<const uint8_t*>(block.Data.data()) + done, count);
      done += count;
    }
  }
  out += ":00000001FF";
  if (!comment.empty()) {
    out += "\r\n";
    out += comment;
  }
  return out;
}

bool THEXWriter::WriteFile(const std::string& fileName, const std::string& comment,
                           bool leadingAddressRecord) {
  std::string text = Format(comment, leadingAddressRecord);
  blocks_.clear();
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) {
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

std::string ReadHexTrailer(const std::string& fileName) {
  const int descriptor = OpenRegularFile(fileName);
  if (descriptor < 0) {
    return {};
  }
  // The leading comment block is not used: the trailer is the last line of the file.
  TLastLineReader reader;
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const ssize_t got = read(descriptor, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    reader.Feed(chunk.data(), static_cast<size_t>(got));
  }
  close(descriptor);
  const std::string last(Trim(reader.LastLine()));
  if (last.empty() || last.front() != ';') {
    return {};
  }
  std::string trailer;
  for (char c : last) {
    if (c != ';') {
      trailer.push_back(c);
    }
  }
  return Trim(trailer).empty() ? std::string{} : trailer;
}

bool HasHexTrailer(const std::string& fileName) {
  return !ReadHexTrailer(fileName).empty();
}

bool SaveImageAsHex(TVirtualChip& target, const THexImageSource& source,
                    const std::string& fileName) {
  target.ImageName = fileName;
  const TMemoryImage& image = *source.Image;
  THEXWriter writer;
  if (source.BurnMode & kBurnProgram) {
    for (const StoredMem& block : image.ProgramBlocks) {
      writer.AddBlock(block.ToMemdata());
    }
  }
  if (source.BurnMode & kBurnEeprom) {
    for (const StoredMem& block : image.EepromBlocks) {
      writer.AddBlock(source.EepromToFileBlock ? source.EepromToFileBlock(block).ToMemdata()
                                               : block.ToMemdata());
    }
  }
  if (source.BurnMode & kBurnConfig) {
    const std::string& bytes = image.Configuration.Data;
    int32_t address = source.ChipToFileAddress
                          ? source.ChipToFileAddress(image.Configuration.Address)
                          : image.Configuration.Address;
    if (target.WideAddressing) {
      // 16-bit parts: the whole configuration words (four file bytes each: 28 bytes on a
      // dsPIC30F, 32 on a dsPIC33F or PIC24H, 8 on a PIC24FJ), in 16-byte lines; none without
      // configuration (an empty data record would end the file for every reader).
      constexpr size_t kLine = 16;
      const size_t whole = bytes.size() / 4 * 4;
      for (size_t at = 0; at < whole; at += kLine)
        writer.AddBlock(memdata{address + static_cast<int32_t>(at),
                                bytes.substr(at, std::min(kLine, whole - at)), 0});
    } else if (!bytes.empty()) {
      writer.AddBlock(memdata{address, bytes, 0});
    }
  }
  bool leadingAddressRecord = source.ChipName.starts_with("PIC18") || target.WideAddressing;
  return writer.WriteFile(fileName, ";" + source.ChipName, leadingAddressRecord);
}

}  // namespace tethra
