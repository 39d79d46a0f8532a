#include "driver/targets/fpic18.h"

#include <algorithm>
#include <cstdint>

#include "common/pc_chipr.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/verificationresults.h"

namespace tethra {

namespace {

// Configuration byte 4 selects the processor mode on parts with an external memory bus.
constexpr int32_t kProcessorModeAddress = 0x300004;
constexpr size_t kProcessorModeByte = 4;
constexpr uint8_t kProcessorModeBits = 0x03;
constexpr uint8_t kMicroprocessorBootBlock = 1;
constexpr uint8_t kMicroprocessor = 2;
// Microcontroller mode with the external bus's wait states off: what the erase needs.
constexpr char kMicrocontrollerMode = '\x83';
constexpr int32_t kCodeProtectionAddress = 0x300008;
// Code protection of the program blocks (low byte) and of the data EEPROM (bit 15), active low.
constexpr uint16_t kCodeProtectionBits = 0x80FF;
// Byte 1 holds the oscillator selection; the PLL selections are written on a safe one first.
constexpr size_t kOscillatorByte = 1;
constexpr uint8_t kOscillatorBits = 0x0F;
constexpr uint8_t kPllOscillatorA = 6;
constexpr uint8_t kPllOscillatorB = 12;
constexpr uint8_t kFirstPassOscillator = 0x2F;
// Byte 11 bit 5 write-protects the configuration (active low): the first pass leaves it off.
constexpr size_t kWriteProtectionByte = 11;
constexpr uint8_t kConfigWriteProtectOff = 0x20;
// Byte 6 bit 7 switches the debugger off (J-series mode: byte 0 bit 7).
constexpr size_t kDebugByte = 6;
constexpr size_t kJSeriesDebugByte = 0;
constexpr uint8_t kDebugOff = 0x80;
constexpr int32_t kEraseThenProgramTimeoutMs = 8000;
constexpr int32_t kProgramOnlyTimeoutMs = 5000;
constexpr int32_t kBlankBlockBytes = 16;

uint8_t ByteAt(const std::string& bytes, size_t index) {
  return static_cast<uint8_t>(bytes[index]);
}

}  // namespace

std::optional<IcdAlgorithm> Pic18AlgorithmCode(ChipAlgorithm algorithm, uint8_t programMode) {
  const ChipAlgorithmTraits* traits = FindChipAlgorithm(algorithm);
  if (traits == nullptr || traits->family != IcdFamily::Pic18)
    return std::nullopt;
  if (programMode == kProgramOnly)
    return traits->code;
  if (programMode == kEraseThenProgram)
    return traits->eraseThenProgramCode;
  return std::nullopt;
}

int32_t TFPIC18::ProgramBytes() const {
  return ChipKnown ? static_cast<int32_t>(2 * ChipRecord.ProgramWords()) : 0;
}

int32_t TFPIC18::ConfigAddress() const {
  return JSeriesMode ? ProgramBytes() - kPic18JSeriesConfigBytes : kPic18ConfigAddress;
}

int32_t TFPIC18::WriteTimeout() const {
  return ProgramMode == kEraseThenProgram ? kEraseThenProgramTimeoutMs : kProgramOnlyTimeoutMs;
}

// ---- configuration bits ----

bool TFPIC18::DebugFuseEnabled() {
  const std::string& data = Image.Configuration.Data;
  const size_t needed = ChipKnown ? 2u * ConfigWordCount(ChipRecord) : 0;
  return data.size() >= needed &&
         (data.size() <= kDebugByte || (ByteAt(data, kDebugByte) & kDebugOff) == 0);
}

void TFPIC18::ForceNoDebug() {
  std::string& data = Image.Configuration.Data;
  if (!Burns(kBurnConfig))
    return;
  const size_t index = JSeriesMode ? kJSeriesDebugByte : kDebugByte;
  if (data.size() > index)
    data[index] = static_cast<char>(ByteAt(data, index) | kDebugOff);
}

bool TFPIC18::WritesConfigTwice() const {
  return ChipKnown && TraitsOf(ChipRecord.Algorithm()).writesConfigTwice;
}

void TFPIC18::BeforeConfigWrite() {
  std::string& data = Image.Configuration.Data;
  if (Burns(kBurnConfig) && WritesConfigTwice() && data.size() > kOscillatorByte) {
    savedOscillator_ = ByteAt(data, kOscillatorByte);
    const uint8_t oscillator = savedOscillator_ & kOscillatorBits;
    if (oscillator == kPllOscillatorA || oscillator == kPllOscillatorB)
      data[kOscillatorByte] = static_cast<char>(kFirstPassOscillator);
  }
  ConfigWrittenTwice = false;
  if (data.size() > kWriteProtectionByte &&
      (ByteAt(data, kWriteProtectionByte) & kConfigWriteProtectOff) == 0) {
    ConfigWrittenTwice = true;
    savedProtection_ = ByteAt(data, kWriteProtectionByte);
    data[kWriteProtectionByte] = static_cast<char>(savedProtection_ | kConfigWriteProtectOff);
  }
}

void TFPIC18::AfterConfigWrite() {
  std::string& data = Image.Configuration.Data;
  if (Burns(kBurnConfig) && WritesConfigTwice() && data.size() > kOscillatorByte)
    data[kOscillatorByte] = static_cast<char>(savedOscillator_);
  if (ConfigWrittenTwice && data.size() > kWriteProtectionByte)
    data[kWriteProtectionByte] = static_cast<char>(savedProtection_);
}

// ---- programming mode, algorithm and erase ----

void TFPIC18::SelectAlgorithm() {
  TIcdLink& link = Link();
  if (!link.HawkBootloaderSeen && !JSeriesMode)
    SelectProgrammingSupply(link, IcdRevision(link), true);
  if (!ChipKnown)
    return;
  if (const std::optional<IcdAlgorithm> code =
          Pic18AlgorithmCode(ChipRecord.Algorithm(), ProgramMode))
    SetTargetROMAccess(link, *code);
}

bool TFPIC18::HasProcessorModes() const {
  return !JSeriesMode && ChipKnown && ChipRecord.Pic18ConfigFlag();
}

// A file for an external-memory mode cannot run from the chip's own memory, which the download
// switches on: the host is told, and may stop.
void TFPIC18::CheckProcessorMode() {
  const std::string& data = Image.Configuration.Data;
  if (data.size() <= kProcessorModeByte)
    return;
  const uint8_t mode = ByteAt(data, kProcessorModeByte) & kProcessorModeBits;
  const char* text = mode == kMicroprocessorBootBlock ? texts::kMicroprocessorBootBlockWarning
                     : mode == kMicroprocessor        ? texts::kMicroprocessorWarning
                                                      : nullptr;
  if (text == nullptr)
    return;
  if (Warning && Warning(text))
    throw EICDException(texts::kCanceled);
  if (mode == kMicroprocessor)
    ClearProgram();
}

uint16_t TFPIC18::ReadCodeProtection() {
  memdata block;
  HookedRead(kCodeProtectionAddress, 2, block);
  if (block.Data.size() < 2)
    return 0;
  return static_cast<uint16_t>(ByteAt(block.Data, 0) | ByteAt(block.Data, 1) << 8);
}

void TFPIC18::EraseForWrite(bool eraseFlag) {
  if (!ChipKnown)
    return;
  if (HasProcessorModes()) {
    CheckProcessorMode();
    BeginPartialWrite();
    HookedWrite(memdata{.Address = kProcessorModeAddress, .Data = {kMicrocontrollerMode}},
                WriteTimeout());
  }
  SelectAlgorithm();
  const uint16_t protection = JSeriesMode ? 0 : ReadCodeProtection();
  SelectAlgorithm();
  if (EraseMode == kEraseAlways || (eraseFlag && (protection & kCodeProtectionBits) == 0))
    EraseMemories(BurnMode, WideAddressing);
}

void TFPIC18::BeginProgramWrite(int32_t, bool eraseFlag) {
  EraseBeforeLimitedWrite(Image.ProgramBlocks, kBurnProgram, kEraseProgramMemory, eraseFlag);
}

void TFPIC18::BeginEepromWrite(int32_t, bool eraseFlag) {
  EraseBeforeLimitedWrite(Image.EepromBlocks, kBurnEeprom, kEraseDataEeprom, eraseFlag);
}

// ---- reads and writes ----

void TFPIC18::WriteProgramBlock(const memdata& block) {
  HookedWrite(block, WriteTimeout());
}

void TFPIC18::WriteEepromBlock(const memdata& block) {
  WriteTargetDataEEPROM(Link(), block);
}

void TFPIC18::ReadProgramBlock(int32_t address, int32_t length, memdata& block) {
  ReadProgramInPieces(address, length, block);
}

void TFPIC18::ReadEepromBlock(int32_t address, int32_t length, memdata& block) {
  ReadEepromInPieces(address, length, block);
}

void TFPIC18::EndSession() {
  ProgrammingVoltageOff(Link());
}

void TFPIC18::ReadConfiguration() {
  const int32_t bytes = ChipKnown ? 2 * ConfigWordCount(ChipRecord) : 0;
  memdata block;
  ReadProgramBlock(ConfigAddress(), bytes, block);
  Image.Configuration = memdata{.Address = ConfigAddress(), .Data = block.Data};
}

// ---- file intake ----

// A block is filed piece by piece, each piece ending where its region of the address space ends,
// so that a record running over a region's end puts each byte where its address says.
bool TFPIC18::AcceptBlock(const memdata& block, THEXLoader* source) {
  if (block.Kind != 0)
    return false;
  const int64_t start = static_cast<uint32_t>(block.Address);
  const int64_t size = static_cast<int64_t>(block.Data.size());
  for (int64_t done = 0; done < size;) {
    const TFileRegion region = RegionAt(start + done);
    const int64_t count = std::min(size - done, region.end - (start + done));
    FilePiece(region.place, start + done,
              block.Data.substr(static_cast<size_t>(done), static_cast<size_t>(count)),
              source != nullptr);
    done += count;
  }
  return true;
}

TFPIC18::TFileRegion TFPIC18::RegionAt(int64_t a) const {
  const int64_t configStart = ConfigAddress();
  const int64_t configEnd = JSeriesMode
                                ? ProgramBytes()
                                : configStart + 2 * (ChipKnown ? ConfigWordCount(ChipRecord) : 0);
  const int64_t eepromEnd =
      kPic18EepromFileAddress + (ChipKnown ? static_cast<int64_t>(ChipRecord.EepromBytes()) : 0);
  if (a >= configStart && a < configEnd)
    return {TFilePlace::Config, configEnd};
  if (!JSeriesMode && a >= kPic18EepromFileAddress && a < eepromEnd)
    return {TFilePlace::Eeprom, eepromEnd};
  // Program memory runs up to whichever of the other regions comes next.
  int64_t end = INT64_MAX;
  if (a < configStart)
    end = configStart;
  else if (!JSeriesMode && a < kPic18EepromFileAddress)
    end = kPic18EepromFileAddress;
  return {TFilePlace::Program, end};
}

void TFPIC18::FilePiece(TFilePlace place, int64_t fileAddress, const std::string& bytes,
                        bool fromFile) {
  const int32_t address = static_cast<int32_t>(fileAddress);
  switch (place) {
    case TFilePlace::Program:
      FileProgramPiece(address, bytes, fromFile);
      break;
    case TFilePlace::Config:
      Image.ConfigFragments.emplace_back(address, bytes);
      break;
    case TFilePlace::Eeprom:
      Image.EepromBlocks.emplace_back(address - kPic18EepromFileAddress, bytes);
      break;
  }
}

// The configuration bytes the file does not give keep the target's values.
void TFPIC18::AfterLoad() {
  if (!TargetReady()) {
    MergeConfigFragments();
  } else if (Burns(kBurnConfig)) {
    MergeFragmentsIntoTargetConfig();
  }
  TFPIC::AfterLoad();
}

// ---- pending bytes ----

// Queued bytes go over the blocks already cut for writing, and what grows past a block is cut
// again, so that a patch of any length at any address still goes out in blocks that fit a packet.
void TFPIC18::MergePendingProgram() {
  StoredMem& pending = Image.PendingProgram;
  if (!Burns(kBurnProgram) || pending.Data.empty())
    return;
  MergeQueuedBytes(Image.ProgramBlocks, pending, 1, DownloadBlockSize(), true);
  pending = StoredMem();
}

// ---- verify ----

void TFPIC18::CompareBlock(const memdata& image, const memdata& read, int type) {
  TVerificationResults& results = TVerificationResults::Instance();
  results.SetChip(ChipRecord);
  const std::string& expected = image.Data;
  const std::string& actual = read.Data;
  const size_t n = std::min(expected.size(), actual.size());
  const uint32_t base = static_cast<uint32_t>(image.Address);
  for (size_t i = 0; i < n; ++i) {
    const bool differs = expected[i] != actual[i];
    const uint32_t address = base + static_cast<uint32_t>(i);
    const uint8_t want = ByteAt(expected, i);
    const uint8_t got = ByteAt(actual, i);
    if (type == 1 && differs)
      results.AddProblem(address, want, kProgramByteProblem, got);
    else if (type == 0 && differs)
      results.AddProblem(address, want, kEepromByteProblem, got);
    else if (type == 2)
      results.AddProblem(address, want, kConfigByteProblem, got);
  }
}

StoredMem TFPIC18::EepromToFileBlock(const StoredMem& block) {
  return StoredMem(block.Address | kPic18EepromFileAddress, block.Data);
}

// ---- blank images ----

void TFPIC18::FillBlankProgramPart() {
  const int32_t n = ProgramBytes();
  for (int32_t a = 0; a < n; a += kBlankBlockBytes) {
    const int32_t count = std::min(kBlankBlockBytes, n - a);
    AcceptBlock(memdata{.Address = a, .Data = std::string(static_cast<size_t>(count), '\xFF')},
                nullptr);
  }
}

}  // namespace tethra

namespace tethra {

// ---- debugging ----

namespace {

constexpr TPic18BreakRegisters kBreakRegisters[] = {
    {.count = 0xFB6, .address = 0xFB7, .control = 0xFB8},
    {.count = 0xFB1, .address = 0xFB2, .control = 0xFB3},
    {.count = 0xFAD, .address = 0xFAE, .control = 0xFAF},
};
// The executive's instruction-word address field, and the flag of breakpoints 2 and 3.
constexpr uint32_t kBreakAddressBits = 0xFFFFF;
constexpr uint32_t kSecondaryBreak = 0x100000;
constexpr size_t kBreakAddressBytes = 3;
constexpr uint32_t kRowBytes = 64;
// Data-breakpoint control words by access type (1-4): what is watched, and whether the data value
// is compared. Types 1 and 2 take a 12-bit file address, 3 and 4 the whole 16-bit value.
struct TDataBreakKind {
  uint16_t control;
  bool fileAddress;
  bool comparesValue;
};
constexpr TDataBreakKind kDataBreakKinds[] = {
    {.control = 0x8000, .fileAddress = true, .comparesValue = false},
    {.control = 0xA000, .fileAddress = true, .comparesValue = true},
    {.control = 0xC000, .fileAddress = false, .comparesValue = false},
    {.control = 0xE000, .fileAddress = false, .comparesValue = true},
};
constexpr uint16_t kSecondaryControl = 0x1000;
// Record values of the hardware breakpoint count: one breakpoint, or three.
constexpr uint8_t kOneHardwareBreak = 1;
constexpr uint8_t kThreeHardwareBreaks = 2;
constexpr uint8_t kThreeHardwareBreaksToo = 3;

int32_t BreakIndex(int32_t number) {
  return number >= 1 && number <= 3 ? number - 1 : 0;
}

}  // namespace

TPic18BreakRegisters Pic18BreakRegisters(int32_t number) {
  return kBreakRegisters[BreakIndex(number)];
}

uint32_t Pic18BreakAddressValue(uint32_t address, int32_t number) {
  const uint32_t value = (address / 2) & kBreakAddressBits;
  return BreakIndex(number) == 0 ? value : value | kSecondaryBreak;
}

void TFPIC18::WriteRegister(uint16_t address, uint32_t value, size_t bytes) {
  std::string data;
  for (size_t i = 0; i < bytes; ++i)
    data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  WriteDataMemory(memdata{.Address = address, .Data = data});
}

void TFPIC18::ResetAndHalt() {
  ResetTarget();
  LastStop = 1;
  // The executive compares the PC with its first breakpoint register from the reset on.
  if (!Breakpoints.Empty() && (Breakpoints.Count() == 1 || BreakMode == kSoftwareBreak))
    WriteRegister(kBreakRegisters[0].address, Pic18BreakAddressValue(Breakpoints[0].Address, 1),
                  kBreakAddressBytes);
}

int32_t TFPIC18::BreakpointCapacity() {
  if (BreakMode == kSoftwareBreak)
    return -1;
  if (BreakMode != kHardwareBreak)
    return 1;
  switch (ChipKnown ? ChipRecord.Pic18BreakpointKind() : 0) {
    case kThreeHardwareBreaks:
    case kThreeHardwareBreaksToo:
      return 3;
    default:
      // A record that names no count: the one breakpoint every PIC18 executive has.
      return 1;
  }
}

bool TFPIC18::InProgramMemory(uint32_t address) const {
  return ChipKnown && address % 2 == 0 && address < 2 * ChipRecord.ProgramWords();
}

TWriteUnit TFPIC18::WriteUnitAt(uint32_t address) const {
  const uint32_t start = address - address % kRowBytes;
  return TWriteUnit{.Start = start, .Bytes = kRowBytes, .Offset = address - start};
}

void TFPIC18::ArmHardwareBreak(uint32_t address, int32_t number, int32_t passCount) {
  const TPic18BreakRegisters registers = Pic18BreakRegisters(number);
  WriteRegister(registers.address, Pic18BreakAddressValue(address, number), kBreakAddressBytes);
  if (passCount != 0)
    WriteRegister(registers.count, static_cast<uint32_t>(passCount), 1);
}

bool TFPIC18::SetBreakpoint(uint32_t address, int32_t number, int32_t passCount) {
  if (!InProgramMemory(address) || !Breakpoints.Add(address))
    return false;
  if (BreakMode == kSoftwareBreak) {
    if (PlantSoftBreak(*Breakpoints.Find(address)))
      return true;
    Breakpoints.Remove(address);
    return false;
  }
  ArmHardwareBreak(address, number, passCount);
  return true;
}

// A hardware breakpoint that is cleared points past program memory, where no instruction can
// reach it, so that the executive no longer stops there.
bool TFPIC18::ClearBreakpoint(uint32_t address, int32_t number) {
  const TBreakPoint* point = Breakpoints.Find(address);
  if (point == nullptr)
    return false;
  if (point->Kind == kSoftwareBreak) {
    if (!LiftSoftBreak(*point))
      return false;
  } else {
    const TPic18BreakRegisters registers = Pic18BreakRegisters(number);
    WriteRegister(registers.address, Pic18BreakAddressValue(FreeRunAddress(), number),
                  kBreakAddressBytes);
  }
  return Breakpoints.Remove(address);
}

bool TFPIC18::SetDataBreakpoint(uint32_t address, uint8_t accessType, int32_t passCount,
                                int32_t number, uint8_t dataValue) {
  if (BreakMode != kHardwareBreak)
    return true;
  const TPic18BreakRegisters registers = Pic18BreakRegisters(number);
  try {
    if (passCount != 0)
      WriteRegister(registers.count, static_cast<uint32_t>(passCount), 1);
    if (accessType < 1 || accessType > std::size(kDataBreakKinds))
      return true;
    const TDataBreakKind& kind = kDataBreakKinds[accessType - 1];
    uint16_t control = kind.fileAddress ? static_cast<uint16_t>(address & 0xFFF)
                                        : static_cast<uint16_t>(address & 0xFFFF);
    control |= kind.control;
    if (BreakIndex(number) != 0)
      control |= kSecondaryControl;
    WriteRegister(registers.control, control, 2);
    if (kind.comparesValue)
      WriteRegister(registers.address, dataValue, 1);
  } catch (const EICDException&) {
    return false;
  }
  return true;
}

bool TFPIC18::ClearDataBreakpoint(uint32_t /*address*/, int32_t number) {
  if (BreakMode != kHardwareBreak)
    return true;
  const TPic18BreakRegisters registers = Pic18BreakRegisters(number);
  try {
    WriteRegister(registers.count, 0, 1);
    WriteRegister(registers.control, 0, 2);
    WriteRegister(registers.address, 0, 1);
  } catch (const EICDException&) {
    return false;
  }
  return true;
}

}  // namespace tethra
