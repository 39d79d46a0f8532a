#include "sim/core/piccore.h"

#include "sim/core/pic14executive.h"

namespace tethra::sim {

namespace {

// Byte-oriented file operations: bits 11-8 of a 14-bit word, bits 9-6 of a 12-bit word.
enum TFileOp : uint8_t {
  kMovwfOrNop = 0x0,  // d = 1: MOVWF
  kClr = 0x1,         // d = 0: CLRW, d = 1: CLRF
  kSubwf = 0x2,
  kDecf = 0x3,
  kIorwf = 0x4,
  kAndwf = 0x5,
  kXorwf = 0x6,
  kAddwf = 0x7,
  kMovf = 0x8,
  kComf = 0x9,
  kIncf = 0xA,
  kDecfsz = 0xB,
  kRrf = 0xC,
  kRlf = 0xD,
  kSwapf = 0xE,
  kIncfsz = 0xF,
};

constexpr uint8_t kArithmetic = picreg::kC | picreg::kDc | picreg::kZ;

enum TBitOp : uint8_t { kBcf = 0, kBsf = 1, kBtfsc = 2, kBtfss = 3 };

}  // namespace

TPicCore::TPicCore(const TPicCoreShape& shape, TProgramFetch fetch)
    : shape_(shape),
      fetch_(std::move(fetch)),
      registers_(shape.registers),
      pcMask_(shape.baseline ? shape.programWords - 1 : 0x1FFF) {}

void TPicCore::PowerOn() {
  registers_.PowerOn();
  if (shape_.baseline)  // FSR's unimplemented bits read as ones from the start
    registers_.Poke(picreg::kFsr, 0);
  w_ = 0;
  stack_.fill(0);
  stackPointer_ = 0;
  cycles_ = 0;
  pc_ = ResetVector();
}

int TPicCore::Step() {
  const uint16_t word = Instruction();
  pc_ = (pc_ + 1) & pcMask_;
  // PCL reads as the low byte of the next instruction's address (a computed jump adds to it).
  registers_.Poke(picreg::kPcl, uint8_t(pc_));
  const int cycles = Execute(word);
  registers_.Poke(picreg::kPcl, uint8_t(pc_));
  registers_.CountCycles(cycles);
  cycles_ += uint64_t(cycles);
  return cycles;
}

uint8_t TPicCore::Add(uint8_t a, uint8_t b) {
  const unsigned sum = unsigned(a) + b;
  registers_.SetFlag(picreg::kC, sum > 0xFF);
  registers_.SetFlag(picreg::kDc, (a & 0x0F) + (b & 0x0F) > 0x0F);
  registers_.SetFlag(picreg::kZ, (sum & 0xFF) == 0);
  return uint8_t(sum);
}

uint8_t TPicCore::Subtract(uint8_t a, uint8_t b) {
  // The borrow flags are inverted: C set when no borrow.
  const uint8_t difference = uint8_t(a - b);
  registers_.SetFlag(picreg::kC, a >= b);
  registers_.SetFlag(picreg::kDc, (a & 0x0F) >= (b & 0x0F));
  registers_.SetFlag(picreg::kZ, difference == 0);
  return difference;
}

uint8_t TPicCore::Logic(uint8_t result) {
  registers_.SetFlag(picreg::kZ, result == 0);
  return result;
}

int TPicCore::Store(uint8_t f, bool toRegister, uint8_t value, uint8_t affected) {
  if (!toRegister) {
    w_ = value;
    return 1;
  }
  // A result bound for STATUS keeps the flags the operation itself just set.
  const bool status = registers_.Physical(registers_.Resolve(f)) == picreg::kStatus;
  const uint8_t flags = registers_.Status() & affected;
  registers_.Write(f, value);
  if (status) {
    registers_.SetFlag(affected, false);
    registers_.SetFlag(flags, true);
    return 1;
  }
  if (registers_.Physical(registers_.Resolve(f)) == picreg::kPcl) {
    JumpByPcl(value);
    return 2;
  }
  return 1;
}

int TPicCore::FileOperation(uint8_t op, uint8_t f, bool d) {
  const auto value = [&] { return registers_.Read(f); };
  switch (TFileOp(op)) {
    case kMovwfOrNop:
      return d ? Store(f, true, w_) : 1;  // NOP and the core's own forms are decoded before
    case kClr:
      registers_.SetFlag(picreg::kZ, true);
      return Store(f, d, 0, picreg::kZ);
    case kSubwf:
      return Store(f, d, Subtract(value(), w_), kArithmetic);
    case kDecf:
      return Store(f, d, Logic(uint8_t(value() - 1)), picreg::kZ);
    case kIorwf:
      return Store(f, d, Logic(value() | w_), picreg::kZ);
    case kAndwf:
      return Store(f, d, Logic(value() & w_), picreg::kZ);
    case kXorwf:
      return Store(f, d, Logic(value() ^ w_), picreg::kZ);
    case kAddwf:
      return Store(f, d, Add(value(), w_), kArithmetic);
    case kMovf:
      return Store(f, d, Logic(value()), picreg::kZ);
    case kComf:
      return Store(f, d, Logic(uint8_t(~value())), picreg::kZ);
    case kIncf:
      return Store(f, d, Logic(uint8_t(value() + 1)), picreg::kZ);
    case kRrf: {
      const uint8_t v = value();
      const uint8_t result = uint8_t((v >> 1) | (registers_.Flag(picreg::kC) ? 0x80 : 0));
      registers_.SetFlag(picreg::kC, v & 1);
      return Store(f, d, result, picreg::kC);
    }
    case kRlf: {
      const uint8_t v = value();
      const uint8_t result = uint8_t((v << 1) | (registers_.Flag(picreg::kC) ? 1 : 0));
      registers_.SetFlag(picreg::kC, v & 0x80);
      return Store(f, d, result, picreg::kC);
    }
    case kSwapf: {
      const uint8_t v = value();
      return Store(f, d, uint8_t((v << 4) | (v >> 4)));
    }
    case kDecfsz:
    case kIncfsz: {
      const uint8_t result = uint8_t(value() + (op == kIncfsz ? 1 : -1));
      const int cycles = Store(f, d, result);
      if (result != 0)
        return cycles;
      Skip();
      return 2;
    }
  }
  return 1;
}

int TPicCore::BitOperation(uint8_t op, uint8_t f, uint8_t bit) {
  const uint8_t mask = uint8_t(1 << bit);
  const uint8_t value = registers_.Read(f);
  switch (TBitOp(op)) {
    case kBcf:
      return Store(f, true, uint8_t(value & ~mask));
    case kBsf:
      return Store(f, true, uint8_t(value | mask));
    case kBtfsc:
    case kBtfss:
      if (((value & mask) != 0) == (op == kBtfss)) {
        Skip();
        return 2;
      }
      return 1;
  }
  return 1;
}

void TPicCore::Push(uint16_t address) {
  if (shape_.baseline) {
    stack_[1] = stack_[0];
    stack_[0] = address;
    return;
  }
  stack_[stackPointer_] = address;
  stackPointer_ = (stackPointer_ + 1) % StackLevels();
}

uint16_t TPicCore::Pop() {
  if (shape_.baseline) {
    const uint16_t address = stack_[0];
    stack_[0] = stack_[1];
    return address;
  }
  stackPointer_ = (stackPointer_ + StackLevels() - 1) % StackLevels();
  return stack_[stackPointer_];
}

}  // namespace tethra::sim

namespace tethra::sim {

std::unique_ptr<TPicCore> MakePic14Core(const TPicCoreShape& shape, TProgramFetch fetch);
std::unique_ptr<TPicCore> MakePic12Core(const TPicCoreShape& shape, TProgramFetch fetch);

std::unique_ptr<TPicCore> TPicCore::Create(const TPicCoreShape& shape, TProgramFetch fetch) {
  return shape.baseline ? MakePic12Core(shape, std::move(fetch))
                        : MakePic14Core(shape, std::move(fetch));
}

// ---- the executing core as the debug executive sees it ----

namespace {
// The instruction a software breakpoint plants (the bytes 0x61, 0x00).
constexpr uint16_t kBreakInstruction = 0x0061;
}  // namespace

bool TPicCore::AtBreakInstruction() const {
  return Instruction() == kBreakInstruction;
}

uint8_t TPicCore::StackByte(size_t index) const {
  return uint8_t(stack_.at(index / 2) >> (8 * (index % 2)));
}

void TPicCore::SetStackByte(size_t index, uint8_t value) {
  const unsigned shift = 8 * unsigned(index % 2);
  uint16_t& level = stack_.at(index / 2);
  level = uint16_t((level & ~(0xFF << shift)) | (value << shift));
}

void TPicCore::EnterExecutive(uint32_t executiveAddress) {
  pic14exec::Enter(*this, executiveAddress);
}

void TPicCore::LeaveExecutive() {
  pic14exec::Leave(*this);
}

uint16_t TPicCore::StreamDataRegister() const {
  return pic14exec::kStreamData;
}

uint16_t TPicCore::StreamOperationRegister() const {
  return pic14exec::kStreamOperation;
}

}  // namespace tethra::sim
