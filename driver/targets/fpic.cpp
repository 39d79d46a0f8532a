/*
 * Provides the PIC family base: it shapes the loaded image and drives download, verify, upload,
 * direct reads and writes, and calibration-word saving over hooks that each family overrides.
 * Download erases, reblocks to the link's block size, converts to chip addresses, merges queued
 * patches, writes EEPROM, then program memory, then EEPROM again, and verifies if the family asks
 * for it. Upload clears the image and reads program memory, the IDs, the configuration, the EEPROM
 * and, on wide targets, an extra range; each read it keeps must repeat identically through
 * ReadChecked before it is filed. Every cancel point calls EndSession before throwing, so
 * subclasses can close their write sequences.
 */
#include "driver/targets/fpic.h"

#include <algorithm>
#include <cmath>

#include "common/hextext.h"
#include "driver/link/FerryU.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/hexloader.h"

namespace tethra {

namespace {

// This is the size of the blocks uploaded program data is filed in, and the piece size for direct
// reads.
constexpr int32_t kUploadChunk = 16;
constexpr int32_t kUploadEepromChunk = 8;
constexpr int32_t kWideUploadChunk = 12;  // bytes read per 16 file bytes of a 16-bit target
// These give the start and the length, as file addresses and bytes, of a second program range
// uploaded for wide-addressing targets.
constexpr int32_t kWideExtraAddress = 0x1000000;
constexpr int32_t kWideExtraBytes = 2944;
// This is the file address Upload reads PIC18 ID bytes from.
constexpr int32_t kPic18IdAddress = 0x200000;
// This is the address SaveCalibration and RestoreCalibration use for chips whose name contains
// PIC18F67J.
constexpr int32_t kJSeriesCalibrationAddress = 0x200000;
// For MCP250xx parts, upload starts at this file address and subtracts it from the address of each
// block it files.
constexpr int32_t kMcpOffset = 32;
// This is the size of the 0xFF-filled EEPROM blocks FillBlankImages builds.
constexpr int32_t kBlankBlockBytes = 16;
// Reads longer than this are split: the ICD's reply carries at most 254 bytes.
constexpr int32_t kMaxReadBytes = 250;
// These are the blank-word values RestoreCalibration compares against before writing.
constexpr uint16_t kBlank14 = 0x3FFF;
constexpr uint16_t kBlank12 = 0x0FFF;
// How often a block a read saves is read at most while no two reads in a row agree.
constexpr int kCheckedReadAttempts = 4;

// The baseline parts whose last program word has a backup copy, and where that copy sits.
struct TBackupCalibration {
  const char* name;
  int32_t address;
};
// RestoreCalibration matches the chip name exactly against this table and writes the saved word at
// that address when it reads kBlank12 there.
constexpr TBackupCalibration kBackupCalibration[] = {
    {"PIC10F200", 0x104}, {"PIC10F204", 0x104}, {"PIC10F220", 0x104}, {"PIC10F202", 0x204},
    {"PIC10F206", 0x204}, {"PIC10F222", 0x204}, {"PIC12F508", 0x204}, {"PIC12F509", 0x404},
    {"PIC12F510", 0x404}, {"PIC16F505", 0x404}, {"PIC16F506", 0x404},
};

bool Ask(const TProgress& callback, int32_t position, bool cancelable, const std::string& text) {
  // A null callback counts as a yes, and the text is cut to 255 characters.
  return !callback || callback(position, cancelable, text.substr(0, 255));
}

// 16-bit targets: a zero byte after every third byte (file layout).
std::string ToFileLayout(const std::string& bytes) {
  // For example, "ABCDEF" becomes "ABC\0DEF\0", and a trailing group shorter than three bytes gets
  // no zero, so 4 bytes become "ABC\0D".
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (i % 3 == 2)
      out.push_back('\0');
  }
  return out;
}

uint16_t WordOf(const std::string& bytes) {
  // The result is little-endian, so bytes {0x34, 0x12} give 0x1234; fewer than two bytes give 0.
  if (bytes.size() < 2)
    return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1])
                                                                    << 8);
}

std::string BytesOf(uint16_t word) {
  // This is the inverse of WordOf: the low byte comes first.
  return {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}

bool ContainsText(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A read whose data a host keeps is made until two reads in a row give the same bytes: a reply
// can be damaged in a way its 8-bit checksum does not see, and a request damaged the same way
// can be answered from another address, but random damage does not repeat itself alike. A block
// that never reads the same twice fails the read rather than give data nobody can vouch for.
void ReadChecked(int32_t address, const std::function<void(std::string&)>& read,
                 std::string& bytes) {
  std::string last;
  // The first read counts as an attempt, so reads A, B, B return B after three reads, while A, B,
  // C, D throw after four; the error shows the address as six hex digits.
  read(last);
  for (int attempt = 1; attempt < kCheckedReadAttempts; ++attempt) {
    std::string next;
    read(next);
    if (next == last) {
      bytes = std::move(next);
      return;
    }
    last = std::move(next);
  }
  throw EICDMemoryReadFailed(texts::kReadsDisagree + UpperHex(static_cast<uint32_t>(address), 6));
}

}  // namespace

int32_t ProgressPosition(int32_t start, int32_t end, int64_t done, int64_t total) {
  // A total of zero or less pins progress at the start.
  if (total <= 0)
    return start;
  const double exact = static_cast<double>(done) * (end - start) / static_cast<double>(total);
  // For example, start 0, end 100, done 1 and total 8 give 12.5, which rounds to 12 in the default
  // rounding mode.
  return start + static_cast<int32_t>(std::nearbyint(exact));  // halves to even
}

int32_t BlockSizeForPacket(uint8_t s) {
  // A size of 0 falls back to 64.
  if (s == 0)
    return 64;
  const int32_t room = static_cast<int32_t>(s) - 4;
  // The space left after 4 bytes is rounded down to a multiple of 6, with 6 as the minimum: 64
  // gives 60, 20 gives 12, and 5 gives 6.
  return std::max<int32_t>(6, room / 6 * 6);
}

TFPIC::TFPIC(uint8_t resetMode) : TPicHooks(resetMode) {}

bool TFPIC::TargetReady() {
  const TIcdLink* link = AttachedLink();
  const TLoaderBase* loader = link != nullptr ? SlotLoaderInUse(*link) : nullptr;
  // The target is not ready only when the link's slot loader reports that no slot is selected;
  // with no link or no loader, it is ready.
  return loader == nullptr || !loader->NoSlotSelected();
}

void TFPIC::SetDebugInfo(const TChipRecord& record) {
  DebugInfo = record;
  DebugInfoKnown = true;
}

void TFPIC::SetChip(const TChipRecord& record) {
  ChipRecord = record;
  ChipKnown = true;
}

int32_t TFPIC::BlockSize() {
  // The link is asked again on every call.
  return BlockSizeForPacket(GetMaxPacketSize(Link()));
}

template <typename Failure>
void TFPIC::ReportOrCancel(const TProgress& callback, bool cancelable, int32_t position,
                           const std::string& text) {
  // A false answer stops only a cancelable operation, and EndSession runs before the throw.
  if (!Ask(callback, position, cancelable, text) && cancelable) {
    EndSession();
    throw Failure(texts::kCanceled);
  }
}

// ---- download ----

void TFPIC::WriteEepromPass(const TProgress& callback, bool cancelable, bool eraseFlag,
                            int64_t& done, int64_t total, int32_t start, int32_t end,
                            const std::string& text) {
  // Nothing is written or counted when EEPROM is not burned or the image has no EEPROM blocks.
  if (!Burns(kBurnEeprom) || Image.EepromBlocks.empty())
    return;
  BeginEepromWrite(Image.EepromBlocks.front().Address, eraseFlag);
  // The algorithm is selected after the EEPROM write sequence is opened and before the first
  // block.
  SelectAlgorithm();
  for (const StoredMem& block : Image.EepromBlocks) {
    WriteEepromBlock(block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
    ReportOrCancel<EICDMemoryWriteFailed>(callback, cancelable,
                                          ProgressPosition(start, end, done, total), text);
  }
  EndEepromWrite();
}

void TFPIC::Download(const TProgress& callback, bool cancelable, bool eraseFlag, int32_t verifyEnd,
                     int32_t verifyStart, int32_t writeEnd, int32_t writeStart,
                     bool verifyCancelable) {
  BeginDownload();
  // MCP250xx parts skip the erase step.
  if (!IsMcp250xx())
    EraseForWrite(eraseFlag);
  // Reblocking works on file addresses, so it must come before Normalise; it also stores
  // blockSize_, which MergePendingEeprom uses.
  Reblock(BlockSize());
  Normalise();
  MergePendingProgram();
  MergePendingEeprom();

  // The total covers only the memories being burned, with EEPROM counted once.
  const int64_t total = (Burns(kBurnEeprom) ? static_cast<int64_t>(EepromSize()) : 0) +
                        (Burns(kBurnProgram) ? static_cast<int64_t>(ProgramSize()) : 0);
  int64_t done = 0;
  const std::string text = texts::kWriteDataText + ImageName;
  WriteEepromPass(callback, cancelable, eraseFlag, done, total, writeStart, writeEnd, text);

  if (Burns(kBurnProgram) && !Image.ProgramBlocks.empty()) {
    // The cancel check comes before BeginProgramWrite, so a cancel here leaves no program sequence
    // open.
    ReportOrCancel<EICDMemoryWriteFailed>(
        callback, cancelable, ProgressPosition(writeStart, writeEnd, done, total), text);
    BeginProgramWrite(Image.ProgramBlocks.front().Address, eraseFlag);
    for (const StoredMem& stored : Image.ProgramBlocks) {
      memdata block = stored.ToMemdata();
      // An odd-length PIC18 block is padded with 0xFF to whole words, and progress counts the
      // padded length.
      if (IsFamily(kFamilyPic18) && block.Data.size() % 2 != 0)
        block.Data.push_back(static_cast<char>(0xFF));
      WriteProgramBlock(block);
      done += static_cast<int64_t>(block.Data.size());
      ReportOrCancel<EICDMemoryWriteFailed>(
          callback, cancelable, ProgressPosition(writeStart, writeEnd, done, total), text);
    }
  }

  // The data EEPROM is written a second time after program memory.
  WriteEepromPass(callback, cancelable, eraseFlag, done, total, writeStart, writeEnd, text);

  if (VerifyAfterWrite())
    Verify(callback, verifyCancelable, false, false, verifyEnd, verifyStart);
}

void TFPIC::DownloadDefault(const TProgress& callback, bool cancelable, bool eraseFlag,
                            bool verifyCancelable) {
  // Both the write and the verify use the whole 0-100 range.
  Download(callback, cancelable, eraseFlag, 100, 0, 100, 0, verifyCancelable);
}

// ---- verify ----

void TFPIC::Verify(const TProgress& callback, bool cancelable, bool prepareReads, bool verifyConfig,
                   int32_t end, int32_t start) {
  // Normalise does nothing on an image that is already normalised, so a verify after Download
  // keeps its chip addresses.
  Normalise();
  ApplyReservedBits();
  PreserveFactoryConfig();
  if (prepareReads && !Image.ProgramBlocks.empty())
    BeginProgramRead(Image.ProgramBlocks.front().Address);

  const int64_t total = (Burns(kBurnEeprom) ? static_cast<int64_t>(EepromSize()) : 0) +
                        (Burns(kBurnProgram) ? static_cast<int64_t>(ProgramSize()) : 0);
  int64_t done = 0;
  const std::string text = texts::kVerifyDataText + ImageName;
  // A cancelable verify that is asked to stop simply ends.
  auto goOn = [&] {
    // A non-cancelable verify always continues, whatever the callback answers.
    return Ask(callback, ProgressPosition(start, end, done, total), cancelable, text) ||
           !cancelable;
  };
  if (!goOn())
    return;

  auto verifyList = [&](const TStoredMemList& list, bool program) {
    for (const StoredMem& stored : list) {
      const memdata block = stored.ToMemdata();
      memdata read;
      auto readMatches = [&] {
        return program ? VerifyProgramBlock(block, read) : VerifyEepromBlock(block, read);
      };
      // A block that differs is read once more before it counts: on a noisy line a reply can be
      // damaged in a way its checksum cannot see (two bytes flipped alike), which would report a
      // chip that holds the file as different. Reading is harmless to the chip, and a chip that
      // really differs reads the same way twice.
      const bool same = readMatches() || readMatches();
      if (!same) {
        if (read.Data.size() != block.Data.size())
          throw EICDMemoryVerifyFailed(texts::kShortReadText);
        // The last argument names the memory: 1 for program, 0 for EEPROM, and 2 for the
        // configuration below.
        CompareBlock(block, read, program ? 1 : 0);
      }
      done += static_cast<int64_t>(block.Data.size());
      if (!goOn())
        return false;
    }
    return true;
  };

  // Program memory comes first, then EEPROM, then the configuration; a stop in either list skips
  // everything after it.
  if (Burns(kBurnProgram) && !verifyList(Image.ProgramBlocks, true))
    return;
  if (prepareReads && !Image.EepromBlocks.empty())
    BeginEepromRead(Image.EepromBlocks.front().Address);
  if (Burns(kBurnEeprom) && !verifyList(Image.EepromBlocks, false))
    return;
  if (Burns(kBurnConfig) && verifyConfig)
    VerifyConfiguration();
}

void TFPIC::VerifyDefault(const TProgress& callback, bool cancelable, bool prepareReads,
                          bool verifyConfig) {
  Verify(callback, cancelable, prepareReads, verifyConfig, 100, 0);
}

bool TFPIC::VerifyProgramBlock(const memdata& block, memdata& read) {
  // The read is returned to the caller, so a mismatch can be compared byte by byte.
  ReadProgramBlock(block.Address, static_cast<int32_t>(block.Data.size()), read);
  return read.Data == block.Data;
}

bool TFPIC::VerifyEepromBlock(const memdata& block, memdata& read) {
  ReadEepromBlock(block.Address, static_cast<int32_t>(block.Data.size()), read);
  return read.Data == block.Data;
}

bool TFPIC::VerifyConfigMasked(const memdata&, memdata&, uint16_t) {
  // The base answers "different", which sends the caller to the length check and CompareBlock;
  // families override this and VerifyConfigWide.
  return false;
}

bool TFPIC::VerifyConfigWide(const memdata&, memdata&) {
  return false;
}

// ---- configuration ----

void TFPIC::WriteConfiguration() {
  // With configuration not burned, EndConfigWrite is skipped as well; an empty configuration still
  // reaches EndConfigWrite.
  if (!Burns(kBurnConfig))
    return;
  const memdata& configuration = Image.Configuration;
  if (!configuration.Data.empty()) {
    BeforeConfigWrite();
    WriteProgramBlock(configuration);
    AfterConfigWrite();
    // The second write happens when the chip algorithm's traits ask for it or when
    // ConfigWrittenTwice is set.
    if ((ChipKnown && TraitsOf(ChipRecord.Algorithm()).writesConfigTwice) || ConfigWrittenTwice)
      WriteProgramBlock(configuration);
    BeforeConfigVerify();
    VerifyConfiguration();
  }
  EndConfigWrite();
}

void TFPIC::VerifyConfiguration() {
  const memdata& configuration = Image.Configuration;
  if (!Burns(kBurnConfig) || configuration.Data.empty())
    return;
  memdata read;
  bool same = false;
  // MCP250xx parts go through the masked check with 7, the 16-bit family goes through the wide
  // check, and the rest use a plain program read.
  if (IsMcp250xx())
    same = VerifyConfigMasked(configuration, read, 7);
  else if (IsFamily(kFamily16Bit))
    same = VerifyConfigWide(configuration, read);
  else
    same = VerifyProgramBlock(configuration, read);
  if (!same) {
    if (read.Data.size() != configuration.Data.size())
      throw EICDMemoryVerifyFailed(texts::kShortReadText);
    CompareBlock(configuration, read, 2);
  }
}

// ---- upload ----

void TFPIC::UploadProgramRange(const TProgress& callback, bool cancelable, int32_t& a, int64_t n,
                               int64_t& done, int64_t total, int32_t addressOffset) {
  const std::string text = texts::kReadDataText + ImageName;
  // As large as the blocks a verify reads, from the range's start as theirs are, so that a read
  // waits on as few answers as a verify. A 16-bit part's block is whole instruction words: three
  // chip bytes for four file bytes.
  const int32_t readChunk = std::max(kUploadChunk, BlockSize());
  const int32_t wideFileChunk =
      std::max<int32_t>(16, readChunk / kWideUploadChunk * kWideUploadChunk / 3 * 4);
  while (n > 0) {
    ReportOrCancel<EICDMemoryReadFailed>(callback, cancelable,
                                         ProgressPosition(0, 100, done, total), text);
    memdata block;
    int32_t covered = 0;
    if (WideAddressing) {
      const int32_t fileBytes = static_cast<int32_t>(std::min<int64_t>(n, wideFileChunk));
      // A wide read asks for three chip bytes per four file bytes, and ToFileLayout restores the
      // file layout.
      const int32_t k = fileBytes / 4 * 3;
      ReadProgramChecked(FileToChipAddress(a), k, block);
      block.Data = ToFileLayout(block.Data);
      covered = fileBytes;
    } else {
      // For example, 100 bytes with a readChunk of 60 are read as 60 and then 40.
      const int32_t k = static_cast<int32_t>(std::min<int64_t>(n, readChunk));
      ReadProgramChecked(FileToChipAddress(a), k, block);
      covered = k;
    }
    // The filed address is taken before a advances, minus the MCP offset, so MCP blocks start at
    // 0.
    block.Address = a - addressOffset;
    a += covered;
    done += covered;
    n -= covered;
    // The read is split into 16-byte blocks before filing.
    AcceptInUploadChunks(block);
  }
}

// Data EEPROM from address 0 on, in the blocks a verify reads it in, so that a read waits on as
// few answers as a verify; the image keeps 8-byte blocks, which a saved file shows as records.
void TFPIC::UploadEeprom(const TProgress& callback, bool cancelable, int64_t eepromBytes,
                         int64_t& done, int64_t total) {
  const std::string text = texts::kReadDataText + ImageName;
  // With a readChunk of 60 and 128 EEPROM bytes, the reads are 60, 60 and 8, and each is filed as
  // 8-byte blocks: the first read gives seven 8-byte blocks and one 4-byte block at 56.
  const int32_t readChunk = std::max(kUploadEepromChunk, BlockSize());
  BeginEepromRead(0);
  for (int32_t address = 0; address < eepromBytes;) {
    ReportOrCancel<EICDMemoryReadFailed>(callback, cancelable,
                                         ProgressPosition(0, 100, done, total), text);
    const int32_t k = static_cast<int32_t>(std::min<int64_t>(readChunk, eepromBytes - address));
    memdata read;
    ReadEepromChecked(address, k, read);
    for (size_t offset = 0; offset < read.Data.size(); offset += kUploadEepromChunk)
      Image.EepromBlocks.emplace_back(address + static_cast<int32_t>(offset),
                                      read.Data.substr(offset, kUploadEepromChunk));
    address += k;
    done += k;
  }
}

// The image keeps what was read in blocks of the size a saved file has in its records.
void TFPIC::AcceptInUploadChunks(const memdata& read) {
  for (size_t offset = 0; offset < read.Data.size(); offset += kUploadChunk) {
    const memdata part{.Address = read.Address + static_cast<int32_t>(offset),
                       .Data = read.Data.substr(offset, kUploadChunk),
                       .Kind = 0};
    // Filing goes through the virtual AcceptBlock, so each family's filing rules apply to uploaded
    // data as they do to HEX records.
    AcceptBlock(part, nullptr);
  }
}

void TFPIC::Upload(const TProgress& callback, bool cancelable, bool includeEeprom) {
  // The image is cleared first, so an upload that stops partway leaves only what was read.
  ClearImage();
  const int32_t offset = IsMcp250xx() ? kMcpOffset : 0;
  int32_t a = offset;
  int64_t n = 0;
  if (ChipKnown && Burns(kBurnProgram)) {
    // For a target whose file addresses are twice its word addresses, 2048 words give 4096 bytes,
    // and the PIC18 and 16-bit families double that again.
    n = ChipToFileAddress(static_cast<int32_t>(ChipRecord.ProgramWords()));
    if (IsFamily(kFamilyPic18) || IsFamily(kFamily16Bit))
      n *= 2;
  }
  const bool readEeprom = includeEeprom && Burns(kBurnEeprom);
  const int64_t eepromBytes = ChipKnown ? ChipRecord.EepromBytes() : 0;
  const int64_t total = n + (readEeprom ? eepromBytes : 0);
  int64_t done = 0;

  if (Burns(kBurnProgram)) {
    BeginProgramRead(a);
    UploadProgramRange(callback, cancelable, a, n, done, total, offset);
    // Eight ID bytes are read only for known, narrow, non-MCP chips: 12-bit and 14-bit chips at
    // twice their user-ID word address, PIC18 chips at kPic18IdAddress, and other families right
    // after the program range.
    if (!WideAddressing && !IsMcp250xx() && ChipKnown) {
      int32_t idAddress = a;
      if (IsFamily(kFamily12Bit) || IsFamily(kFamily14Bit))
        idAddress = static_cast<int32_t>(ChipRecord.UserIdAddress()) * 2;
      else if (IsFamily(kFamilyPic18))
        idAddress = kPic18IdAddress;
      memdata ids;
      ReadProgramChecked(FileToChipAddress(idAddress), 8, ids);
      ids.Address = idAddress;
      ids.Kind = 0;
      AcceptBlock(ids, nullptr);
    }
  }

  if (Burns(kBurnConfig)) {
    ReadConfigurationChecked();
    // A 12-bit configuration read at the chip's configuration-word address is relabelled to file
    // address 0xFFF.
    if (IsFamily(kFamily12Bit) && Image.Configuration.Address == ChipRecord.ConfigWordAddress())
      Image.Configuration.Address = 0xFFF;
    if (WideAddressing)
      Image.Configuration.Data = ToFileLayout(Image.Configuration.Data);
  }
  // Program reads end before the EEPROM read, which runs only on narrow targets and is followed by
  // AfterEnd.
  EndRead();

  if (readEeprom && !WideAddressing) {
    UploadEeprom(callback, cancelable, eepromBytes, done, total);
    AfterEnd();
  }

  if (WideAddressing && Burns(kBurnProgram)) {
    int32_t extra = kWideExtraAddress;
    int64_t extraDone = 0;
    // The extra wide range is read with no callback and no cancel, and it does not count toward
    // the main progress.
    UploadProgramRange(nullptr, false, extra, kWideExtraBytes, extraDone, kWideExtraBytes, 0);
  }
  EndSession();
}

// ---- reads a host keeps ----

void TFPIC::ReadProgramChecked(int32_t chipAddress, int32_t length, memdata& block) {
  // The address is set before reading, and every attempt makes a fresh read of the same range.
  block = memdata{.Address = chipAddress};
  ReadChecked(
      chipAddress,
      [&](std::string& bytes) {
        memdata read;
        ReadProgramBlock(chipAddress, length, read);
        bytes = std::move(read.Data);
      },
      block.Data);
}

void TFPIC::ReadEepromChecked(int32_t address, int32_t length, memdata& block) {
  block = memdata{.Address = address};
  ReadChecked(
      address,
      [&](std::string& bytes) {
        memdata read;
        ReadEepromBlock(address, length, read);
        bytes = std::move(read.Data);
      },
      block.Data);
}

void TFPIC::ReadConfigurationChecked() {
  memdata configuration;
  // The current Image.Configuration.Address is used only in the error text; ReadConfiguration
  // refills the image each time, and the agreed bytes, with the address of the last read, are put
  // back at the end.
  ReadChecked(
      Image.Configuration.Address,
      [&](std::string& bytes) {
        ReadConfiguration();
        configuration = Image.Configuration;
        bytes = Image.Configuration.Data;
      },
      configuration.Data);
  Image.Configuration = configuration;
}

// ---- direct reads and writes ----

int32_t TFPIC::ChipSpan(int32_t bytes) {
  // The result is the number of chip addresses that a given number of file bytes covers: with file
  // addresses twice chip addresses, 16 bytes span 8; with identical addresses, 16 bytes span 16.
  return FileToChipAddress(ChipToFileAddress(0) + bytes) - FileToChipAddress(ChipToFileAddress(0));
}

int32_t TFPIC::ReadProgram(int32_t address, int32_t count, std::string& bytes, bool checked) {
  bytes.clear();
  if (!Burns(kBurnProgram))
    return 0;
  BeginProgramRead(address);
  // Reading is done in pieces of at most 16 bytes and stops at an empty piece, so the count
  // returned can be less than the count asked for.
  while (static_cast<int32_t>(bytes.size()) < count) {
    const int32_t k = std::min<int32_t>(kUploadChunk, count - static_cast<int32_t>(bytes.size()));
    memdata chunk;
    if (checked)
      ReadProgramChecked(address, k, chunk);
    else
      ReadProgramBlock(address, k, chunk);
    if (chunk.Data.empty())
      break;
    bytes += chunk.Data;
    address += ChipSpan(static_cast<int32_t>(chunk.Data.size()));
  }
  EndRead();
  return static_cast<int32_t>(bytes.size());
}

int32_t TFPIC::ReadEeprom(int32_t address, int32_t count, std::string& bytes) {
  bytes.clear();
  if (!Burns(kBurnEeprom))
    return 0;
  // EEPROM addresses advance one per byte read, and the session is ended after the read.
  BeginProgramRead(address);
  while (static_cast<int32_t>(bytes.size()) < count) {
    const int32_t k = std::min<int32_t>(kUploadChunk, count - static_cast<int32_t>(bytes.size()));
    memdata chunk;
    ReadEepromBlock(address, k, chunk);
    if (chunk.Data.empty())
      break;
    bytes += chunk.Data;
    address += static_cast<int32_t>(chunk.Data.size());
  }
  EndRead();
  EndSession();
  return static_cast<int32_t>(bytes.size());
}

int32_t TFPIC::WriteProgramDirect(const TProgress& callback, const std::string& title,
                                  const std::string& bytes, int32_t address) {
  if (!Burns(kBurnProgram))
    return 0;
  // Marking the image normalised makes later Reblock and Normalise calls leave the given chip
  // address alone.
  Image.Normalised = true;
  Image.ProgramBlocks.clear();
  Image.ProgramBlocks.emplace_back(address, bytes);
  BeginPartialWrite();
  AfterBegin();
  BeginSingleWrite(address);
  const int64_t total = static_cast<int64_t>(bytes.size());
  int64_t done = 0;
  for (const StoredMem& block : Image.ProgramBlocks) {
    const int32_t percentage = total > 0 ? static_cast<int32_t>(done * 100 / total) : 0;
    // Cancel is always allowed here; a null callback never cancels.
    if (!Ask(callback, percentage, true, title)) {
      EndSession();
      throw EICDMemoryWriteFailed(texts::kCanceled);
    }
    WriteProgramBlock(block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
  }
  return static_cast<int32_t>(bytes.size());
}

int32_t TFPIC::WriteEepromDirect(const TProgress& callback, const std::string& title,
                                 const std::string& bytes, int32_t address) {
  if (!Burns(kBurnEeprom))
    return 0;
  // Normalise converts only program and configuration addresses, so EEPROM blocks need no
  // normalised flag.
  Image.EepromBlocks.clear();
  Image.EepromBlocks.emplace_back(address, bytes);
  BeginPartialWrite();
  AfterBegin();
  const int64_t total = static_cast<int64_t>(bytes.size());
  int64_t done = 0;
  for (const StoredMem& block : Image.EepromBlocks) {
    const int32_t percentage = total > 0 ? static_cast<int32_t>(done * 100 / total) : 0;
    if (!Ask(callback, percentage, true, title)) {
      EndSession();
      throw EICDMemoryWriteFailed(texts::kCanceled);
    }
    WriteEepromBlock(block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
  }
  return static_cast<int32_t>(bytes.size());
}

// ---- modify requests and stack ----

void TFPIC::ModifyProgram(int32_t address, const std::string& bytes) {
  if (!Burns(kBurnProgram))
    return;
  // Families that cannot merge program patches refuse the request, and bytes are only queued here,
  // to be merged by the next Download.
  if (!MergesProgramPatches())
    throw EICDMemoryWriteFailed(texts::kProgramPatchUnsupported);
  Image.PendingProgram.Address = address;
  Image.PendingProgram.Data += bytes;
}

void TFPIC::ModifyEeprom(int32_t address, const std::string& bytes) {
  if (!Burns(kBurnEeprom))
    return;
  Image.PendingEeprom.Address = address;
  Image.PendingEeprom.Data += bytes;
}

int32_t TFPIC::WriteStack(int32_t address, const std::string& bytes) {
  // The stack list is replaced with this single block and written at once; the returned size is
  // the length given.
  Image.StackBlocks.clear();
  Image.StackBlocks.emplace_back(address, bytes);
  WriteStackBlock(Image.StackBlocks.front().ToMemdata());
  return static_cast<int32_t>(bytes.size());
}

void TFPIC::ReadStack(int32_t address, int32_t count, std::string& bytes) {
  memdata block;
  ReadStackBlock(address, count, block);
  bytes = block.Data;
}

// ---- image shaping ----

void TFPIC::ReblockList(TStoredMemList& list, int32_t size, bool program) {
  // Wide program bytes sit at file address Address + i + i/3, so bytes 0-5 from address 0 go to 0,
  // 1, 2, 4, 5, 6, and the expected next address skips the padding byte.
  const bool wide = program && WideAddressing;
  const bool padOdd = program && IsFamily(kFamilyPic18);
  TStoredMemList rebuilt;
  int64_t running = 0;
  for (const StoredMem& input : list) {
    for (size_t i = 0; i < input.Data.size(); ++i) {
      const int64_t address =
          input.Address + static_cast<int64_t>(i) + (wide ? static_cast<int64_t>(i / 3) : 0);
      const bool full =
          !rebuilt.empty() && static_cast<int32_t>(rebuilt.back().Data.size()) >= size;
      // A new block starts when the list is empty, the last block is full, or the address breaks
      // the run; with size 4, six bytes at 0x10 become 0x10 (4 bytes) and 0x14 (2 bytes).
      if (rebuilt.empty() || full || address != running) {
        StoredMem block(static_cast<int32_t>(address), std::string());
        // A PIC18 block that would start at an odd address moves back one byte and begins with
        // 0xFF, so three bytes at 0x11 become four at 0x10.
        if (padOdd && address % 2 != 0) {
          block.Address -= 1;
          block.Data.push_back(static_cast<char>(0xFF));
        }
        rebuilt.push_back(std::move(block));
      }
      rebuilt.back().Data.push_back(input.Data[i]);
      running = address + 1 + (wide && i % 3 == 2 ? 1 : 0);
    }
  }
  list = std::move(rebuilt);
}

void TFPIC::Reblock(int32_t size) {
  // The size is kept even on a normalised image, for MergePendingEeprom.
  blockSize_ = size;
  if (Image.Normalised)
    return;
  ReblockList(Image.ProgramBlocks, size, true);
  ReblockList(Image.EepromBlocks, size, false);
}

void TFPIC::Normalise() {
  if (Image.Normalised)
    return;
  // Only program blocks and the configuration are converted; EEPROM addresses stay as loaded.
  for (StoredMem& block : Image.ProgramBlocks)
    block.Address = FileToChipAddress(block.Address);
  // A configuration already at a chip address, marked by ConfigNormalised, is not converted twice.
  if (!Image.ConfigNormalised)
    Image.Configuration.Address = FileToChipAddress(Image.Configuration.Address);
  Image.Normalised = true;
  Image.ConfigNormalised = true;
}

// The queued bytes go to the EEPROM addresses they were queued for, whichever blocks the file
// gave, in blocks that fit a packet.
void TFPIC::MergePendingEeprom() {
  StoredMem& pending = Image.PendingEeprom;
  if (!Burns(kBurnEeprom) || pending.Data.empty())
    return;
  // Queued bytes merge at one-byte granularity into blocks of the size from the last Reblock; the
  // queue is then emptied.
  MergeQueuedBytes(Image.EepromBlocks, pending, 1, blockSize_, false);
  pending = StoredMem();
}

void TFPIC::MergeConfigFragments() {
  memdata& configuration = Image.Configuration;
  configuration = memdata{};
  if (Image.ConfigFragments.empty())
    return;
  configuration.Address = Image.ConfigFragments.front().Address;
  // The bytes are appended in list order from the first fragment's address; the only check is that
  // no fragment lies below that first address.
  for (const StoredMem& fragment : Image.ConfigFragments) {
    if (fragment.Address < configuration.Address)
      throw EICDVYXInvalidCheckSum(texts::kBadConfigBitsText);
    configuration.Data += fragment.Data;
  }
}

// ---- calibration word ----

uint16_t TFPIC::ReadWord(int32_t chipAddress) {
  memdata block;
  // This is a single unchecked two-byte read at a chip address.
  ReadProgramBlock(chipAddress, 2, block);
  return WordOf(block.Data);
}

void TFPIC::WriteWordDirect(int32_t chipAddress, uint16_t value) {
  // The program image is replaced by this one word, with no progress callback.
  WriteProgramDirect(nullptr, std::string(), BytesOf(value), chipAddress);
}

void TFPIC::SaveCalibration() {
  const std::string name = GetChipName();
  // Chips whose name contains PIC18F67J keep their word at a fixed address; others with a
  // calibration word keep it in the last program word; a value of 0 means nothing was saved.
  if (ContainsText(name, "PIC18F67J")) {
    std::string bytes;
    ReadProgram(kJSeriesCalibrationAddress, 2, bytes);
    CalibrationWord = WordOf(bytes);
  } else if (ChipKnown && ChipRecord.HasCalibrationWord()) {
    CalibrationWord = ReadWord(static_cast<int32_t>(ChipRecord.ProgramWords()) - 1);
  } else {
    CalibrationWord = 0;
  }
}

void TFPIC::RestoreCalibration() {
  const std::string name = GetChipName();
  // For these chips, the saved word is written back without first checking what is there.
  if (ContainsText(name, "PIC18F67J") && CalibrationWord != 0)
    WriteWordDirect(kJSeriesCalibrationAddress, CalibrationWord);
  if (CalibrationWord == 0 || !ChipKnown || !ChipRecord.HasCalibrationWord())
    return;
  const uint16_t blank = IsFamily(kFamily12Bit) ? kBlank12 : kBlank14;
  const int32_t last = static_cast<int32_t>(ChipRecord.ProgramWords()) - 1;
  // The word is written only where the chip reads blank, so calibration that survived is left as
  // it is.
  if (ReadWord(last) == blank)
    WriteWordDirect(last, CalibrationWord);
  for (const TBackupCalibration& backup : kBackupCalibration) {
    // Backup locations are compared with the 12-bit blank value, and each write replaces the
    // program image with that one word.
    if (name == backup.name && ReadWord(backup.address) == kBlank12)
      WriteWordDirect(backup.address, CalibrationWord);
  }
}

void TFPIC::ResetTarget() {
  ResetIntoDebugger(Link(), ResetMode);
}

void TFPIC::EraseMemories(uint8_t burnBits, bool wide) {
  TIcdLink& link = Link();
  // A full burn mask erases everything and then also runs the program and EEPROM erases, which
  // wide targets skip.
  if ((burnBits & kBurnAll) == kBurnAll)
    EraseTarget(link, kEraseEverything);
  if ((burnBits & kBurnProgram) != 0 && !wide)
    EraseTarget(link, kEraseProgramMemory);
  if ((burnBits & kBurnEeprom) != 0 && !wide)
    EraseTarget(link, kEraseDataEeprom);
}

bool TFPIC::SaveImageAsHex(const std::string& fileName) {
  THexImageSource source;
  // The lambdas capture this and live only for the duration of the save.
  source.Image = &Image;
  source.BurnMode = BurnMode;
  source.ChipName = GetChipName();
  source.EepromToFileBlock = [this](const StoredMem& block) { return EepromToFileBlock(block); };
  source.ChipToFileAddress = [this](int32_t address) { return ChipToFileAddress(address); };
  return tethra::SaveImageAsHex(*this, source, fileName);
}

// ---- steps the PIC families share ----

void TFPIC::FillBlankImages(const char* name, bool program, bool eeprom) {
  ClearImage();
  ImageName = name;
  if (program && Burns(kBurnProgram))
    FillBlankProgramPart();
  if (eeprom && Burns(kBurnEeprom) && ChipKnown) {
    const int32_t n = static_cast<int32_t>(ChipRecord.EepromBytes());
    for (int32_t a = 0; a < n; a += kBlankBlockBytes) {
      const int32_t count = std::min(kBlankBlockBytes, n - a);
      // For 40 EEPROM bytes, the blocks hold 16, 16 and 8 bytes, all 0xFF.
      Image.EepromBlocks.emplace_back(a, std::string(static_cast<size_t>(count), '\xFF'));
    }
  }
  if (Burns(kBurnConfig))
    Image.Configuration = memdata{};
}

void TFPIC::EraseBeforeLimitedWrite(const TStoredMemList& blocks, uint8_t burnBit,
                                    uint8_t eraseType, bool eraseFlag) {
  // The erase runs only in limited erase mode, with erasing requested, blocks to write, and that
  // memory being burned.
  if (EraseMode == kEraseLimited && eraseFlag && !blocks.empty() && Burns(burnBit))
    EraseTarget(Link(), eraseType);
}

void TFPIC::ReadProgramInPieces(int32_t address, int32_t length, memdata& block) {
  block = memdata{.Address = address};
  for (int32_t offset = 0; offset < length;) {
    const int32_t count = std::min(kMaxReadBytes, length - offset);
    memdata part;
    // The start of each piece is moved by the chip span of the bytes already read; 600 bytes are
    // read as 250, 250 and 100, and a short piece ends the read.
    HookedRead(address + ChipSpan(offset), count, part);
    block.Data += part.Data;
    if (static_cast<int32_t>(part.Data.size()) != count)
      break;
    offset += count;
  }
}

void TFPIC::ReadEepromInPieces(int32_t address, int32_t length, memdata& block) {
  block = memdata{.Address = address};
  for (int32_t offset = 0; offset < length;) {
    const int32_t count = std::min(kMaxReadBytes, length - offset);
    // EEPROM addresses advance per byte, and a count of at most 250 fits the 8-bit length.
    const memdata part = ReadTargetDataEEPROM(Link(), static_cast<uint16_t>(address + offset),
                                              static_cast<uint8_t>(count));
    block.Data += part.Data;
    if (static_cast<int32_t>(part.Data.size()) != count)
      break;
    offset += count;
  }
}

void TFPIC::MergeFragmentsIntoTargetConfig() {
  ReadConfiguration();
  memdata& configuration = Image.Configuration;
  // The target's configuration is moved to a file address, so fragment addresses can be subtracted
  // directly.
  configuration.Address = ChipToFileAddress(configuration.Address);
  for (const StoredMem& fragment : Image.ConfigFragments) {
    const int64_t offset = static_cast<int64_t>(fragment.Address) - configuration.Address;
    const int64_t size = static_cast<int64_t>(configuration.Data.size());
    // A fragment must lie wholly inside the configuration the target has.
    if (offset < 0 || offset >= size || offset + static_cast<int64_t>(fragment.Data.size()) > size)
      throw EICDVYXInvalidCheckSum(texts::kBadConfigBitsText);
    // For example, with a 4-byte configuration at 0x10, a 2-byte fragment at 0x12 replaces bytes
    // 2-3, while one at 0x13 runs past the end and throws.
    configuration.Data.replace(static_cast<size_t>(offset), fragment.Data.size(), fragment.Data);
  }
}

void TFPIC::FileProgramPiece(int32_t address, const std::string& bytes, bool fromFile) {
  // Bytes from a file go through AddLoadedBytes, while other bytes are appended as a block of
  // their own.
  if (fromFile)
    AddLoadedBytes(Image.ProgramBlocks, address, bytes);
  else
    Image.ProgramBlocks.emplace_back(address, bytes);
}

}  // namespace tethra
