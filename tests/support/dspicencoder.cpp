#include "tests/support/dspicencoder.h"

namespace tethra::test::dspic {

namespace {

constexpr uint32_t Register(unsigned w) {
  return w & 0xF;
}

// MOV f,Wnd and MOV Wns,f carry the word address f<15:1>.
constexpr uint32_t WideFile(uint16_t file) {
  return uint32_t(file >> 1) << 4;
}

// The file-register instructions reach the first 8 KiB: f<12:0>.
constexpr uint32_t NearFile(uint16_t file) {
  return file & 0x1FFFu;
}

std::vector<uint32_t> FarJump(uint32_t opcode, uint32_t target) {
  return {opcode | (target & 0xFFFE), (target >> 16) & 0x7F};
}

}  // namespace

uint32_t Nop() {
  return 0x000000;
}

uint32_t MovLiteral(uint16_t literal, unsigned wnd) {
  return 0x200000 | uint32_t(literal) << 4 | Register(wnd);
}

uint32_t MovFromFile(uint16_t file, unsigned wnd) {
  return 0x800000 | WideFile(file) | Register(wnd);
}

uint32_t MovToFile(unsigned wns, uint16_t file) {
  return 0x880000 | WideFile(file) | Register(wns);
}

uint32_t IncFile(uint16_t file, bool toWreg) {
  return 0xEC0000 | (toWreg ? 0 : 0x2000) | NearFile(file);
}

uint32_t DecFile(uint16_t file, bool toWreg) {
  return 0xED0000 | (toWreg ? 0 : 0x2000) | NearFile(file);
}

uint32_t Add(unsigned wb, unsigned ws, unsigned wd) {
  return 0x400000 | Register(wb) << 15 | Register(wd) << 7 | Register(ws);
}

uint32_t Btss(uint16_t file, unsigned bit) {
  return 0xAE0000 | (bit & 0xE) << 12 | (file & 0x1FFE) | (bit & 1);
}

uint32_t Btsc(uint16_t file, unsigned bit) {
  return Btss(file, bit) | 0x010000;
}

uint32_t Bra(uint32_t at, uint32_t target) {
  const int64_t offset = (int64_t(target) - int64_t(at) - 2) / 2;
  return 0x370000 | (uint32_t(offset) & 0xFFFF);
}

std::vector<uint32_t> Goto(uint32_t target) {
  return FarJump(0x040000, target);
}

std::vector<uint32_t> Call(uint32_t target) {
  return FarJump(0x020000, target);
}

uint32_t Return() {
  return 0x060000;
}

uint32_t TProgram::Put(const std::vector<uint32_t>& words) {
  const uint32_t first = pc_;
  for (const uint32_t word : words) {
    words_[pc_] = word & 0xFFFFFF;
    pc_ += 2;
  }
  return first;
}

}  // namespace tethra::test::dspic
