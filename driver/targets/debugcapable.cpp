#include "driver/targets/debugcapable.h"

#include <algorithm>
#include <exception>

#include "common/chipfamily.h"
#include "common/hextext.h"
#include "driver/link/FerryU.h"
#include "driver/link/debuglog.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/optimizealiases.h"
#include "platform/applicationinfo.h"

namespace tethra {

namespace {

// How long one look at the link waits for a packet while the target runs.
constexpr int kPollSliceMs = 20;
// The executive's answer to a continue or a break arrives within this.
constexpr int kStopPacketWaitMs = 1000;
// Between two status requests of a run that is not streamed.
constexpr int kStatusPauseMs = 100;
// After the break byte, before the halt request.
constexpr int kBreakSettleMs = 100;
// A failed attempt to answer an input request is retried after this.
constexpr int kInputRetryPauseMs = 200;
// How often a waiting input request looks for a queued byte.
constexpr int kInputLookMs = 10;
// Takes the link back from a program that streams.
constexpr uint8_t kBreakByte = 0x02;
// Data memory, data EEPROM and program writes of the executive go in pieces of at most this.
constexpr size_t kDebugWriteChunk = 16;

// What a stream record's first byte asks for; any other value is an output byte.
enum StreamRecord : uint8_t { kAsksInput = 1, kPushes = 2, kPops = 3 };

uint8_t ByteAt(const std::string& bytes, size_t i) {
  return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
}

uint32_t StopValueOf(const std::string& payload) {
  return ByteAt(payload, 1) | (ByteAt(payload, 2) << 8) | (ByteAt(payload, 3) << 16);
}

void Idle() {
  TApplicationInfo::Instance().Idle();
}

// Sends a block in pieces of at most kDebugWriteChunk bytes.
template <typename Write>
void WriteInChunks(const memdata& block, Write write) {
  for (size_t offset = 0; offset < block.Data.size(); offset += kDebugWriteChunk) {
    memdata piece = block;
    piece.Address = block.Address + static_cast<int32_t>(offset);
    piece.Data = block.Data.substr(offset, kDebugWriteChunk);
    write(piece);
  }
}

}  // namespace

TDebugCapable::TDebugCapable(uint8_t resetMode) : TFPIC(resetMode) {}

void TDebugCapable::SetDebugInfo(const TChipRecord& record) {
  TFPIC::SetDebugInfo(record);
  BuildAliases();
}

void TDebugCapable::BuildAliases() {
  Aliases.Build(DebugInfo);
}

void TDebugCapable::CalibrateOscillator(uint16_t& /*word*/, double& /*frequency*/) {
  throw EICDException(texts::kCannotCalibrateDevice);
}

bool TDebugCapable::InProgramMemory(uint32_t address) const {
  return ChipKnown && address < ChipRecord.ProgramWords();
}

// ---- what the families differ in ----

uint32_t TDebugCapable::FreeRunAddress() const {
  if (IsFamily(kFamilyPic18))
    return (2 * ChipRecord.ProgramWords()) & 0xFFFFFF;
  return DebugInfo.ExecutiveAddress();
}

bool TDebugCapable::WordRegisters() const {
  return IsFamily(kFamily16Bit);
}

int32_t TDebugCapable::ExecutiveFileAddress() const {
  const uint32_t address = DebugInfo.ExecutiveAddress();
  return static_cast<int32_t>(IsFamily(kFamilyPic18) ? address : 2 * address);
}

size_t TDebugCapable::ExecutiveBytes() const {
  const size_t length = DebugInfo.ExecutiveLength();
  if (IsFamily(kFamilyPic18))
    return length;
  if (IsFamily(kFamily16Bit))
    return length / 4 * 3;
  return 2 * length;
}

memdata TDebugCapable::DebugVectorBlock() const {
  const uint32_t executive = DebugInfo.ExecutiveAddress();
  if (IsFamily(kFamily14Bit)) {
    // GOTO executive, in the debug vector word at 0x2004.
    const std::string jump{static_cast<char>(executive & 0xFF),
                           static_cast<char>(((executive >> 8) & 0x0F) | 0x28)};
    return memdata{.Address = 0x4008, .Data = jump};
  }
  if (IsFamily(kFamilyPic18) && GetChipName().find('J') == std::string::npos) {
    // GOTO executive, the two-word form, at the PIC18 debug vector.
    const uint32_t high = ((executive >> 9) & 0xFFF) | 0xF000;
    const std::string jump{static_cast<char>((executive / 2) & 0xFF), static_cast<char>(0xEF),
                           static_cast<char>(high & 0xFF), static_cast<char>(high >> 8)};
    return memdata{.Address = 0x200028, .Data = jump};
  }
  return memdata{};
}

TWriteUnit TDebugCapable::WriteUnitAt(uint32_t address) const {
  return TWriteUnit{.Start = address, .Bytes = 2, .Offset = 0};
}

std::string TDebugCapable::BreakOpcode() const {
  if (IsFamily(kFamilyPic18))
    return std::string(kPic18BreakOpcode, 2);
  return std::string(kPic16BreakOpcode, 2);
}

uint32_t TDebugCapable::LongestRead() {
  return LongestRamRead(GetMaxPacketSize(Link()));
}

// ---- the debug executive ----

void TDebugCapable::DownloadDebugExecutive(const TProgress& callback, bool cancelable,
                                           int32_t verifyEnd, int32_t verifyStart, int32_t writeEnd,
                                           int32_t writeStart, bool verifyCancelable) {
  if (!HasDebuggingLayer())
    throw EICDException(texts::kNoDebugSupport);
  TStoredMemList& blocks = Image.DebugBlocks;
  blocks.clear();
  const std::span<const uint8_t> code = DebugInfo.ExecutiveCode(ExecutiveBytes());
  blocks.emplace_back(ExecutiveFileAddress(), std::string(code.begin(), code.end()));
  const memdata vector = DebugVectorBlock();
  if (!vector.Data.empty())
    blocks.emplace_back(vector.Address, vector.Data);

  ImageName = texts::kDebuggerImageName;
  ReblockList(blocks, BlockSize(), true);
  for (StoredMem& block : blocks)
    block.Address = FileToChipAddress(block.Address);
  if (!Image.ConfigNormalised) {
    Image.Configuration.Address = FileToChipAddress(Image.Configuration.Address);
    Image.ConfigNormalised = true;
  }

  const int64_t total = static_cast<int64_t>(TotalBytes(blocks));
  int64_t done = 0;
  for (const StoredMem& block : blocks) {
    const int32_t position = ProgressPosition(writeStart, writeEnd, done, total);
    if (callback && !callback(position, cancelable, texts::kDownloadingDebugger) && cancelable) {
      EndSession();
      throw EICDMemoryWriteFailed(texts::kCanceled);
    }
    WriteProgramBlock(block.ToMemdata());
    done += static_cast<int64_t>(block.Data.size());
  }
  VerifyDebugExecutive(callback, verifyCancelable, false, verifyEnd, verifyStart);
}

void TDebugCapable::VerifyDebugExecutive(const TProgress& callback, bool cancelable,
                                         bool prepareReads, int32_t end, int32_t start) {
  const TStoredMemList& blocks = Image.DebugBlocks;
  if (prepareReads && !blocks.empty())
    BeginProgramRead(blocks.front().Address);
  const int64_t total = static_cast<int64_t>(TotalBytes(blocks));
  int64_t done = 0;
  const std::string text = texts::kVerifyDataText + ImageName;
  for (const StoredMem& stored : blocks) {
    const int32_t position = ProgressPosition(start, end, done, total);
    if (callback && !callback(position, cancelable, text) && cancelable)
      return;
    const memdata block = stored.ToMemdata();
    memdata read;
    // Read twice before a difference counts, as the image verify does.
    if (!VerifyProgramBlock(block, read) && !VerifyProgramBlock(block, read)) {
      if (read.Data.size() != block.Data.size())
        throw EICDMemoryVerifyFailed(texts::kShortReadText);
      CompareBlock(block, read, 1);
    }
    done += static_cast<int64_t>(block.Data.size());
  }
}

// ---- data memory, EEPROM and program memory while halted ----

void TDebugCapable::CheckDataRange(uint32_t address, uint32_t count) const {
  uint32_t first = 0, last = 0;
  if (count == 0 || !Aliases.Span(first, last))
    return;
  const uint64_t end = uint64_t{address} + count - 1;
  if (address >= first && end <= last)
    return;
  const auto hex = [](uint64_t value) { return "0x" + UpperHex(static_cast<uint32_t>(value), 4); };
  const std::string chip = hex(first) + "-" + hex(last);
  if (count == 1)
    throw EICDException(texts::kDataAddressOutside + hex(address) + texts::kLiesOutsideDataMemory +
                        chip);
  throw EICDException(texts::kDataAddressesOutside + hex(address) + "-" + hex(end) +
                      texts::kLieOutsideDataMemory + chip);
}

void TDebugCapable::ReadDataMemory(uint32_t address, uint32_t count, std::string& bytes) {
  // Outside the map nothing would be read and the request would answer zeros as if it held them.
  CheckDataRange(address, count);
  bytes.assign(count, '\0');
  TOptimizeAliases planner;
  for (uint32_t i = 0; i < count; ++i)
    if (const std::optional<uint32_t> physical = Aliases.PhysicalOf(address + i))
      planner.Note(*physical);
  // Word registers are read whole: a piece that starts at an odd address starts a byte early
  // (and DebugReadRAM16 rounds the count up to whole words).
  const uint32_t longest = LongestRead();
  const uint32_t pieceLimit = WordRegisters() && longest > 1 ? longest - 1 : longest;
  for (const TMemoryGroup& group : planner.Groups(pieceLimit)) {
    const uint32_t first = WordRegisters() ? group.Start & ~1u : group.Start;
    const uint32_t span = group.Length + (group.Start - first);
    const uint16_t start = static_cast<uint16_t>(first);
    const uint8_t length = static_cast<uint8_t>(std::min<uint32_t>(span, 0xFF));
    const memdata read = WordRegisters() ? DebugReadRAM16(Link(), start, length)
                                         : DebugReadRAM8(Link(), start, length);
    for (size_t j = 0; j < read.Data.size(); ++j) {
      const uint32_t physical = first + static_cast<uint32_t>(j);
      for (const TAliasEntry& alias : Aliases.Aliases) {
        if (physical < alias.Other || physical - alias.Other >= alias.Length)
          continue;
        const uint32_t logical = alias.Start + (physical - alias.Other);
        if (logical >= address && logical - address < count)
          bytes[logical - address] = read.Data[j];
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (Aliases.IsZero(address + i))
      bytes[i] = '\0';
    if (Aliases.IsSaved(address + i))
      bytes[i] = static_cast<char>(LastStop & 0xFF);
  }
}

void TDebugCapable::WriteDataMemory(const memdata& block) {
  CheckDataRange(static_cast<uint32_t>(block.Address), static_cast<uint32_t>(block.Data.size()));
  WriteInChunks(block, [this](const memdata& piece) { DebugWriteRAM(Link(), piece); });
}

void TDebugCapable::ReadEepromWhileDebugging(uint32_t address, uint32_t count, memdata& block) {
  block = memdata{.Address = static_cast<int32_t>(address)};
  for (uint32_t offset = 0; offset < count; offset += kDebugWriteChunk) {
    const auto length = static_cast<uint8_t>(std::min<uint32_t>(kDebugWriteChunk, count - offset));
    const memdata part =
        DebugReadDataEEPROM(Link(), static_cast<uint16_t>(address + offset), length);
    block.Data += part.Data;
    if (part.Data.size() != length)
      break;
  }
}

void TDebugCapable::WriteEepromWhileDebugging(const memdata& block) {
  WriteInChunks(block, [this](const memdata& piece) { DebugWriteDataEEPROM(Link(), piece); });
}

void TDebugCapable::WriteProgramWhileDebugging(const memdata& block) {
  DebugWriteROM(Link(), block);
}

void TDebugCapable::WriteStackBlock(const memdata& block) {
  DebugWriteStack(Link(), block);
}

void TDebugCapable::ReadStackBlock(int32_t address, int32_t length, memdata& block) {
  block = DebugReadStack(Link(), static_cast<uint16_t>(address),
                         static_cast<uint8_t>(std::clamp(length, 0, 0xFF)));
}

void TDebugCapable::ReadDebugStatus(memdata& block) {
  const uint16_t address = DebugInfo.DebugStatusRegister();
  block = WordRegisters() ? DebugReadRAM16(Link(), address, 2) : DebugReadRAM8(Link(), address, 1);
}

// ---- running and stepping ----

void TDebugCapable::NoteStop(uint32_t stop) {
  LastStop = stop;
  Running = false;
}

TBreakPoint* TDebugCapable::PlantedBreakAtStop() {
  if (BreakMode != kSoftwareBreak)
    return nullptr;
  TBreakPoint* point = Breakpoints.Find(LastStop);
  return point != nullptr && point->Kind == kSoftwareBreak && !point->SavedBytes.empty() ? point
                                                                                         : nullptr;
}

// The break instruction in program memory would stop the step where it stands, so the
// instruction it replaced goes back for the step and the breakpoint is planted again after it.
uint32_t TDebugCapable::FetchLastStop() {
  TBreakPoint* planted = PlantedBreakAtStop();
  if (planted != nullptr && !LiftSoftBreak(*planted))
    throw EICDMemoryWriteFailed(texts::kRemovedBreakpointAt + std::to_string(planted->Address));
  const uint32_t stop = SingleStep(Link());
  if (planted != nullptr && !PlantSoftBreak(*planted))
    throw EICDMemoryWriteFailed(texts::kAddedBreakpointAt + std::to_string(planted->Address));
  LastStop = stop;
  StoppedOnSoftBreak = false;
  return stop;
}

bool TDebugCapable::Run(uint32_t& stop, bool waitFirst) {
  const bool hardwareBreak = !Breakpoints.Empty() && BreakMode != kSoftwareBreak;
  const uint32_t target = hardwareBreak ? Breakpoints[0].Address : FreeRunAddress();
  Running = true;
  try {
    if (StoppedOnSoftBreak && BreakMode == kSoftwareBreak)
      FetchLastStop();
    ContinueTarget(Link(), target, waitFirst);
    if (!waitFirst) {
      // Without the stream the executive confirms the continue and then stays silent: a stop is
      // only seen by asking for the status.
      VYXPacket reply;
      try {
        ExpectResponse(*Link().Port, kStopPacketCode, kStopPacketWaitMs, reply);
      } catch (const EICDVYXBadCommand&) {
        throw EICDDebugNotHalted(texts::kRunRefusedNotHalted);
      }
      return PollUntilStopped(stop, waitFirst);
    }
    if (WaitForStopPacket(stop))
      return true;
    return PollUntilStopped(stop, waitFirst);
  } catch (...) {
    Running = false;
    throw;
  }
}

bool TDebugCapable::WaitForStopPacket(uint32_t& stop) {
  do {
    Idle();
    VYXPacket packet;
    if (!PollLink(packet))
      continue;
    uint8_t code = 0;
    std::string payload;
    SplitPacket(packet, code, payload);
    // The executive refuses to continue a target it does not hold halted; no stop would follow.
    if (code == kWrongModeCode)
      throw EICDDebugNotHalted(texts::kRunRefusedNotHalted);
    if (code != kStopPacketCode)
      continue;
    const uint32_t value = StopValueOf(payload);
    if (value == kTargetStillRunning)
      return false;
    stop = value;
    NoteStop(value);
    StoppedOnSoftBreak = BreakMode == kSoftwareBreak;
    return true;
  } while (Running);
  return false;
}

bool TDebugCapable::PollUntilStopped(uint32_t& stop, bool waitFirst) {
  while (Running) {
    VYXPacket packet;
    PollLink(packet);
    const uint32_t value = CheckDebugger(Link());
    if (value != kTargetStillRunning) {
      stop = value;
      NoteStop(value);
      return true;
    }
    WaitMs(kStatusPauseMs);
  }
  // The host asked to stop: take the link back from the program and halt it.
  IDevicePort& port = *Link().Port;
  port.PurgeInput();
  const std::string breakByte(1, static_cast<char>(kBreakByte));
  TDebugLog::Instance().LogFromPC(breakByte);
  port.WriteString(breakByte);
  WaitMs(kBreakSettleMs);
  if (waitFirst) {
    VYXPacket answer;
    ReceivePacket(port, answer, kStopPacketWaitMs);
  }
  stop = HaltTarget(Link());
  NoteStop(stop);
  return false;
}

void TDebugCapable::StopWaiting() {
  Running = false;
}

// ---- the program's stream ----

bool TDebugCapable::PollLink(VYXPacket& packet) {
  uint8_t first = 0;
  if (!Link().Port || !PollPacket(*Link().Port, packet, first, kPollSliceMs))
    return false;
  if (first != kUserStream)
    return true;
  return ServeStreamRecord(packet);
}

bool TDebugCapable::ServeStreamRecord(const VYXPacket& packet) {
  switch (const uint8_t kind = ByteAt(packet.data, 0)) {
    case kPushes:
      ByteStack.Push(ByteAt(packet.data, 2));
      return false;
    case kPops:
      // A program that pops more than it pushed leaves nothing to take.
      if (ByteStack.Count() > 0)
        ByteStack.Pop();
      return false;
    case kAsksInput:
      return AnswerInputRequest();
    default:
      UserStream.Output(kind);
      return false;
  }
}

bool TDebugCapable::AnswerInputRequest() {
  while (Running) {
    try {
      while (Running && UserStream.Input.Count() == 0)
        WaitMs(kInputLookMs);
      const uint8_t byte = UserStream.Input.Pop();
      SendUserStreamByte(*Link().Port, byte);
      return false;
    } catch (const std::exception&) {
      // The host's idle work failed, or the wait ended with nothing to send.
      WaitMs(kInputRetryPauseMs);
    }
  }
  return true;
}

void TDebugCapable::ReadByteStack(int32_t& count, std::string& bytes) const {
  count = static_cast<int32_t>(ByteStack.Count());
  bytes = ByteStack.Copy();
}

// ---- the clock ----

namespace {

// The ICD's own clock in MHz, by its hardware revision.
double ReferenceByRevision(uint8_t revision) {
  if (revision <= 31)
    return 3.68;
  if (revision <= 95)
    return 20.0;
  if (revision <= 127 || (revision >= 160 && revision <= 191))
    return 40.0;
  return 3.68;
}

}  // namespace

double TDebugCapable::MeasureClock() {
  TIcdLink& link = Link();
  const uint16_t count = DebugReadTargetSpeed(link);
  double reference = 40.0;
  if (!link.IcdBootloaderSeen && !link.HawkBootloaderSeen) {
    const memdata revision = ReadICDDataEEPROM(link, 0, 1);
    if (revision.Data.empty())
      throw EICDException(texts::kInternalErrorCapital);
    // Behind a slot loader the slave that runs the executive counts with the loader's clock.
    const TLoaderBase* loader = SlotLoaderInUse(link);
    reference = loader != nullptr ? loader->ClockFactor()
                                  : ReferenceByRevision(static_cast<uint8_t>(revision.Data[0]));
  }
  if (count == 0)
    throw EICDException(texts::kInvalidClockValue);
  return 32.0 / count * reference;
}

// ---- breakpoints ----

bool TDebugCapable::RewriteInstruction(uint32_t address, const std::string& bytes,
                                       std::string& saved, const char* logVerb) {
  const TWriteUnit unit = WriteUnitAt(address);
  const memdata before = DebugReadROM(Link(), unit.Start, static_cast<uint8_t>(unit.Bytes));
  if (before.Data.size() != unit.Bytes)
    return false;
  saved = before.Data.substr(unit.Offset, bytes.size());
  std::string wanted = before.Data;
  wanted.replace(unit.Offset, bytes.size(), bytes);
  for (int attempt = 1; attempt <= kBreakpointAttempts; ++attempt) {
    DebugWriteROM(Link(), memdata{.Address = static_cast<int32_t>(unit.Start), .Data = wanted});
    const memdata after = DebugReadROM(Link(), unit.Start, static_cast<uint8_t>(unit.Bytes));
    if (after.Data == wanted) {
      TDebugLog::Instance().LogLine(logVerb + std::to_string(address) + texts::kBreakpointOn +
                                    std::to_string(attempt) + texts::kBreakpointAttempt);
      return true;
    }
  }
  return false;
}

int32_t TDebugCapable::SingleBreakpointCapacity() const {
  if (BreakMode == kSoftwareBreak)
    return -1;
  return BreakMode == kHardwareBreak ? 1 : 0;
}

bool TDebugCapable::AddProgramBreakpoint(uint32_t address) {
  // Nothing is armed or planted where no instruction of the program can be.
  if (!InProgramMemory(address) || !Breakpoints.Add(address))
    return false;
  if (BreakMode != kSoftwareBreak)
    return true;
  if (PlantSoftBreak(*Breakpoints.Find(address)))
    return true;
  Breakpoints.Remove(address);
  return false;
}

bool TDebugCapable::RemoveProgramBreakpoint(uint32_t address) {
  const TBreakPoint* point = Breakpoints.Find(address);
  if (point == nullptr)
    return false;
  if (point->Kind == kSoftwareBreak && !LiftSoftBreak(*point))
    return false;
  return Breakpoints.Remove(address);
}

void TDebugCapable::ResetIntoExecutive() {
  ResetTarget();
  LastStop = 1;
}

bool TDebugCapable::PlantSoftBreak(TBreakPoint& point) {
  std::string saved;
  if (!RewriteInstruction(point.Address, BreakOpcode(), saved, texts::kAddedBreakpointAt))
    return false;
  // Planting over a planted break keeps the instruction saved the first time.
  if (point.SavedBytes.empty() || saved != BreakOpcode())
    point.SavedBytes = saved;
  point.Kind = kSoftwareBreak;
  return true;
}

bool TDebugCapable::LiftSoftBreak(const TBreakPoint& point) {
  if (point.SavedBytes.empty())
    return true;
  std::string replaced;
  return RewriteInstruction(point.Address, point.SavedBytes, replaced, texts::kRemovedBreakpointAt);
}

void TDebugCapable::TakeBreakMode(uint8_t mode) {
  if (Breakpoints.Empty()) {
    BreakMode = mode;
    Breakpoints.Mode = mode;
    return;
  }
  SetBreakMode(mode);
}

void TDebugCapable::SetBreakMode(uint8_t mode) {
  if (mode == BreakMode)
    return;
  BreakMode = mode;
  Breakpoints.Mode = mode;
  for (TBreakPoint& point : Breakpoints) {
    if (mode == kSoftwareBreak) {
      PlantSoftBreak(point);
      continue;
    }
    if (point.Kind == kSoftwareBreak)
      LiftSoftBreak(point);
    point.Kind = kHardwareBreak;
    point.SavedBytes.clear();
  }
  ResetTarget();
}

}  // namespace tethra
