// The 14-bit (midrange) instruction set: 35 instructions, 13-bit program counter whose upper
// bits come from PCLATH on GOTO, CALL and writes to PCL, an 8-level ring of return addresses.
#include "sim/core/piccore.h"

namespace tethra::sim {

namespace {

constexpr uint16_t kReturn = 0x0008;
constexpr uint16_t kRetfie = 0x0009;
constexpr uint16_t kOption = 0x0062;
constexpr uint16_t kSleep = 0x0063;
constexpr uint16_t kClrwdt = 0x0064;
constexpr uint8_t kGie = 0x80;

class TPic14Core : public TPicCore {
 public:
  TPic14Core(const TPicCoreShape& shape, TProgramFetch fetch) : TPicCore(shape, std::move(fetch)) {}

 protected:
  uint32_t ResetVector() const override { return 0; }

  void JumpByPcl(uint8_t low) override {
    pc_ = uint32_t((registers_.Peek(picreg::kPclath) & 0x1F) << 8 | low);
  }

  int Execute(uint16_t word) override {
    switch (word >> 12) {
      case 0:
        return ByteOriented(word);
      case 1:
        return BitOperation(uint8_t((word >> 10) & 3), uint8_t(word & 0x7F),
                            uint8_t((word >> 7) & 7));
      case 2:
        return Jump(word);
      default:
        return Literal(word);
    }
  }

 private:
  int ByteOriented(uint16_t word) {
    const uint8_t op = uint8_t((word >> 8) & 0x0F);
    const bool d = (word & 0x80) != 0;
    if (op != 0 || d)
      return FileOperation(op, uint8_t(word & 0x7F), d);
    switch (word) {
      case kReturn:
        pc_ = Pop();
        return 2;
      case kRetfie:
        pc_ = Pop();
        registers_.Poke(picreg::kIntcon, registers_.Peek(picreg::kIntcon) | kGie);
        return 2;
      case kOption:
        registers_.Poke(picreg::kOption, w_);
        return 1;
      case kSleep:
        registers_.SetFlag(0x08, false);  // PD
        return 1;
      case kClrwdt:
      default:  // NOP and the TRIS forms (no ports here)
        return 1;
    }
  }

  int Jump(uint16_t word) {
    const uint32_t target =
        uint32_t((registers_.Peek(picreg::kPclath) & 0x18) << 8) | (word & 0x7FF);
    if (!(word & 0x0800))
      Push(uint16_t(pc_));
    pc_ = target;
    return 2;
  }

  int Literal(uint16_t word) {
    const uint8_t k = uint8_t(word & 0xFF);
    switch ((word >> 8) & 0x0F) {
      case 0x0:
      case 0x1:
      case 0x2:
      case 0x3:  // MOVLW
        w_ = k;
        return 1;
      case 0x4:
      case 0x5:
      case 0x6:
      case 0x7:  // RETLW
        w_ = k;
        pc_ = Pop();
        return 2;
      case 0x8:
        w_ = Logic(w_ | k);
        return 1;
      case 0x9:
        w_ = Logic(w_ & k);
        return 1;
      case 0xA:
        w_ = Logic(w_ ^ k);
        return 1;
      case 0xC:
      case 0xD:  // SUBLW: k - W
        w_ = Subtract(k, w_);
        return 1;
      case 0xE:
      case 0xF:
        w_ = Add(w_, k);
        return 1;
      default:  // 0xB: not an instruction
        return 1;
    }
  }
};

}  // namespace

std::unique_ptr<TPicCore> MakePic14Core(const TPicCoreShape& shape, TProgramFetch fetch) {
  return std::unique_ptr<TPicCore>(new TPic14Core(shape, std::move(fetch)));
}

}  // namespace tethra::sim
