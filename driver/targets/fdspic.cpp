#include "driver/targets/fdspic.h"

#include <algorithm>
#include <string>

#include "common/pc_chipr.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/verificationresults.h"

namespace tethra {

namespace {

// Chip addresses below this are program memory and map to twice the address in a file; so do
// the configuration and device ID spaces above kHighSpaceStart. Addresses in between (the
// dsPIC30F data EEPROM at 0x7FF000) keep their value.
constexpr int32_t kProgramSpaceEnd = 0x18000;
constexpr int32_t kHighSpaceStart = 0xF80000;
// The EEPROM commands take 16-bit addresses: the EEPROM ends at the top of that range.
constexpr int32_t kEepromSpaceEnd = 0x10000;
// The chip address of EEPROM byte 0 of the 16-bit range, as a HEX file places the EEPROM.
constexpr int32_t kEepromChipBase = 0x7F0000;
constexpr int32_t kBlankFileBytes = 16;
constexpr int32_t kBlankEepromBytes = 16;
constexpr int32_t kProgramOnlyTimeoutMs = 5000;
constexpr int32_t kEraseThenProgramTimeoutMs = 8000;

// The debug-enable bits of the configuration image (active low): dsPIC30F FICD bit 15, dsPIC33F
// and PIC24H FICD bit 7, PIC24FJ CONFIG1 (the second configuration word) bit 11.
constexpr size_t kDspic30DebugByte = 19;
constexpr size_t kDspic33DebugByte = 21;
constexpr size_t kPic24FJDebugByte = 4;
constexpr uint8_t kDspicDebugOff = 0x80;
constexpr uint8_t kPic24FJDebugOff = 0x08;
constexpr size_t kDspic30ConfigBytes = 21;
constexpr size_t kDspic33ConfigBytes = 24;
constexpr size_t kPic24FJConfigBytes = 6;

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

uint8_t ByteAt(const std::string& bytes, size_t index) {
  return static_cast<uint8_t>(bytes[index]);
}

// The two data bytes of each three-byte word (the EEPROM is 16 bits wide).
std::string EepromBytesOf(const std::string& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i)
    if (i % kDspicWordBytes != 2)
      out.push_back(wide[i]);
  return out;
}

}  // namespace

std::optional<IcdAlgorithm> DspicAlgorithmCode(ChipAlgorithm algorithm) {
  const ChipAlgorithmTraits* traits = FindChipAlgorithm(algorithm);
  if (traits == nullptr || traits->family != IcdFamily::Dspic)
    return std::nullopt;
  return traits->code;
}

// ---- layout ----

int32_t Tfdspic::ProgramWords() const {
  return ChipKnown ? static_cast<int32_t>(ChipRecord.ProgramWords()) : 0;
}

bool Tfdspic::ConfigInProgramMemory() const {
  return Contains(GetChipName(), "24FJ");
}

int32_t Tfdspic::ConfigChipAddress() const {
  return ConfigInProgramMemory() ? 2 * ProgramWords() - 4 : kDspicConfigChipAddress;
}

int32_t Tfdspic::ConfigFileAddress() const {
  return ConfigInProgramMemory() ? kDspicFileWordBytes * ProgramWords() - 8
                                 : kDspicConfigFileAddress;
}

int32_t Tfdspic::ConfigBytes() const {
  return ChipKnown ? kDspicWordBytes * ConfigWordCount(ChipRecord) : 0;
}

int32_t Tfdspic::EepromChipStart() const {
  return kEepromSpaceEnd - (ChipKnown ? static_cast<int32_t>(ChipRecord.EepromBytes()) : 0);
}

int32_t Tfdspic::ChipToFileAddress(int32_t address) {
  if (address < kProgramSpaceEnd || address >= kHighSpaceStart)
    return 2 * address;
  return address;
}

// ---- configuration bits ----

bool Tfdspic::DebugFuseEnabled() {
  const std::string& data = Image.Configuration.Data;
  if (!ChipKnown || data.size() < 2u * ConfigWordCount(ChipRecord))
    return false;
  const std::string name = GetChipName();
  size_t index = kDspic30DebugByte;
  uint8_t bit = kDspicDebugOff;
  if (Contains(name, "HJ") || Contains(name, "DSPIC33F")) {
    index = kDspic33DebugByte;
  } else if (Contains(name, "24FJ")) {
    index = kPic24FJDebugByte;
    bit = kPic24FJDebugOff;
  }
  return index < data.size() && (ByteAt(data, index) & bit) == 0;
}

void Tfdspic::ForceNoDebug() {
  std::string& data = Image.Configuration.Data;
  const std::string name = GetChipName();
  const bool algorithm41 = ChipKnown && ChipRecord.Algorithm() == ChipAlgorithm::Dspic41;
  auto setBit = [&](size_t size, size_t index, uint8_t bit) {
    if (data.size() == size)
      data[index] = static_cast<char>(ByteAt(data, index) | bit);
  };
  if (Contains(name, "30F") && !algorithm41)
    setBit(kDspic30ConfigBytes, kDspic30DebugByte, kDspicDebugOff);
  else if (algorithm41 || Contains(name, "33F") || Contains(name, "HJ"))
    setBit(kDspic33ConfigBytes, kDspic33DebugByte, kDspicDebugOff);
  else if (Contains(name, "FJ"))
    setBit(kPic24FJConfigBytes, kPic24FJDebugByte, kPic24FJDebugOff);
}

// ---- programming mode, algorithm and erase ----

void Tfdspic::SelectAlgorithm() {
  TIcdLink& link = Link();
  if (!link.HawkBootloaderSeen)
    SelectProgrammingSupply(link, IcdRevision(link), true);
  if (!ChipKnown)
    return;
  // Sent under either program mode: the 16-bit algorithms have no erase-then-program variant,
  // and the algorithm the ICD was left with (the one that read the device ID) may be another
  // sub-family's, which does not program this chip.
  if (const std::optional<IcdAlgorithm> code = DspicAlgorithmCode(ChipRecord.Algorithm()))
    SetTargetROMAccess(link, *code);
}

// Only the whole chip can be erased, so a download erases only when it writes every memory.
void Tfdspic::EraseForWrite(bool eraseFlag) {
  if (ChipKnown)
    SelectAlgorithm();
  if (EraseMode == kEraseAlways && eraseFlag && (BurnMode & kBurnAll) == kBurnAll)
    EraseTarget(Link(), kEraseEverything);
}

void Tfdspic::Verify(const TProgress& callback, bool cancelable, bool prepareReads,
                     bool verifyConfig, int32_t end, int32_t start) {
  if (ChipKnown && ChipRecord.Algorithm() == ChipAlgorithm::Dspic41)
    SetTargetROMAccess(Link(), IcdAlgorithm::Dspic41);
  TDebugCapable::Verify(callback, cancelable, prepareReads, verifyConfig, end, start);
}

// ---- reads and writes ----

void Tfdspic::WriteProgramBlock(const memdata& block) {
  HookedWrite(
      block, ProgramMode == kEraseThenProgram ? kEraseThenProgramTimeoutMs : kProgramOnlyTimeoutMs);
}

void Tfdspic::WriteEepromBlock(const memdata& block) {
  WriteTargetDataEEPROM(Link(), block);
}

void Tfdspic::ReadProgramBlock(int32_t address, int32_t length, memdata& block) {
  HookedRead(address, length, block);
}

void Tfdspic::ReadEepromBlock(int32_t address, int32_t length, memdata& block) {
  block =
      ReadTargetDataEEPROM(Link(), static_cast<uint16_t>(address), static_cast<uint8_t>(length));
}

void Tfdspic::EndSession() {
  ProgrammingVoltageOff(Link());
}

bool Tfdspic::VerifyConfigWide(const memdata& block, memdata& read) {
  ReadProgramBlock(block.Address, static_cast<int32_t>(block.Data.size()), read);
  return read.Data == block.Data;
}

void Tfdspic::ReadConfiguration() {
  memdata block;
  ReadProgramBlock(ConfigChipAddress(), ConfigBytes(), block);
  Image.Configuration = memdata{.Address = ConfigChipAddress(), .Data = block.Data};
}

// ---- file intake ----

bool Tfdspic::AcceptBlock(const memdata& block, THEXLoader*) {
  if (block.Kind != 0)
    return false;
  const int64_t a = static_cast<uint32_t>(block.Address);
  const int64_t configStart = ConfigFileAddress();
  const int64_t configEnd = ConfigInProgramMemory()
                                ? configStart + 8
                                : configStart + kDspicFileWordBytes * int64_t{ConfigBytes() / 3};
  if (a >= configStart && a < configEnd) {
    Image.ConfigFragments.emplace_back(block.Address, block.Data);
  } else if (ConfigInProgramMemory() || a < kDspicEepromFileStart || a > kDspicEepromFileLast) {
    Image.ProgramBlocks.emplace_back(block.Address, block.Data);
  } else {
    Image.EepromBlocks.emplace_back((block.Address / 2) % kEepromSpaceEnd,
                                    EepromBytesOf(block.Data));
  }
  return true;
}

// The configuration words the file does not give keep the target's values.
void Tfdspic::AfterLoad() {
  if (!TargetReady()) {
    MergeConfigFragments();
  } else {
    ReadConfiguration();
    memdata& configuration = Image.Configuration;
    configuration.Address = ChipToFileAddress(configuration.Address);
    for (const StoredMem& fragment : Image.ConfigFragments) {
      const int64_t offset = static_cast<int64_t>(fragment.Address) - configuration.Address;
      const int64_t index = offset / kDspicFileWordBytes * kDspicWordBytes;
      const int64_t size = static_cast<int64_t>(configuration.Data.size());
      if (offset < 0 || index >= size)
        throw EICDVYXInvalidCheckSum(texts::kBadConfigBitsText);
      // A record running past the last configuration word: what the chip has no room for is
      // left out, and the host hears of it.
      const size_t room = static_cast<size_t>(size - index);
      if (fragment.Data.size() > room)
        NoteDataNotHeld(fragment.Address + static_cast<int64_t>(room / 3 * 4));
      configuration.Data.replace(static_cast<size_t>(index), std::min(room, fragment.Data.size()),
                                 fragment.Data.substr(0, room));
    }
  }
  TDebugCapable::AfterLoad();
}

// ---- verify ----

// Differences are reported at the file address of the byte (the address a HEX file gives it),
// which is where the user finds it; EEPROM bytes at their EEPROM address. Configuration words
// are reported as their low and high bytes, the pairs the report describes by fuse names.
void Tfdspic::CompareBlock(const memdata& image, const memdata& read, int type) {
  TVerificationResults& results = TVerificationResults::Instance();
  results.SetChip(ChipRecord);
  const std::string& expected = image.Data;
  const std::string& actual = read.Data;
  const size_t n = std::min(expected.size(), actual.size());
  const uint32_t fileBase = static_cast<uint32_t>(ChipToFileAddress(image.Address));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t want = ByteAt(expected, i);
    const uint8_t got = ByteAt(actual, i);
    const uint32_t fileAddress = fileBase + static_cast<uint32_t>(i / 3 * 4 + i % 3);
    if (type == 1 && want != got)
      results.AddProblem(fileAddress, want, kProgramByteProblem, got);
    else if (type == 0 && want != got)
      results.AddProblem(static_cast<uint32_t>(image.Address) + static_cast<uint32_t>(i), want,
                         kEepromByteProblem, got);
    else if (type == 2 && i % 3 != 2)
      results.AddProblem(fileAddress, want, kConfigByteProblem, got);
  }
}

// The inverse of the intake: EEPROM bytes in pairs, each pair a word at twice its chip address
// with a zero upper byte and a zero phantom byte.
StoredMem Tfdspic::EepromToFileBlock(const StoredMem& block) {
  std::string data;
  for (size_t i = 0; i < block.Data.size(); i += 2) {
    data.push_back(block.Data[i]);
    data.push_back(i + 1 < block.Data.size() ? block.Data[i + 1] : '\xFF');
    data.append(2, '\0');
  }
  return StoredMem(2 * (kEepromChipBase | block.Address), data);
}

// ---- blank images ----

// Three blank bytes per instruction word, as a loaded file gives them.
void Tfdspic::FillProgramPart() {
  const int32_t fileBytes = 2 * ChipToFileAddress(ProgramWords());
  for (int32_t a = 0; a < fileBytes; a += kBlankFileBytes) {
    const int32_t words = std::min(kBlankFileBytes, fileBytes - a) / kDspicFileWordBytes;
    AcceptBlock(memdata{.Address = a, .Data = std::string(size_t(words) * 3, '\xFF')}, nullptr);
  }
}

// At the EEPROM's own addresses, the top of the EEPROM commands' range.
void Tfdspic::FillEepromPart() {
  const int32_t bytes = ChipKnown ? static_cast<int32_t>(ChipRecord.EepromBytes()) : 0;
  const int32_t start = EepromChipStart();
  for (int32_t a = 0; a < bytes; a += kBlankEepromBytes) {
    const int32_t count = std::min(kBlankEepromBytes, bytes - a);
    Image.EepromBlocks.emplace_back(start + a, std::string(static_cast<size_t>(count), '\xFF'));
  }
}

void Tfdspic::FillBlank() {
  ClearImage();
  ImageName = texts::kBlankImage;
  FillProgramPart();
  FillEepromPart();
  Image.Configuration = memdata{};
}

void Tfdspic::FillBlankProgram() {
  ClearImage();
  ImageName = texts::kBlankProgramImage;
  FillProgramPart();
  Image.Configuration = memdata{};
}

void Tfdspic::FillBlankEeprom() {
  ClearImage();
  ImageName = texts::kBlankEepromImage;
  FillEepromPart();
  Image.Configuration = memdata{};
}

// ---- debugging ----

bool Tfdspic::InProgramMemory(uint32_t address) const {
  return ChipKnown && address % 2 == 0 && address < 2 * ChipRecord.ProgramWords();
}

TWriteUnit Tfdspic::WriteUnitAt(uint32_t address) const {
  return TWriteUnit{.Start = address, .Bytes = kDspicWordBytes, .Offset = 0};
}

std::string Tfdspic::BreakOpcode() const {
  return std::string(kDspicBreakOpcode, kDspicWordBytes);
}

bool Tfdspic::SetBreakpoint(uint32_t address, int32_t /*number*/, int32_t /*passCount*/) {
  return AddProgramBreakpoint(address);
}

bool Tfdspic::ClearBreakpoint(uint32_t address, int32_t /*number*/) {
  return RemoveProgramBreakpoint(address);
}

bool Tfdspic::SetDataBreakpoint(uint32_t, uint8_t, int32_t, int32_t, uint8_t) {
  throw EICDException(texts::kNoDataBreakpoints);
}

bool Tfdspic::ClearDataBreakpoint(uint32_t, int32_t) {
  throw EICDException(texts::kNoDataBreakpoints);
}

}  // namespace tethra
