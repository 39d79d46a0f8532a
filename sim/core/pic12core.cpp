// The 12-bit (baseline) instruction set: 33 instructions, no PCLATH (the page bits PA1:PA0 of
// STATUS give the upper program-counter bits of GOTO, CALL and writes to PCL, bit 8 of the last
// two being always 0), a 2-level stack, and OPTION and TRIS loaded from W by their own
// instructions. The reset vector is the last program word (the calibration MOVLW), from which
// the program counter rolls over to 0.
#include "sim/core/piccore.h"

namespace tethra::sim {

namespace {

constexpr uint16_t kOption = 0x002;
constexpr uint16_t kSleep = 0x003;
constexpr uint8_t kPd = 0x08;

class TPic12Core : public TPicCore {
 public:
  TPic12Core(const TPicCoreShape& shape, TProgramFetch fetch) : TPicCore(shape, std::move(fetch)) {}

 protected:
  uint32_t ResetVector() const override { return shape_.programWords - 1; }

  void JumpByPcl(uint8_t low) override { pc_ = (Page() | low) & pcMask_; }

  int Execute(uint16_t word) override {
    switch (word >> 10) {
      case 0:
        return ByteOriented(word);
      case 1:
        return BitOperation(uint8_t((word >> 8) & 3), uint8_t(word & 0x1F),
                            uint8_t((word >> 5) & 7));
      default:
        return Literal(word);
    }
  }

 private:
  uint32_t Page() const { return uint32_t((registers_.Status() >> 5) & 3) << 9; }

  int ByteOriented(uint16_t word) {
    const uint8_t op = uint8_t((word >> 6) & 0x0F);
    const bool d = (word & 0x20) != 0;
    if (op != 0 || d)
      return FileOperation(op, uint8_t(word & 0x1F), d);
    if (word == kOption)
      registers_.SetOption(w_);
    else if (word == kSleep)
      registers_.SetFlag(kPd, false);
    return 1;  // NOP, CLRWDT and TRIS (no ports here)
  }

  int Literal(uint16_t word) {
    const uint8_t k = uint8_t(word & 0xFF);
    switch (word >> 8) {
      case 0x8:  // RETLW
        w_ = k;
        pc_ = Pop();
        return 2;
      case 0x9:  // CALL
        Push(uint16_t(pc_));
        pc_ = (Page() | k) & pcMask_;
        return 2;
      case 0xA:
      case 0xB:  // GOTO
        pc_ = (Page() | (word & 0x1FF)) & pcMask_;
        return 2;
      case 0xC:
        w_ = k;
        return 1;
      case 0xD:
        w_ = Logic(w_ | k);
        return 1;
      case 0xE:
        w_ = Logic(w_ & k);
        return 1;
      default:
        w_ = Logic(w_ ^ k);
        return 1;
    }
  }
};

}  // namespace

std::unique_ptr<TPicCore> MakePic12Core(const TPicCoreShape& shape, TProgramFetch fetch) {
  return std::unique_ptr<TPicCore>(new TPic12Core(shape, std::move(fetch)));
}

}  // namespace tethra::sim
