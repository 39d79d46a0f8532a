#include "sim/core/dspiccore.h"

#include <utility>

namespace tethra::sim {

namespace {

using namespace dspicreg;

constexpr uint16_t kStackStart = 0x0800;

// Fields of the instruction word (DS70157, the instruction descriptions).
constexpr uint32_t Opcode(uint32_t word) {
  return word >> 16;
}
// MOV Wns,f and MOV f,Wnd: f<15:1> in bits 18-4, the W register in bits 3-0.
constexpr uint16_t WideFile(uint32_t word) {
  return uint16_t(((word >> 4) & 0x7FFF) << 1);
}
// The file-register instructions: f in bits 12-0, the byte bit 14, the destination bit 13.
constexpr uint16_t NearFile(uint32_t word) {
  return uint16_t(word & 0x1FFF);
}
// BTSS and BTSC f,#bit4: bit4<3:1> in bits 15-13, bit4<0> in bit 0, f<12:1> in bits 12-1.
constexpr unsigned BitNumber(uint32_t word) {
  return ((word >> 12) & 0xE) | (word & 1);
}
constexpr uint16_t BitFile(uint32_t word) {
  return uint16_t(word & 0x1FFE);
}

}  // namespace

TDspicCore::TDspicCore(size_t dataBytes, TDspicFetch fetch)
    : dataBytes_(dataBytes), fetch_(std::move(fetch)), data_(dataBytes, 0) {}

void TDspicCore::PowerOn() {
  data_.assign(dataBytes_, 0);
  SetW(15, kStackStart);
  pc_ = 0;
  illegal_ = false;
}

uint8_t TDspicCore::Peek(uint16_t address) const {
  return address < data_.size() ? data_[address] : 0;
}

void TDspicCore::Poke(uint16_t address, uint8_t value) {
  if (address < data_.size())
    data_[address] = value;
}

uint16_t TDspicCore::Word(uint16_t address) const {
  const uint16_t even = address & 0xFFFE;
  return uint16_t(Peek(even) | Peek(uint16_t(even + 1)) << 8);
}

void TDspicCore::SetWord(uint16_t address, uint16_t value) {
  const uint16_t even = address & 0xFFFE;
  Poke(even, uint8_t(value & 0xFF));
  Poke(uint16_t(even + 1), uint8_t(value >> 8));
}

bool TDspicCore::AtBreakInstruction() const {
  return fetch_(pc_) == kBreakInstruction;
}

int TDspicCore::Step() {
  if (illegal_)
    return 1;
  const uint32_t word = fetch_(pc_) & 0xFFFFFF;
  return Execute(word);
}

int TDspicCore::Illegal() {
  illegal_ = true;
  return 1;
}

void TDspicCore::SetFlag(uint16_t flag, bool on) {
  const uint16_t sr = Sr();
  SetWord(kSr, on ? uint16_t(sr | flag) : uint16_t(sr & ~flag));
}

uint16_t TDspicCore::Add(uint16_t a, uint16_t b, bool carry) {
  const uint32_t sum = uint32_t(a) + b + (carry ? 1 : 0);
  const auto result = uint16_t(sum);
  SetFlag(kC, sum > 0xFFFF);
  SetFlag(kDc, ((a & 0xFF) + (b & 0xFF) + (carry ? 1 : 0)) > 0xFF);
  SetFlag(kOv, ((a ^ result) & (b ^ result) & 0x8000) != 0);
  SetFlag(kN, (result & 0x8000) != 0);
  SetFlag(kZ, result == 0);
  return result;
}

void TDspicCore::Push(uint16_t value) {
  const uint16_t sp = W(15);
  SetWord(sp, value);
  SetW(15, uint16_t(sp + 2));
}

uint16_t TDspicCore::Pop() {
  const auto sp = uint16_t(W(15) - 2);
  SetW(15, sp);
  return Word(sp);
}

bool TDspicCore::TwoWord(uint32_t word) const {
  const uint32_t op = Opcode(word);
  return op == 0x02 || op == 0x04;
}

// Skips the next instruction: one word, or both words of a GOTO or CALL.
int TDspicCore::Skip() {
  const uint32_t next = fetch_(pc_);
  const int words = TwoWord(next) ? 2 : 1;
  pc_ = (pc_ + 2 * uint32_t(words)) & kPcMask;
  return 1 + words;
}

int TDspicCore::Execute(uint32_t word) {
  const uint32_t next = (pc_ + 2) & kPcMask;
  const uint32_t op = Opcode(word);
  // NOP and NOPR: erased flash (0xFFFFFF) and the second word of GOTO and CALL run as these.
  if (op == 0x00 || op == 0xFF) {
    pc_ = next;
    return 1;
  }
  // MOV #lit16,Wnd: 0010 kkkk kkkk kkkk kkkk dddd.
  if ((word & 0xF00000) == 0x200000) {
    SetW(word & 0xF, uint16_t((word >> 4) & 0xFFFF));
    pc_ = next;
    return 1;
  }
  // MOV f,Wnd: 1000 0fff ffff ffff ffff dddd; MOV Wns,f: 1000 1fff ffff ffff ffff ssss.
  if ((word & 0xF80000) == 0x800000) {
    SetW(word & 0xF, Word(WideFile(word)));
    pc_ = next;
    return 1;
  }
  if ((word & 0xF80000) == 0x880000) {
    SetWord(WideFile(word), W(word & 0xF));
    pc_ = next;
    return 1;
  }
  // ADD Wb,Ws,Wd: 0100 0www wBqq qddd dppp ssss, word mode, both addressing modes direct.
  if ((word & 0xF80000) == 0x400000) {
    const bool byteMode = (word & 0x4000) != 0;
    const bool direct = (word & 0x3800) == 0 && (word & 0x0070) == 0;
    if (byteMode || !direct)
      return Illegal();
    const unsigned wb = (word >> 15) & 0xF;
    const unsigned wd = (word >> 7) & 0xF;
    const unsigned ws = word & 0xF;
    SetW(wd, Add(W(wb), W(ws), false));
    pc_ = next;
    return 1;
  }
  // INC f{,WREG}: 1110 1100 0BDf ffff ffff ffff; DEC f{,WREG}: 1110 1101 0BDf ffff ffff ffff.
  if (op == 0xEC || op == 0xED) {
    if ((word & 0xC000) != 0)  // byte mode and INC2/DEC2
      return Illegal();
    const uint16_t f = NearFile(word);
    const uint16_t value = Word(f);
    const uint16_t result = op == 0xEC ? Add(value, 1, false) : Add(value, 0xFFFF, false);
    if ((word & 0x2000) != 0)
      SetWord(f, result);
    else
      SetW(0, result);
    pc_ = next;
    return 1;
  }
  // BTSS f,#bit4 (0xAE) and BTSC f,#bit4 (0xAF).
  if (op == 0xAE || op == 0xAF) {
    const bool set = ((Word(BitFile(word)) >> BitNumber(word)) & 1) != 0;
    pc_ = next;
    return set == (op == 0xAE) ? Skip() : 1;
  }
  // BRA slit16: 0011 0111 nnnn nnnn nnnn nnnn, to the next instruction plus 2 x the offset.
  if (op == 0x37) {
    const auto offset = int16_t(word & 0xFFFF);
    pc_ = uint32_t(int64_t(next) + 2 * int64_t(offset)) & kPcMask;
    return 2;
  }
  // GOTO and CALL lit23: 0000 0100 (0000 0010 for CALL) nnnn nnnn nnnn nnn0, then the second
  // word 0000 0000 0000 0000 0nnn nnnn with the high bits.
  if (op == 0x04 || op == 0x02) {
    const uint32_t high = fetch_(next) & 0x7F;
    const uint32_t target = ((high << 16) | (word & 0xFFFE)) & kPcMask;
    if (op == 0x02) {
      const uint32_t back = (next + 2) & kPcMask;
      Push(uint16_t(back & 0xFFFF));
      Push(uint16_t(back >> 16));
    }
    pc_ = target;
    return 2;
  }
  // RETURN: 0000 0110 0000 0000 0000 0000.
  if (word == 0x060000) {
    const uint32_t high = Pop() & 0x7F;
    const uint32_t low = Pop();
    pc_ = ((high << 16) | low) & kPcMask;
    return 3;
  }
  return Illegal();
}

void TDspicCore::EnterExecutive(uint32_t /*executiveAddress*/) {
  using namespace dspicexec;
  SetWord(kSavedW0, W(0));
  SetWord(kResume, 0);
  SetWord(kHaltState, 1);
}

void TDspicCore::LeaveExecutive() {
  using namespace dspicexec;
  SetWord(kHaltState, 0);
  SetW(0, Word(kSavedW0));
}

}  // namespace tethra::sim
