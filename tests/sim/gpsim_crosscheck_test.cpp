// The simulator's PIC10/12/16 and PIC18 cores read against gpsim, an independent simulator of the
// same instruction sets: each program of tests/sim/programs is assembled with gpasm, run in gpsim
// for a number of instructions, and run for as many instructions in the simulator's core; W, the
// program counter and every register the program can reach must agree after every instruction.
// Ports, peripherals, INDF (gpsim shows what it points at) and PCL (which gpsim shows one
// instruction ahead) are left out.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/pic18core.h"
#include "sim/core/picshapes.h"
#include "tests/support/testsupport.h"

namespace tethra::sim {
namespace {

using test::RunIn;
using test::TTempDir;

struct TRange {
  uint16_t first, last;
};

struct TProgramCase {
  const char* source;  // in tests/sim/programs
  const char* chip;
  bool twelveBit;
  uint32_t programWords;
  std::vector<TRange> compared;
};

// Where gpsim and the core both hold a register and the program decides its value.
const std::vector<TRange> kMidrangeRegisters = {
    {0x01, 0x01}, {0x03, 0x04}, {0x0A, 0x0B}, {0x20, 0x7F},   {0x81, 0x81},
    {0x83, 0x84}, {0x8A, 0x8B}, {0xA0, 0xEF}, {0x110, 0x16F}, {0x190, 0x1EF}};
const std::vector<TRange> k12F508Registers = {{0x01, 0x01}, {0x03, 0x04}, {0x07, 0x1F}};
const std::vector<TRange> k16F505Registers = {{0x01, 0x01}, {0x03, 0x04}, {0x08, 0x1F},
                                              {0x30, 0x3F}, {0x50, 0x5F}, {0x70, 0x7F}};

const TProgramCase kPrograms[] = {
    {"midrange_alu", "PIC16F877A", false, 8192, kMidrangeRegisters},
    {"midrange_banks", "PIC16F877A", false, 8192, kMidrangeRegisters},
    {"midrange_tmr0", "PIC16F877A", false, 8192, kMidrangeRegisters},
    {"baseline_ops", "PIC12F508", true, 512, k12F508Registers},
    {"baseline_banks", "PIC16F505", true, 1024, k16F505Registers},
};

// Instructions each program runs from reset; the states are compared after every one. (gpsim
// dumps after each single step: its TMR0 prescaler, evaluated lazily, is a cycle late when it
// is left unread across a write to TMR0 with the prescaler assigned.)
constexpr int kInstructions = 1500;

struct TSnapshot {
  std::map<uint16_t, uint8_t> registers;
  int w = -1;
  int pc = -1;
};

// The register dumps of a gpsim run: rows "ADDR:  hh hh ... --", then "W = hh" and "pc = 0xN".
std::vector<TSnapshot> ParseGpsimDumps(const std::string& output) {
  std::vector<TSnapshot> snapshots;
  TSnapshot current;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 6 && line[4] == ':' && line[5] == ' ' &&
        line.find_first_not_of("0123456789abcdef") == 4) {
      unsigned address = std::stoul(line.substr(0, 4), nullptr, 16);
      std::istringstream cells(line.substr(5));
      std::string cell;
      for (int i = 0; i < 16 && cells >> cell; ++i, ++address)
        if (cell != "--")
          current.registers[uint16_t(address)] = uint8_t(std::stoul(cell, nullptr, 16));
    } else if (line.rfind("W = ", 0) == 0) {
      current.w = int(std::stoul(line.substr(4), nullptr, 16));
    } else if (line.rfind("pc = 0x", 0) == 0) {
      current.pc = int(std::stoul(line.substr(7), nullptr, 16));
      snapshots.push_back(current);
      current = {};
    }
  }
  return snapshots;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<TSnapshot> RunInGpsim(const TTempDir& folder, const std::string& name) {
  // One instruction per step: "step N" counts the cycle of a skipped instruction as a step.
  std::string script;
  for (int i = 0; i < kInstructions; ++i)
    script += "step 1\ndump\n";
  script += "quit\n";
  test::WriteTextFile(folder.File(name + ".stc"), script);
  EXPECT_TRUE(RunIn(folder.Path(), {"sh", "-c",
                                    "gpsim -i -S disable -s " + name + ".cod -c " + name +
                                        ".stc > " + name + ".out 2>&1"}));
  return ParseGpsimDumps(ReadAll(folder.File(name + ".out")));
}

std::vector<uint16_t> ProgramWords(const std::string& hexPath, const TPicCoreShape& shape) {
  std::vector<uint16_t> words(shape.programWords, shape.baseline ? 0x0FFF : 0x3FFF);
  for (const auto& [address, byte] : test::ReadHexFile(hexPath)) {
    const uint32_t word = address / 2;
    if (word >= words.size())
      continue;  // configuration and ID words
    words[word] = uint16_t(address % 2 ? (words[word] & 0x00FF) | (byte << 8)
                                       : (words[word] & 0xFF00) | byte);
  }
  return words;
}

void PrintTo(const TProgramCase& c, std::ostream* out) {
  *out << c.source << " on " << c.chip;
}

class GpsimCrossCheck : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(GpsimCrossCheck, CoreAgreesWithGpsimAtEveryCheckpoint) {
  const TProgramCase& c = GetParam();
  TTempDir folder;
  const std::string source = std::string(TETHRA_SOURCE_DIR) + "/tests/sim/programs/" + c.source;
  ASSERT_TRUE(
      RunIn(folder.Path(), {"gpasm", "-q", "-o", std::string(c.source) + ".hex", source + ".asm"}));
  const std::vector<TSnapshot> reference = RunInGpsim(folder, c.source);
  ASSERT_EQ(reference.size(), size_t(kInstructions))
      << ReadAll(folder.File(std::string(c.source) + ".out"));

  const TPicCoreShape shape = PicCoreShape(c.chip, c.twelveBit, c.programWords);
  const std::vector<uint16_t> program =
      ProgramWords(folder.File(std::string(c.source) + ".hex"), shape);
  std::unique_ptr<TPicCore> core =
      TPicCore::Create(shape, [&program](uint32_t address) { return program.at(address); });
  core->PowerOn();
  for (int done = 1; done <= kInstructions; ++done) {
    core->Step();
    const TSnapshot& expected = reference[size_t(done - 1)];
    SCOPED_TRACE(std::string(c.source) + " after " + std::to_string(done) + " instructions");
    ASSERT_EQ(int(core->Pc()), expected.pc);
    ASSERT_EQ(int(core->W()), expected.w);
    for (const TRange& range : c.compared) {
      for (uint16_t address = range.first; address <= range.last; ++address) {
        const auto found = expected.registers.find(address);
        ASSERT_NE(found, expected.registers.end()) << "gpsim has no register " << address;
        ASSERT_EQ(int(core->Registers().Peek(address)), int(found->second))
            << "register 0x" << std::hex << address;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, GpsimCrossCheck, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.source); });

// The PIC18 core on a PIC18F452 program (gpsim shows its PC as an instruction-word address).
// Compared: the general purpose registers, and the special function registers the program
// decides (STATUS, BSR, the multiplier, the table pointer and latch, TMR0 and its control, INTCON,
// the stack pointer and the top of the stack); the FSRs through the copies the program makes.
const std::vector<TRange> kPic18Registers = {
    {0x000, 0x5FF}, {0xFD5, 0xFD8}, {0xFE0, 0xFE0}, {0xFF2, 0xFF8}, {0xFFC, 0xFFF}};
constexpr uint32_t kPic18F452ProgramBytes = 0x8000;

TEST(GpsimCrossCheckPic18, CoreAgreesWithGpsimAtEveryCheckpoint) {
  const std::string name = "pic18_ops";
  TTempDir folder;
  const std::string source = std::string(TETHRA_SOURCE_DIR) + "/tests/sim/programs/" + name;
  ASSERT_TRUE(RunIn(folder.Path(), {"gpasm", "-q", "-o", name + ".hex", source + ".asm"}));
  const std::vector<TSnapshot> reference = RunInGpsim(folder, name);
  ASSERT_EQ(reference.size(), size_t(kInstructions)) << ReadAll(folder.File(name + ".out"));

  std::vector<uint8_t> program(kPic18F452ProgramBytes, 0xFF);
  for (const auto& [address, byte] : test::ReadHexFile(folder.File(name + ".hex")))
    if (address < program.size())
      program[address] = byte;
  TPic18Core core({.programBytes = kPic18F452ProgramBytes, .accessSplit = 0x80},
                  [&program](uint32_t address) {
                    return uint16_t(program.at(address) | program.at(address + 1) << 8);
                  });
  core.PowerOn();
  for (int done = 1; done <= kInstructions; ++done) {
    core.Step();
    const TSnapshot& expected = reference[size_t(done - 1)];
    SCOPED_TRACE(name + " after " + std::to_string(done) + " instructions");
    ASSERT_EQ(int(core.ProgramCounter()), 2 * expected.pc);
    ASSERT_EQ(int(core.W()), expected.w);
    for (const TRange& range : kPic18Registers) {
      for (uint16_t address = range.first; address <= range.last; ++address) {
        const auto found = expected.registers.find(address);
        ASSERT_NE(found, expected.registers.end()) << "gpsim has no register " << address;
        ASSERT_EQ(int(core.Peek(address)), int(found->second))
            << "register 0x" << std::hex << address;
      }
    }
  }
}

}  // namespace
}  // namespace tethra::sim
