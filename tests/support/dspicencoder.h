// A small encoder of 16-bit PIC instructions (dsPIC30F/33F, PIC24) for the tests, which have no
// assembler for these parts: each function gives the 24-bit instruction word(s) of one
// instruction in word mode with register direct addressing. The encodings are those of the
// instruction descriptions in Microchip's "16-bit MCU and DSC Programmer's Reference Manual"
// (DS70157; dsPIC30F/33F Programmer's Reference Manual DS70157B for the dsPIC30F), checked
// against each instruction's opcode and field layout there:
//   NOP             0000 0000 xxxx xxxx xxxx xxxx
//   MOV #lit16,Wnd  0010 kkkk kkkk kkkk kkkk dddd
//   MOV f,Wnd       1000 0fff ffff ffff ffff dddd   (f<15:1> in bits 18-4)
//   MOV Wns,f       1000 1fff ffff ffff ffff ssss
//   INC f{,WREG}    1110 1100 0BDf ffff ffff ffff   (D = 1: the result goes to f)
//   DEC f{,WREG}    1110 1101 0BDf ffff ffff ffff
//   ADD Wb,Ws,Wd    0100 0www wBqq qddd dppp ssss   (qqq = ppp = 000: register direct)
//   BTSS f,#bit4    1010 1110 bbbf ffff ffff fffb   (bit4<3:1> in bits 15-13, bit4<0> in bit 0)
//   BTSC f,#bit4    1010 1111 bbbf ffff ffff fffb
//   BRA slit16      0011 0111 nnnn nnnn nnnn nnnn   (to PC + 2 + 2 x slit16)
//   GOTO lit23      0000 0100 nnnn nnnn nnnn nnn0, 0000 0000 0000 0000 0nnn nnnn
//   CALL lit23      0000 0010 nnnn nnnn nnnn nnn0, 0000 0000 0000 0000 0nnn nnnn
//   RETURN          0000 0110 0000 0000 0000 0000
// The debug executive's own words in data/chips/60_16bit.chip follow the same layouts.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/testsupport.h"

namespace tethra::test::dspic {

uint32_t Nop();
uint32_t MovLiteral(uint16_t literal, unsigned wnd);
uint32_t MovFromFile(uint16_t file, unsigned wnd);
uint32_t MovToFile(unsigned wns, uint16_t file);
uint32_t IncFile(uint16_t file, bool toWreg = false);
uint32_t DecFile(uint16_t file, bool toWreg = false);
uint32_t Add(unsigned wb, unsigned ws, unsigned wd);
uint32_t Btss(uint16_t file, unsigned bit);
uint32_t Btsc(uint16_t file, unsigned bit);
// A branch placed at `at` to `target` (both program-counter addresses).
uint32_t Bra(uint32_t at, uint32_t target);
std::vector<uint32_t> Goto(uint32_t target);
std::vector<uint32_t> Call(uint32_t target);
uint32_t Return();

// A program laid out from an address on: each instruction goes at the next program-counter
// address (two per word).
class TProgram {
 public:
  explicit TProgram(uint32_t origin = 0) : pc_(origin) {}
  // Places the words at the current address; the address of the first.
  uint32_t Put(const std::vector<uint32_t>& words);
  uint32_t Put(uint32_t word) { return Put(std::vector<uint32_t>{word}); }
  // Continues at another address.
  void Org(uint32_t address) { pc_ = address; }
  uint32_t Here() const { return pc_; }
  const WordMap& Words() const { return words_; }
  // Adds words at their own addresses (configuration words).
  void Merge(const WordMap& words) { words_.insert(words.begin(), words.end()); }

 private:
  uint32_t pc_;
  WordMap words_;
};

}  // namespace tethra::test::dspic
