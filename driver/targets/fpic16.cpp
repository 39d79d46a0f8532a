#include "driver/targets/fpic16.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/pc_chipr.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/oscillatorcalibration.h"
#include "driver/targets/verificationresults.h"

namespace tethra {

namespace {

constexpr int32_t kConfigAddress14 = 0x2007;
constexpr int32_t kConfigFileAddress14 = 0x400E;
// The first ID location of a 14-bit part, the end of the program memory any of them can have.
constexpr int32_t kIdFileAddress14 = 0x4000;
constexpr int32_t kConfigFileAddress12 = 0x1FFE;
constexpr int32_t kProgramFileEnd12 = 0x1000;
constexpr int32_t kProgramFileLast14 = 0x41FF;
constexpr int32_t kEepromFileAddress = 0x4200;
// The end of a region that has none: its block is filed whole.
constexpr int64_t kNoRegionEnd = INT64_MAX;
constexpr int32_t kMcpOffset = 32;
constexpr int32_t kBlankBlockBytes = 16;
constexpr uint16_t kCodeProtect14 = 0x3000;
constexpr uint16_t kCodeProtect12 = 0x0008;
constexpr uint16_t kBandgapBits = 0x3000;

uint16_t WordAt(const std::string& bytes, size_t index) {
  const uint8_t low = index < bytes.size() ? static_cast<uint8_t>(bytes[index]) : 0;
  const uint8_t high = index + 1 < bytes.size() ? static_cast<uint8_t>(bytes[index + 1]) : 0;
  return static_cast<uint16_t>(low | high << 8);
}

void SetWord(std::string& bytes, size_t index, uint16_t value) {
  bytes[index] = static_cast<char>(value & 0xFF);
  bytes[index + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::optional<IcdAlgorithm> Pic16AlgorithmCode(ChipAlgorithm algorithm, uint8_t programMode) {
  const ChipAlgorithmTraits* traits = FindChipAlgorithm(algorithm);
  if (traits == nullptr || traits->family != IcdFamily::Pic16)
    return std::nullopt;
  if (programMode != kProgramOnly && traits->eraseThenProgramCode)
    return traits->eraseThenProgramCode;
  return traits->code;
}

int32_t TFPIC16::ConfigAddress() const {
  return IsFamily(kFamily12Bit) ? ChipRecord.ConfigWordAddress() : kConfigAddress14;
}

// ---- configuration bits ----

bool TFPIC16::DebugFuseEnabled() {
  const std::string& data = Image.Configuration.Data;
  uint16_t bits = 0;
  if (data.size() < 2 || !ChipKnown || !GetNoDebugBits(ChipRecord, bits))
    return false;
  return (static_cast<uint8_t>(data[1]) & (bits >> 8)) == 0;
}

void TFPIC16::ForceNoDebug() {
  std::string& data = Image.Configuration.Data;
  uint16_t bits = 0;
  if (data.size() > 1 && Burns(kBurnConfig) && ChipKnown && GetNoDebugBits(ChipRecord, bits))
    data[1] = static_cast<char>(static_cast<uint8_t>(data[1]) | (bits >> 8));
}

void TFPIC16::ApplyReservedBits() {
  std::string& data = Image.Configuration.Data;
  uint16_t bits = 0;
  if (data.size() > 1 && ChipKnown && GetReservedBits(ChipRecord, bits)) {
    // Only the first word carries the reserved pattern; further words stay as they are.
    SetWord(data, 0, WordAt(data, 0) & bits);
  }
}

void TFPIC16::BeforeConfigWrite() {
  if (!Burns(kBurnConfig) || !ChipKnown)
    return;
  const ChipAlgorithmTraits& traits = TraitsOf(ChipRecord.Algorithm());
  if (traits.configUnderProgramOnlyCode)
    SetTargetROMAccess(Link(), traits.code);
}

// ---- programming mode and algorithm ----

void TFPIC16::SelectAlgorithm() {
  TIcdLink& link = Link();
  if (!link.HawkBootloaderSeen)
    SelectProgrammingSupply(link, IcdRevision(link), true);
  if (!ChipKnown)
    return;
  if (const std::optional<IcdAlgorithm> code =
          Pic16AlgorithmCode(ChipRecord.Algorithm(), ProgramMode))
    SetTargetROMAccess(link, *code);
}

uint16_t TFPIC16::ReadTargetConfigWord() {
  memdata block;
  HookedRead(ConfigAddress(), 2, block);
  return block.Data.size() < 2 ? 0 : WordAt(block.Data, 0);
}

void TFPIC16::EraseForWrite(bool eraseFlag) {
  const uint16_t value = ReadTargetConfigWord();
  if (!ChipKnown)
    return;
  const bool requested = EraseMode == kEraseAlways && eraseFlag;
  const bool protectedChip =
      IsFamily(kFamily12Bit) ? (value & kCodeProtect12) == 0 : (value & kCodeProtect14) == 0;
  if (protectedChip || requested)
    EraseMemories(BurnMode, WideAddressing);
}

void TFPIC16::BeginProgramWrite(int32_t, bool eraseFlag) {
  EraseBeforeLimitedWrite(Image.ProgramBlocks, kBurnProgram, kEraseProgramMemory, eraseFlag);
}

void TFPIC16::BeginEepromWrite(int32_t, bool eraseFlag) {
  EraseBeforeLimitedWrite(Image.EepromBlocks, kBurnEeprom, kEraseDataEeprom, eraseFlag);
}

void TFPIC16::WriteProgramBlock(const memdata& block) {
  HookedWrite(block, kStandardRomTimeout);
}

void TFPIC16::WriteEepromBlock(const memdata& block) {
  WriteTargetDataEEPROM(Link(), block);
}

void TFPIC16::ReadProgramBlock(int32_t address, int32_t length, memdata& block) {
  ReadProgramInPieces(address, length, block);
}

void TFPIC16::ReadEepromBlock(int32_t address, int32_t length, memdata& block) {
  ReadEepromInPieces(address, length, block);
}

void TFPIC16::EndSession() {
  try {
    ProgrammingVoltageOff(Link());
  } catch (const EICDException&) {
    // Leaving programming mode is best effort: the flow's own outcome is what the caller needs.
  }
}

// ---- file intake ----

// A block is filed piece by piece, each piece ending where its region of the file space ends, so
// that a record running over a region's end puts each byte where its address says.
bool TFPIC16::AcceptBlock(const memdata& block, THEXLoader* source) {
  if (block.Kind != 0)
    return false;
  const bool baseline = IsFamily(kFamily12Bit);
  if (!baseline && !IsFamily(kFamily14Bit) && !IsFamily(kFamily14BitOther)) {
    if (!block.Data.empty())
      NoteDataNotHeld(static_cast<uint32_t>(block.Address));
    return true;
  }
  // Unsigned: a file address at or above 2 GiB is no program address.
  const int64_t start = static_cast<uint32_t>(block.Address);
  const int64_t size = static_cast<int64_t>(block.Data.size());
  for (int64_t done = 0; done < size;) {
    const TFileRegion region = baseline ? RegionAt12(start + done) : RegionAt14(start + done);
    const int64_t count = std::min(size - done, region.end - (start + done));
    FilePiece(region.place, start + done,
              block.Data.substr(static_cast<size_t>(done), static_cast<size_t>(count)),
              source != nullptr);
    done += count;
  }
  return true;
}

TFPIC16::TFileRegion TFPIC16::RegionAt12(int64_t a) const {
  if (a == kConfigFileAddress12)
    return {TFilePlace::Config, kNoRegionEnd};
  if (a < kProgramFileEnd12)
    return {TFilePlace::Program, kProgramFileEnd12};
  return {TFilePlace::NotHeld, a < kConfigFileAddress12 ? kConfigFileAddress12 : kNoRegionEnd};
}

// A block that starts at the configuration word is configuration whole (a part with several
// configuration words gives them in one record); one that runs into it from below is cut there.
// Between the end of a known chip's program memory and the ID locations there is no memory: data
// there is not held (written, it would only fail its verification).
TFPIC16::TFileRegion TFPIC16::RegionAt14(int64_t a) const {
  const int64_t eepromEnd = kEepromFileAddress + 2 * static_cast<int64_t>(ChipRecord.EepromBytes());
  const int64_t programEnd = ProgramFileEnd14();
  if (a == kConfigFileAddress14)
    return {TFilePlace::Config, kNoRegionEnd};
  if (a < programEnd)
    return {TFilePlace::Program, programEnd};
  if (a < kIdFileAddress14)
    return {TFilePlace::NotHeld, kIdFileAddress14};
  if (a < kConfigFileAddress14)
    return {TFilePlace::Program, kConfigFileAddress14};
  if (a <= kProgramFileLast14)
    return {TFilePlace::Program, kEepromFileAddress};
  if (a < eepromEnd)
    return {TFilePlace::Eeprom, eepromEnd};
  return {TFilePlace::NotHeld, kNoRegionEnd};
}

int64_t TFPIC16::ProgramFileEnd14() const {
  if (!ChipKnown || ChipRecord.ProgramWords() == 0)
    return kIdFileAddress14;
  const int64_t end =
      2 * static_cast<int64_t>(ChipRecord.ProgramWords()) + (IsMcp250xx() ? kMcpOffset : 0);
  return std::min<int64_t>(end, kIdFileAddress14);
}

void TFPIC16::FilePiece(TFilePlace place, int64_t fileAddress, const std::string& bytes,
                        bool fromFile) {
  const int32_t address = static_cast<int32_t>(fileAddress);
  switch (place) {
    case TFilePlace::Program:
      FileProgramPiece(address, bytes, fromFile);
      break;
    case TFilePlace::Config:
      Image.ConfigFragments.emplace_back(
          IsFamily(kFamily12Bit) ? 2 * ChipRecord.ConfigWordAddress() : address, bytes);
      break;
    case TFilePlace::Eeprom: {
      // Each EEPROM byte sits at an even file address, followed by a padding byte.
      const int64_t first = fileAddress + (fileAddress % 2);
      std::string kept;
      for (size_t i = static_cast<size_t>(first - fileAddress); i < bytes.size(); i += 2)
        kept.push_back(bytes[i]);
      if (!kept.empty())
        Image.EepromBlocks.emplace_back(static_cast<int32_t>((first - kEepromFileAddress) / 2),
                                        kept);
      break;
    }
    case TFilePlace::NotHeld:
      NoteDataNotHeld(fileAddress);
      break;
  }
}

// Program memory is written in whole words, and file addresses become word addresses by halving:
// a block that starts or ends inside a word would shift its bytes by one. When the file has such
// blocks, the program image is rebuilt from its bytes (a byte given twice keeps the later value)
// as runs of whole words; a half word the file does not give takes the blank value.
void TFPIC16::AlignProgramToWords() {
  TStoredMemList& blocks = Image.ProgramBlocks;
  const bool aligned = std::all_of(blocks.begin(), blocks.end(), [](const StoredMem& block) {
    return block.Address % 2 == 0 && block.Data.size() % 2 == 0;
  });
  if (aligned)
    return;
  size_t end = 0;
  for (const StoredMem& block : blocks)
    end = std::max(end, static_cast<size_t>(block.Address) + block.Data.size());
  constexpr int kAbsent = -1;
  std::vector<int> bytes(end + end % 2, kAbsent);
  for (const StoredMem& block : blocks) {
    for (size_t i = 0; i < block.Data.size(); ++i)
      bytes[static_cast<size_t>(block.Address) + i] = static_cast<uint8_t>(block.Data[i]);
  }
  const uint16_t blank = IsFamily(kFamily12Bit) ? 0x0FFF : 0x3FFF;
  TStoredMemList rebuilt;
  for (size_t a = 0; a < bytes.size(); a += 2) {
    if (bytes[a] == kAbsent && bytes[a + 1] == kAbsent)
      continue;
    const bool continues =
        !rebuilt.empty() &&
        static_cast<size_t>(rebuilt.back().Address) + rebuilt.back().Data.size() == a;
    if (!continues)
      rebuilt.emplace_back(static_cast<int32_t>(a), std::string());
    std::string& data = rebuilt.back().Data;
    data.push_back(static_cast<char>(bytes[a] != kAbsent ? bytes[a] : blank & 0xFF));
    data.push_back(static_cast<char>(bytes[a + 1] != kAbsent ? bytes[a + 1] : blank >> 8));
  }
  blocks = std::move(rebuilt);
}

void TFPIC16::AdjustLoadAddress(memdata& block) {
  if (IsMcp250xx() && block.Address != kConfigFileAddress14)
    block.Address += kMcpOffset;
}

void TFPIC16::AfterLoad() {
  AlignProgramToWords();
  if (!TargetReady()) {
    MergeConfigFragments();
    TFPIC::AfterLoad();
    return;
  }
  MergeFragmentsIntoTargetConfig();
  TFPIC::AfterLoad();
}

void TFPIC16::ReadConfiguration() {
  const int32_t bytes = ChipKnown ? 2 * ConfigWordCount(ChipRecord) : 0;
  memdata block;
  ReadProgramBlock(ConfigAddress(), bytes, block);
  Image.Configuration = memdata{.Address = ConfigAddress(), .Data = block.Data};
}

// ---- pending bytes ----

// Queued words go over the blocks already cut for writing, and what grows past a block is cut
// again, so that a patch of any length at any address still goes out in blocks that fit a packet.
void TFPIC16::MergePendingProgram() {
  StoredMem& pending = Image.PendingProgram;
  if (!Burns(kBurnProgram) || pending.Data.empty())
    return;
  MergeQueuedBytes(Image.ProgramBlocks, pending, 2, DownloadBlockSize(), false);
  pending = StoredMem();
}

// ---- bandgap parts ----

void TFPIC16::PreserveFactoryConfig() {
  std::string& data = Image.Configuration.Data;
  if (!IsBandgap() || data.size() < 2)
    return;
  const uint16_t target = ReadTargetConfigWord();
  SetWord(data, 0, WordAt(data, 0) & ((target & kBandgapBits) | 0x0FFF));
}

void TFPIC16::RestoreFactoryConfig() {
  const std::string& data = Image.Configuration.Data;
  if (!IsBandgap() || data.size() < 2)
    return;
  const uint16_t target = ReadTargetConfigWord();
  const uint16_t image = WordAt(data, 0);
  const uint16_t value =
      static_cast<uint16_t>((((image >> 8) >> 4) << 12) & 0x3FFF) | (target & 0x0FFF);
  WriteProgramDirect(nullptr, std::string(),
                     {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)},
                     kConfigAddress14);
}

// ---- verify ----

void TFPIC16::CompareBlock(const memdata& image, const memdata& read, int type) {
  TVerificationResults& results = TVerificationResults::Instance();
  results.SetChip(ChipRecord);
  const std::string& expected = image.Data;
  const std::string& actual = read.Data;
  const size_t n = std::min(expected.size(), actual.size());
  const uint32_t base = static_cast<uint32_t>(image.Address);
  switch (type) {
    case 1:
      for (size_t i = 0; i < n; i += 2) {
        const uint16_t want = WordAt(expected, i);
        const uint16_t got = WordAt(actual, i);
        if (want != got)
          results.AddProblem(base + static_cast<uint32_t>(i / 2), want, kProgramWordProblem, got);
      }
      break;
    case 2:
      for (size_t i = 0; i < n; ++i)
        results.AddProblem(base + static_cast<uint32_t>(i), static_cast<uint8_t>(expected[i]),
                           kConfigByteProblem, static_cast<uint8_t>(actual[i]));
      break;
    case 0:
      for (size_t i = 0; i < n; ++i)
        if (expected[i] != actual[i])
          results.AddProblem(base + static_cast<uint32_t>(i), static_cast<uint8_t>(expected[i]),
                             kEepromByteProblem, static_cast<uint8_t>(actual[i]));
      break;
    default:
      break;
  }
}

bool TFPIC16::VerifyConfigMasked(const memdata& block, memdata& read, uint16_t mask) {
  ReadProgramBlock(block.Address, static_cast<int32_t>(block.Data.size()), read);
  return (WordAt(block.Data, 0) & mask) == (WordAt(read.Data, 0) & mask);
}

StoredMem TFPIC16::EepromToFileBlock(const StoredMem& block) {
  StoredMem out((2 * block.Address) | kEepromFileAddress, std::string());
  for (char byte : block.Data) {
    out.Data.push_back(byte);
    out.Data.push_back('\0');
  }
  return out;
}

// ---- blank images ----

void TFPIC16::FillBlankProgramPart() {
  const std::string blankWord =
      IsFamily(kFamily12Bit) ? std::string("\xFF\x0F", 2) : std::string("\xFF\x3F", 2);
  const int32_t n =
      ChipKnown ? ChipToFileAddress(static_cast<int32_t>(ChipRecord.ProgramWords())) : 0;
  for (int32_t a = 0; a < n; a += kBlankBlockBytes) {
    const int32_t words = std::min(kBlankBlockBytes, n - a) / 2;
    memdata block{.Address = a};
    for (int32_t w = 0; w < words; ++w)
      block.Data += blankWord;
    // Placed like a file's program data, so the MCP250XX's blank image lies where its memory is.
    AdjustLoadAddress(block);
    AcceptBlock(block, nullptr);
  }
}

}  // namespace tethra

namespace tethra {

// ---- debugging ----

void TFPIC16::ResetAndHalt() {
  ResetIntoExecutive();
}

int32_t TFPIC16::BreakpointCapacity() {
  return SingleBreakpointCapacity();
}

// The parts that program four words at a time rewrite the whole group around an instruction.
TWriteUnit TFPIC16::WriteUnitAt(uint32_t address) const {
  const ChipAlgorithm algorithm = ChipRecord.Algorithm();
  const bool fourWords = algorithm == ChipAlgorithm::Pic16A ||
                         algorithm == ChipAlgorithm::Pic16F84A ||
                         algorithm == ChipAlgorithm::Pic16F62xA;
  const uint32_t words = fourWords ? 4 : 1;
  const uint32_t start = address - address % words;
  return TWriteUnit{.Start = start, .Bytes = 2 * words, .Offset = 2 * (address - start)};
}

bool TFPIC16::SetBreakpoint(uint32_t address, int32_t /*number*/, int32_t /*passCount*/) {
  return AddProgramBreakpoint(address);
}

void TFPIC16::CalibrateOscillator(uint16_t& word, double& frequency) {
  CalibratePic16Oscillator(*this, Link(), word, frequency);
}

bool TFPIC16::ClearBreakpoint(uint32_t address, int32_t /*number*/) {
  return RemoveProgramBreakpoint(address);
}

}  // namespace tethra
