/*
 * Executes PIC18 instructions one at a time over a flat 4096-byte register file, with the program
 * counter, return stack, shadow registers and TMR0 count kept in members beside it. Step fetches a
 * word through the caller's fetch function, moves pc_ past it and hands it to Execute, which
 * decodes the top bits and dispatches to one handler per instruction family. Handlers reach file
 * registers through Direct, then Indirect, then Read or Write, which note each operand for data
 * breakpoints and send side-effect registers (INDF, TMR0L, PCL) through ReadRegister and
 * WriteRegister. Poke keeps tmr0_, the stack and stackPointer_ in step with their register bytes.
 * After each instruction Step mirrors pc_ into PCL and lets CountCycles advance TMR0 by the cycles
 * returned.
 */
#include "sim/core/pic18core.h"

#include <algorithm>

#include "sim/core/pic18executive.h"

namespace tethra::sim {

using namespace pic18reg;

namespace {

// The whole 12-bit data space; Direct and Indirect both limit addresses to 12 bits, so every
// address they yield falls inside it.
constexpr size_t kFileBytes = 0x1000;
// The instruction a software breakpoint plants (the bytes 0xE0, 0x00).
constexpr uint16_t kBreakInstruction = 0x00E0;
// Add rewrites all five of these STATUS bits at once.
constexpr uint8_t kArithmetic = kC | kDc | kZ | kOv | kN;
// Logic results change only Z and N, leaving C, DC and OV as they were.
constexpr uint8_t kLogic = kZ | kN;
// STKPTR bits 7 and 6; ShowStack keeps them when it rewrites the pointer field below them.
constexpr uint8_t kStackFull = 0x80;
constexpr uint8_t kStackUnderflow = 0x40;
// T0CON.
constexpr uint8_t kTmr0On = 0x80;
constexpr uint8_t kTmr0EightBit = 0x40;
constexpr uint8_t kTmr0ExternalClock = 0x20;
constexpr uint8_t kTmr0NoPrescaler = 0x08;
constexpr uint8_t kGie = 0x80;

// Byte-oriented file operations with d and a: bits 15-10 of the word.
enum TFileOp : uint8_t {
  kDecf = 0x01,
  kIorwf = 0x04,
  kAndwf = 0x05,
  kXorwf = 0x06,
  kComf = 0x07,
  kAddwfc = 0x08,
  kAddwf = 0x09,
  kIncf = 0x0A,
  kDecfsz = 0x0B,
  kRrcf = 0x0C,
  kRlcf = 0x0D,
  kSwapf = 0x0E,
  kIncfsz = 0x0F,
  kRrncf = 0x10,
  kRlncf = 0x11,
  kInfsnz = 0x12,
  kDcfsnz = 0x13,
  kMovf = 0x14,
  kSubfwb = 0x15,
  kSubwfb = 0x16,
  kSubwf = 0x17,
};

// File operations with a only: bits 15-9 of the word.
enum TCompareOp : uint8_t {
  kCpfslt = 0x30,
  kCpfseq = 0x31,
  kCpfsgt = 0x32,
  kTstfsz = 0x33,
  kSetf = 0x34,
  kClrf = 0x35,
  kNegf = 0x36,
  kMovwf = 0x37,
};

enum TBitOp : uint8_t { kBtg = 0x7, kBsf = 0x8, kBcf = 0x9, kBtfss = 0xA, kBtfsc = 0xB };

// Literal operations: bits 15-8 of the word.
enum TLiteralOp : uint8_t {
  kSublw = 0x08,
  kIorlw = 0x09,
  kXorlw = 0x0A,
  kAndlw = 0x0B,
  kRetlw = 0x0C,
  kMullw = 0x0D,
  kMovlw = 0x0E,
  kAddlw = 0x0F,
};

// The three indirect groups: INDFn and the four registers below it.
constexpr uint16_t kIndirectGroups[] = {kIndf0, kIndf1, kIndf2};
// Values are INDFn minus the register address: for group 0 at 0xFEF, 0xFEE is POSTINC0 and 0xFEB
// is PLUSW0, while FSR0L sits six below at 0xFE9.
enum TIndirect : uint16_t { kIndf = 0, kPostinc = 1, kPostdec = 2, kPreinc = 3, kPlusw = 4 };

// True for the first word of MOVFF (top nibble 0xC) or of CALL, LFSR and GOTO (high bytes
// 0xEC-0xEF); Skip uses it to hop over the second word as well.
bool IsTwoWord(uint16_t word) {
  const uint8_t high = uint8_t(word >> 8);
  return (word >> 12) == 0xC || high == 0xEC || high == 0xED || high == 0xEE || high == 0xEF;
}

}  // namespace

TPic18Core::TPic18Core(const TPic18CoreShape& shape, TPic18Fetch fetch)
    : shape_(shape), fetch_(std::move(fetch)), file_(kFileBytes, 0) {}

void TPic18Core::PowerOn() {
  std::fill(file_.begin(), file_.end(), 0);
  // T0CON at 0xFF means timer on, 8-bit and external clock, so CountCycles counts nothing until
  // software changes the clock source.
  file_[kT0con] = 0xFF;
  stack_.fill(0);
  // Zero means an empty stack; level 0 of stack_ is never pushed to.
  stackPointer_ = 0;
  shadowW_ = shadowStatus_ = shadowBsr_ = 0;
  tmr0_ = 0;
  prescaler_ = 0;
  tmr0Hold_ = 0;
  cycles_ = 0;
  pc_ = 0;
}

// Addresses at or past programBytes give 0xFFFF without calling fetch_.
uint16_t TPic18Core::Fetch(uint32_t address) const {
  if (address >= shape_.programBytes)
    return 0xFFFF;
  return fetch_(address);
}

bool TPic18Core::AtBreakInstruction() const {
  return Fetch(pc_) == kBreakInstruction;
}

// Clearing accessCount_ first makes LastAccesses report only this instruction's operands.
int TPic18Core::Step() {
  accessCount_ = 0;
  const uint16_t word = Fetch(pc_);
  // pc_ moves before Execute, so relative branches, pushed return addresses and skips all count
  // from the next instruction.
  pc_ = (pc_ + 2) & kPcMask;
  const int cycles = Execute(word);
  file_[kPcl] = uint8_t(pc_);
  // With TMR0 counted after execution, a one-cycle write to TMR0L sets a hold of 2, this call
  // spends one of them and the next instruction's first cycle spends the other.
  CountCycles(cycles);
  cycles_ += uint64_t(cycles);
  return cycles;
}

// ---- the register file ----

uint8_t TPic18Core::Peek(uint16_t address) const {
  // Unlike Read, this has no side effects and is not noted; at() throws beyond the 4096 bytes.
  return file_.at(address);
}

// After the raw byte, state held outside file_ is updated: tmr0_'s low byte, the top stack level
// behind TOSU:TOSH:TOSL, and the stack pointer.
void TPic18Core::Poke(uint16_t address, uint8_t value) {
  file_.at(address) = value;
  if (address == kTmr0l)
    tmr0_ = uint16_t((tmr0_ & 0xFF00) | value);
  // A write to TOSH (0xFFE) gives shift 8 and replaces bits 15-8 of the current top level.
  if (address >= kTosl && address <= kTosu) {
    const unsigned shift = 8 * unsigned(address - kTosl);
    uint32_t& top = stack_[stackPointer_];
    top = (top & ~(0xFFu << shift)) | (uint32_t(value) << shift);
  }
  // Only the low five bits set the pointer; the full and underflow bits stay in the stored byte
  // only.
  if (address == kStkptr)
    stackPointer_ = std::min<size_t>(value & 0x1F, kStackLevels);
}

// Banked: BSR's low nibble gives bits 11-8, so BSR 2 with f 0x34 gives 0x234. Access bank: f below
// accessSplit is used as is, otherwise the SFR at 0xF00 | f, so f 0xE8 gives WREG.
uint16_t TPic18Core::Direct(uint8_t f, bool banked) const {
  if (banked)
    return uint16_t((file_[kBsr] & 0x0F) << 8 | f);
  return f < shape_.accessSplit ? f : uint16_t(0xF00 | f);
}

uint16_t TPic18Core::Indirect(uint16_t address) {
  for (const uint16_t indf : kIndirectGroups) {
    // Skips groups whose five registers do not include this address.
    if (address > indf || indf - address > kPlusw)
      continue;
    // The FSR is 12 bits: FSRnL plus the low nibble of FSRnH, just above it.
    const uint16_t fsrLow = uint16_t(indf - 6);
    const uint16_t fsr = uint16_t((file_[fsrLow + 1] & 0x0F) << 8 | file_[fsrLow]);
    uint16_t target = fsr;
    uint16_t next = fsr;
    // target is the address used and next the FSR left behind: POSTINC and POSTDEC use the old
    // value then move it, PREINC moves it first, PLUSW adds WREG without moving it.
    switch (TIndirect(indf - address)) {
      case kIndf:
        break;
      case kPostinc:
        next = uint16_t(fsr + 1);
        break;
      case kPostdec:
        next = uint16_t(fsr - 1);
        break;
      case kPreinc:
        target = next = uint16_t(fsr + 1);
        break;
      case kPlusw:
        // WREG is a signed offset, so FSR 0x100 with WREG 0xFF gives 0x0FF.
        target = uint16_t(fsr + int8_t(file_[kWreg]));
        break;
    }
    // Wraps within 12 bits, so POSTDEC from 0x000 leaves the FSR at 0xFFF.
    next &= 0xFFF;
    file_[fsrLow] = uint8_t(next);
    file_[fsrLow + 1] = uint8_t(next >> 8);
    return target & 0xFFF;
  }
  return address;
}

// ReadRegister's side effects happen before the access is noted with the value actually returned.
uint8_t TPic18Core::Read(uint16_t address) {
  const uint8_t value = ReadRegister(address);
  NoteAccess(address, value, TDataAccessKind::kRead);
  return value;
}

// Noted with the value written, even for registers that discard it.
void TPic18Core::Write(uint16_t address, uint8_t value) {
  NoteAccess(address, value, TDataAccessKind::kWrite);
  WriteRegister(address, value);
}

// Keeps at most four accesses per instruction; further ones are dropped.
void TPic18Core::NoteAccess(uint16_t address, uint8_t value, TDataAccessKind kind) {
  if (accessCount_ < accesses_.size())
    accesses_[accessCount_++] = TDataAccess{.address = address, .value = value, .kind = kind};
}

uint8_t TPic18Core::ReadRegister(uint16_t address) {
  switch (address) {
    // An FSR pointing at an INDF register arrives here as that address: it reads as 0 and ignores
    // writes.
    case kIndf0:
    case kIndf1:
    case kIndf2:
      return 0;  // an indirect register reached indirectly
    case kTmr0l:
      // Reading the low byte latches the high byte of a 16-bit timer into TMR0H.
      if ((file_[kT0con] & kTmr0EightBit) == 0)
        file_[kTmr0h] = uint8_t(tmr0_ >> 8);
      return uint8_t(tmr0_);
    // PCLATH and PCLATU load from pc_, which already points past the reading instruction.
    case kPcl:
      file_[kPclath] = uint8_t(pc_ >> 8);
      file_[kPclatu] = uint8_t(pc_ >> 16);
      return uint8_t(pc_);
    default:
      return file_[address];
  }
}

void TPic18Core::WriteRegister(uint16_t address, uint8_t value) {
  switch (address) {
    case kIndf0:
    case kIndf1:
    case kIndf2:
      return;
    case kTmr0l:
      // The high byte comes from its buffer (16-bit mode); the prescaler starts again and the
      // timer holds for two cycles.
      tmr0_ = (file_[kT0con] & kTmr0EightBit) == 0 ? uint16_t(file_[kTmr0h] << 8 | value)
                                                   : uint16_t((tmr0_ & 0xFF00) | value);
      file_[kTmr0l] = value;
      prescaler_ = 0;
      tmr0Hold_ = 2;
      return;
    case kT0con:
      // A new timer setting starts the prescaler again (gpsim agrees).
      file_[kT0con] = value;
      prescaler_ = 0;
      return;
    // A computed jump to PCLATU:PCLATH:value; JumpTo's mask drops bit 0 of the written byte, and
    // Store charges the second cycle.
    case kPcl:
      file_[kPcl] = value;
      JumpTo(uint32_t(file_[kPclatu]) << 16 | uint32_t(file_[kPclath]) << 8 | value);
      return;
    default:
      // Going through Poke lets writes to TOS and STKPTR reach the stack.
      Poke(address, value);
  }
}

// ---- flags ----

void TPic18Core::SetFlags(uint8_t affected, uint8_t values) {
  // Replaces only the bits in affected; with kZ | kN, C, DC and OV keep their values.
  file_[kStatus] = uint8_t((file_[kStatus] & ~affected) | (values & affected));
}

// Only sets bits; callers start flags at 0 and let SetFlags' mask clear the rest.
void TPic18Core::SetNz(uint8_t value, uint8_t& flags) const {
  if (value == 0)
    flags |= kZ;
  if (value & 0x80)
    flags |= kN;
}

// Subtraction also comes here as the minuend plus ~subtrahend with carry as not-borrow: SUBWF with
// f 5 and W 3 adds 5 + 0xFC + 1 = 0x102, giving 2 with C set for no borrow.
uint8_t TPic18Core::Add(uint8_t a, uint8_t b, bool carry) {
  const unsigned sum = unsigned(a) + b + (carry ? 1 : 0);
  const uint8_t result = uint8_t(sum);
  uint8_t flags = 0;
  if (sum > 0xFF)
    flags |= kC;
  if ((a & 0x0F) + (b & 0x0F) + (carry ? 1 : 0) > 0x0F)
    flags |= kDc;
  // OV when both operands differ in sign from the result, so 0x7F + 0x01 = 0x80 sets OV and N.
  if (((a ^ result) & (b ^ result) & 0x80) != 0)
    flags |= kOv;
  SetNz(result, flags);
  SetFlags(kArithmetic, flags);
  return result;
}

int TPic18Core::Store(uint16_t address, bool toFile, uint8_t value, uint8_t affected) {
  if (!toFile) {
    // A WREG destination is set directly and not noted as an access.
    file_[kWreg] = value;
    return 1;
  }
  // Taken after the operation set its flags, so when the result goes to STATUS those flags
  // override the written byte's bits.
  const uint8_t flags = file_[kStatus];
  Write(address, value);
  if (address == kStatus)
    SetFlags(affected, flags);
  // A result written to PCL jumps and costs a second cycle.
  return address == kPcl ? 2 : 1;
}

// pc_ already points at the next instruction; its word decides a 2- or 4-byte hop, so skipping a
// GOTO costs 3 cycles.
int TPic18Core::Skip() {
  const bool twoWord = IsTwoWord(Fetch(pc_));
  pc_ = (pc_ + (twoWord ? 4 : 2)) & kPcMask;
  return twoWord ? 3 : 2;
}

// ---- the stack ----

void TPic18Core::Push(uint32_t address) {
  // A full stack sets the full bit and drops the address, leaving the pointer and TOS unchanged.
  if (stackPointer_ >= kStackLevels) {
    file_[kStkptr] |= kStackFull;
    return;
  }
  // Pre-increment: the first push lands in level 1.
  stack_[++stackPointer_] = address & kPcMask;
  ShowStack();
}

uint32_t TPic18Core::Pop() {
  // An empty stack sets the underflow bit and gives 0, so RETURN then jumps to address 0.
  if (stackPointer_ == 0) {
    file_[kStkptr] |= kStackUnderflow;
    return 0;
  }
  const uint32_t address = stack_[stackPointer_--];
  ShowStack();
  return address;
}

// Copies the top level into TOSU:TOSH:TOSL and the pointer into STKPTR's low bits; on an empty
// stack TOS shows level 0.
void TPic18Core::ShowStack() {
  const uint32_t top = stack_[stackPointer_];
  file_[kTosl] = uint8_t(top);
  file_[kTosh] = uint8_t(top >> 8);
  file_[kTosu] = uint8_t(top >> 16);
  file_[kStkptr] = uint8_t((file_[kStkptr] & (kStackFull | kStackUnderflow)) | stackPointer_);
}

// Levels 1-31 appear as 93 bytes, three per level, low byte first: index 4 is bits 15-8 of level
// 2.
uint8_t TPic18Core::StackByte(size_t index) const {
  return uint8_t(stack_.at(1 + index / 3) >> (8 * (index % 3)));
}

// ShowStack refreshes TOS in case the edited level is the top one.
void TPic18Core::SetStackByte(size_t index, uint8_t value) {
  const unsigned shift = 8 * unsigned(index % 3);
  uint32_t& level = stack_.at(1 + index / 3);
  level = (level & ~(0xFFu << shift)) | (uint32_t(value) << shift);
  ShowStack();
}

// ---- TMR0 ----

void TPic18Core::CountCycles(int cycles) {
  const uint8_t control = file_[kT0con];
  // Off or externally clocked: no cycles count.
  if ((control & kTmr0On) == 0 || (control & kTmr0ExternalClock) != 0)
    return;
  for (int i = 0; i < cycles; ++i) {
    // A held timer swallows cycles without advancing the prescaler.
    if (tmr0Hold_ > 0) {
      --tmr0Hold_;
      continue;
    }
    if ((control & kTmr0NoPrescaler) == 0) {
      // T0CON bits 2-0 give 1:2 to 1:256; 0b011 means 2 << 3 = 16 cycles per tick.
      const uint32_t ratio = 2u << (control & 0x07);
      if (++prescaler_ < ratio)
        continue;
      prescaler_ = 0;
    }
    const bool eightBit = (control & kTmr0EightBit) != 0;
    const uint16_t before = tmr0_;
    // In 8-bit mode only the low byte counts and wraps; the high byte stays.
    tmr0_ = eightBit ? uint16_t((tmr0_ & 0xFF00) | uint8_t(tmr0_ + 1)) : uint16_t(tmr0_ + 1);
    // TMR0IF is set on overflow from 0xFF or 0xFFFF and is not cleared here.
    if ((eightBit && uint8_t(before) == 0xFF) || (!eightBit && before == 0xFFFF))
      file_[kIntcon] |= kTmr0if;
  }
  // TMR0H changes only when TMR0L is read in 16-bit mode.
  file_[kTmr0l] = uint8_t(tmr0_);
}

// ---- the instruction set ----

int TPic18Core::Execute(uint16_t word) {
  const uint8_t top = uint8_t(word >> 12);
  const auto f = uint8_t(word & 0xFF);
  const bool banked = (word & 0x0100) != 0;
  switch (top) {
    case 0x0:
      // 0x0000-0x00FF and MOVLB (0x010k) go to Control.
      if ((word & 0xFF00) == 0x0000 || (word & 0xFFF0) == 0x0100)
        return Control(word);
      if ((word & 0xFE00) == 0x0200)  // MULWF: 0000 001a
        return FileOperation(0xFF, Indirect(Direct(f, banked)), false);
      if ((word & 0xFC00) == 0x0400)
        return FileOperation(kDecf, Indirect(Direct(f, banked)), (word & 0x0200) != 0);
      // 0x0800-0x0FFF are the literal operations, keyed by the high byte.
      if ((word & 0xFF00) >= 0x0800)
        return Literal(uint8_t(word >> 8), f);
      return 1;  // unused codes of 0000 0001
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
      // word >> 10 is the TFileOp code; d is bit 9 and a is bit 8.
      return FileOperation(uint8_t(word >> 10), Indirect(Direct(f, banked)), (word & 0x0200) != 0);
    case 0x6:
      return CompareOrClear(uint8_t(word >> 9), Indirect(Direct(f, banked)));
    case 0x7:
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
      // Bits 11-9 choose the bit: 0x8A25 is BSF on 0x25, bit 5, access bank.
      return BitOperation(top, Indirect(Direct(f, banked)), uint8_t((word >> 9) & 7));
    case 0xC:
      return TwoWord(word);
    case 0xE:
      if ((word & 0x0800) == 0)
        return Branch(word);
      return (word >> 8) >= 0xEC ? TwoWord(word) : 1;  // 0xE8-0xEB: the extended set's
    case 0xD: {
      // BRA and RCALL: an 11-bit signed word offset.
      int32_t offset = word & 0x07FF;
      if (offset & 0x0400)
        offset -= 0x0800;
      // RCALL (bit 11 set) pushes the next instruction's address first.
      if (word & 0x0800)
        Push(pc_);
      // Offsets count words from pc_, so 0xD7FF (offset -1) jumps to itself.
      JumpTo(uint32_t(int32_t(pc_) + 2 * offset));
      return 2;
    }
    default:
      return 1;  // the second word of a two-word instruction executes as NOP
  }
}

int TPic18Core::Control(uint16_t word) {
  switch (word) {
    case 0x0005:  // PUSH
      Push(pc_);
      return 1;
    case 0x0006:  // POP
      Pop();
      return 1;
    // With W 0x9A and C, DC clear: low nibble 0xA adds 6 to give 0xA0, high nibble 0xA adds 0x60
    // to give 0x100, so W becomes 0x00 and C is set; no other flag changes.
    case 0x0007: {  // DAW
      unsigned w = file_[kWreg];
      bool carry = Flag(kC);
      if ((w & 0x0F) > 9 || Flag(kDc))
        w += 0x06;
      if (w > 0xFF)
        carry = true;
      if (((w >> 4) & 0x0F) > 9 || carry)
        w += 0x60;
      if (w > 0xFF)
        carry = true;
      file_[kWreg] = uint8_t(w);
      SetFlags(kC, carry ? kC : 0);
      return 1;
    }
    case 0x0010:
    case 0x0011:
    case 0x0012:
    case 0x0013:  // RETFIE, RETURN (bit 0: from the shadow registers)
      // The shadows hold what the last CALL with bit 8 set saved.
      if (word & 1) {
        file_[kWreg] = shadowW_;
        file_[kStatus] = shadowStatus_;
        file_[kBsr] = shadowBsr_;
      }
      // 0x0010 and 0x0011 are RETFIE, which also sets GIE.
      if (word < 0x0012)
        file_[kIntcon] |= kGie;
      JumpTo(Pop());
      return 2;
    case 0x00FF:  // RESET
      // Also clears the register file, stack and cycle count.
      PowerOn();
      return 1;
    default:
      break;
  }
  if ((word & 0xFFF0) == 0x0100) {  // MOVLB
    file_[kBsr] = uint8_t(word & 0x0F);
    return 1;
  }
  // Table reads and writes; the low nibble is TableAccess's op.
  if (word >= 0x0008 && word <= 0x000F)
    return TableAccess(uint8_t(word & 0x0F));
  return 1;  // NOP, SLEEP, CLRWDT and the unused codes
}

int TPic18Core::TableAccess(uint8_t op) {
  uint32_t pointer =
      uint32_t(file_[kTblptru] & 0x3F) << 16 | uint32_t(file_[kTblptrh]) << 8 | file_[kTblptrl];
  const uint8_t mode = op & 0x03;  // *, *+, *-, +*
  // TBLPTR is 22 bits; mode 3 increments before the access, modes 1 and 2 move it after.
  if (mode == 3)
    ++pointer;
  // Ops 0x08-0x0B read into TABLAT; 0x0C-0x0F only move the pointer.
  if (op < 0x0C) {
    const uint16_t word = Fetch(pointer & ~1u);
    // An odd pointer takes the word's high byte: TBLPTR 0x0101 gives the high byte of the word at
    // 0x0100.
    file_[kTablat] = uint8_t(pointer & 1 ? word >> 8 : word);
  }
  if (mode == 1)
    ++pointer;
  if (mode == 2)
    --pointer;
  // Wraps within 22 bits, so decrementing 0 gives 0x3FFFFF.
  pointer &= 0x3FFFFF;
  file_[kTblptrl] = uint8_t(pointer);
  file_[kTblptrh] = uint8_t(pointer >> 8);
  file_[kTblptru] = uint8_t(pointer >> 16);
  return 2;
}

int TPic18Core::Literal(uint8_t op, uint8_t k) {
  uint8_t& w = file_[kWreg];
  uint8_t flags = 0;
  switch (TLiteralOp(op)) {
    // k - W computed as k + ~W + 1.
    case kSublw:
      w = Add(k, uint8_t(~w), true);
      return 1;
    case kIorlw:
      w = uint8_t(w | k);
      break;
    case kXorlw:
      w = uint8_t(w ^ k);
      break;
    case kAndlw:
      w = uint8_t(w & k);
      break;
    case kRetlw:
      w = k;
      JumpTo(Pop());
      return 2;
    case kMullw: {
      // No flags change; 0xFF × 0xFF gives PRODH 0xFE, PRODL 0x01.
      const unsigned product = unsigned(w) * k;
      file_[kProdl] = uint8_t(product);
      file_[kProdh] = uint8_t(product >> 8);
      return 1;
    }
    case kMovlw:
      w = k;
      return 1;
    case kAddlw:
      w = Add(w, k, false);
      return 1;
    default:
      return 1;
  }
  // Only IORLW, XORLW and ANDLW reach here to set Z and N.
  SetNz(w, flags);
  SetFlags(kLogic, flags);
  return 1;
}

int TPic18Core::FileOperation(uint8_t op, uint16_t address, bool toFile) {
  // Read once up front for every op, MULWF included, so a write-back makes a second noted access.
  const uint8_t value = Read(address);
  const uint8_t w = file_[kWreg];
  uint8_t flags = 0;
  const auto logic = [&](uint8_t result) {
    SetNz(result, flags);
    SetFlags(kLogic, flags);
    return Store(address, toFile, result, kLogic);
  };
  // Skip variants change no flags and store before skipping: DECFSZ on 1 stores 0, then skips.
  const auto skipUnless = [&](uint8_t result, bool skip) {
    Store(address, toFile, result, 0);
    return skip ? Skip() : 1;
  };
  // C is captured before any Add rewrites it.
  const bool carry = Flag(kC);
  switch (op) {
    case 0xFF: {  // MULWF
      const unsigned product = unsigned(w) * value;
      file_[kProdl] = uint8_t(product);
      file_[kProdh] = uint8_t(product >> 8);
      return 1;
    }
    case kDecf:
      // Adding 0xFF: 1 gives 0 with C set, 0 gives 0xFF with C clear (borrow).
      return Store(address, toFile, Add(value, 0xFF, false), kArithmetic);
    case kIorwf:
      return logic(uint8_t(value | w));
    case kAndwf:
      return logic(uint8_t(value & w));
    case kXorwf:
      return logic(uint8_t(value ^ w));
    case kComf:
      return logic(uint8_t(~value));
    case kAddwfc:
      return Store(address, toFile, Add(value, w, carry), kArithmetic);
    case kAddwf:
      return Store(address, toFile, Add(value, w, false), kArithmetic);
    case kIncf:
      return Store(address, toFile, Add(value, 1, false), kArithmetic);
    case kDecfsz:
      return skipUnless(uint8_t(value - 1), uint8_t(value - 1) == 0);
    case kIncfsz:
      return skipUnless(uint8_t(value + 1), uint8_t(value + 1) == 0);
    case kInfsnz:
      return skipUnless(uint8_t(value + 1), uint8_t(value + 1) != 0);
    case kDcfsnz:
      return skipUnless(uint8_t(value - 1), uint8_t(value - 1) != 0);
    case kRrcf:
    case kRlcf: {
      // Through C: RRCF of 0x01 with C clear gives 0x00 with C and Z set.
      const bool right = op == kRrcf;
      const uint8_t result =
          right ? uint8_t(value >> 1 | (carry ? 0x80 : 0)) : uint8_t(value << 1 | (carry ? 1 : 0));
      if (right ? (value & 1) : (value & 0x80))
        flags |= kC;
      SetNz(result, flags);
      SetFlags(kC | kLogic, flags);
      return Store(address, toFile, result, kC | kLogic);
    }
    case kRrncf:
      return logic(uint8_t(value >> 1 | value << 7));
    case kRlncf:
      return logic(uint8_t(value << 1 | value >> 7));
    case kSwapf:
      return Store(address, toFile, uint8_t(value << 4 | value >> 4), 0);
    case kMovf:
      return logic(value);
    case kSubfwb:  // W - f - borrow
      // With C set (no borrow) this is W + ~f + 1, that is W - f.
      return Store(address, toFile, Add(w, uint8_t(~value), carry), kArithmetic);
    case kSubwfb:  // f - W - borrow
      return Store(address, toFile, Add(value, uint8_t(~w), carry), kArithmetic);
    case kSubwf:
      return Store(address, toFile, Add(value, uint8_t(~w), true), kArithmetic);
    default:
      return 1;
  }
}

int TPic18Core::CompareOrClear(uint8_t op, uint16_t address) {
  const uint8_t w = file_[kWreg];
  switch (TCompareOp(op)) {
    // Unsigned comparisons; no flags change.
    case kCpfslt:
      return Read(address) < w ? Skip() : 1;
    case kCpfseq:
      return Read(address) == w ? Skip() : 1;
    case kCpfsgt:
      return Read(address) > w ? Skip() : 1;
    case kTstfsz:
      return Read(address) == 0 ? Skip() : 1;
    case kSetf:
      return Store(address, true, 0xFF, 0);
    case kClrf:
      // Z is set first; affected kZ keeps it when the cleared register is STATUS.
      SetFlags(kZ, kZ);
      return Store(address, true, 0, kZ);
    case kNegf:
      // ~f + 1: 0x01 gives 0xFF with N set and C clear.
      return Store(address, true, Add(uint8_t(~Read(address)), 1, false), kArithmetic);
    case kMovwf:
      return Store(address, true, w, 0);
  }
  return 1;
}

int TPic18Core::BitOperation(uint8_t op, uint16_t address, uint8_t bit) {
  const uint8_t mask = uint8_t(1 << bit);
  // Read for all five ops, so BSF, BCF and BTG note a read and a write.
  const uint8_t value = Read(address);
  switch (TBitOp(op)) {
    case kBtg:
      // No flags change, so bits written to STATUS stand.
      return Store(address, true, uint8_t(value ^ mask), 0);
    case kBsf:
      return Store(address, true, uint8_t(value | mask), 0);
    case kBcf:
      return Store(address, true, uint8_t(value & ~mask), 0);
    case kBtfss:
      return (value & mask) != 0 ? Skip() : 1;
    case kBtfsc:
      return (value & mask) == 0 ? Skip() : 1;
  }
  return 1;
}

// BZ, BNZ, BC, BNC, BOV, BNOV, BN, BNN: an 8-bit signed word offset.
int TPic18Core::Branch(uint16_t word) {
  // Bits 10-9 choose Z, C, OV or N and bit 8 inverts the test: 0xE1xx branches when Z is clear.
  static constexpr uint8_t kTested[] = {kZ, kC, kOv, kN};
  const uint8_t condition = uint8_t((word >> 8) & 0x07);
  const bool set = Flag(kTested[condition >> 1]);
  const bool taken = (condition & 1) == 0 ? set : !set;
  if (!taken)
    return 1;
  // Offsets count words from the next instruction; 0xFF (-1) branches to the branch itself.
  JumpTo(uint32_t(int32_t(pc_) + 2 * int8_t(word & 0xFF)));
  return 2;
}

int TPic18Core::TwoWord(uint16_t word) {
  const uint16_t second = Fetch(pc_);
  // pc_ moves past the second word first, so CALL pushes the address after both words.
  pc_ = (pc_ + 2) & kPcMask;
  if ((word >> 12) == 0xC) {  // MOVFF: both addresses absolute
    // Absolute 12-bit addresses, yet still passed through Indirect, so an INDF operand moves its
    // FSR.
    const uint8_t value = Read(Indirect(word & 0xFFF));
    Write(Indirect(second & 0xFFF), value);
    return 2;
  }
  // Word address 0x20 bits wide: low 8 from the first word, high 12 from the second; 0xEF10 then
  // 0xF001 gives 0x110 × 2 = 0x220.
  const uint32_t target = (uint32_t(second & 0x0FFF) << 8 | (word & 0xFF)) * 2;
  switch (word >> 8) {
    case 0xEC:
    case 0xED:  // CALL (bit 8: save WREG, STATUS and BSR in the shadow registers)
      if (word & 0x0100) {
        shadowW_ = file_[kWreg];
        shadowStatus_ = file_[kStatus];
        shadowBsr_ = file_[kBsr];
      }
      Push(pc_);
      JumpTo(target);
      return 2;
    case 0xEE: {  // LFSR
      // Bits 5-4 choose the FSR; the literal's high nibble is in the first word, its low byte in
      // the second.
      const uint16_t fsrLow = (word & 0x30) == 0x00   ? kFsr0l
                              : (word & 0x30) == 0x10 ? kFsr1l
                                                      : kFsr2l;
      file_[fsrLow] = uint8_t(second);
      file_[fsrLow + 1] = uint8_t(word & 0x0F);
      return 2;
    }
    case 0xEF:  // GOTO
      JumpTo(target);
      return 2;
    default:
      return 2;
  }
}

// ---- the executive ----

void TPic18Core::EnterExecutive(uint32_t /*executiveAddress*/) {
  // The address is unused; pic18exec keeps the executive state in register bytes.
  pic18exec::Enter(*this);
}

void TPic18Core::LeaveExecutive() {
  pic18exec::Leave(*this);
}

uint16_t TPic18Core::StreamDataRegister() const {
  return pic18exec::kStreamData;
}

uint16_t TPic18Core::StreamOperationRegister() const {
  return pic18exec::kStreamOperation;
}

}  // namespace tethra::sim
