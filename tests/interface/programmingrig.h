// The bench of the programming tests: programs that gputils builds at test time, HEX files read
// back as bytes, and one driver library connected to one simulated unit with a target chip.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/interface/hostrig.h"

namespace tethra::test {

// The chip database the build compiles from data/chips.
extern const std::string kDatabase;

// The little-endian word at a file address; both bytes must be there.
uint16_t WordAt(const ByteMap& bytes, uint32_t fileAddress);

// A program for the chip (gputils' processor name): code at 0 and 0x100, a filled range, ID
// locations, configuration and data EEPROM.
std::string ProgramSource(const std::string& processor, const std::string& config, bool eeprom,
                          int fillWords = 0x180);

struct TBuiltFile {
  std::string hex;
  std::string coff;
};

// Assembles and links name.asm in the folder: name.hex and name.cof.
TBuiltFile Build(const std::string& folder, const std::string& name, const std::string& source);

// Assembles name.asm in the folder in absolute mode, without linking: name.hex.
std::string AssembleHex(const std::string& folder, const std::string& name,
                        const std::string& source);

// One library connected to one simulated unit with a target chip (none for an empty name).
class TProgrammingRig {
 public:
  struct TOptions {
    std::string model;  // default: the build's usual unit
    std::optional<sim::TUnitKind> kind;
    bool newerEstablish = true;
    // A slot loader's slots (model "Ferry"); the chip above then goes nowhere.
    std::vector<sim::TSlotOptions> loaderSlots;
    // The host declares which software it supports before it connects, so that a slot loader
    // runs without its maximum-compatibility mode.
    bool declaresSupport = false;
    // The seed of the unit's random line faults.
    uint64_t seed = 1;
  };

  TProgrammingRig(const TBuild& build, const std::string& chip)
      : TProgrammingRig(build, chip, {}) {}
  TProgrammingRig(const TBuild& build, const std::string& chip, const TOptions& options);
  // A declared support is taken back: the next host starts undeclared.
  ~TProgrammingRig();
  TProgrammingRig(const TProgrammingRig&) = delete;
  TProgrammingRig& operator=(const TProgrammingRig&) = delete;

  template <typename Fn, typename... Args>
  bool Call(const char* name, Args... args) {
    TethraShortText msg{};
    const bool result = library.Bind<Fn>(name)(args..., msg, 255) != 0;
    message = Text(msg);
    return result;
  }

  bool Download(const std::string& file, TethraProgressCallback progress = nullptr,
                uint8_t debug = 0);
  // DBG_DOWNLOAD_TO_TARGET1 with the erase flag given.
  bool Download1(const std::string& file, uint8_t eraseFlag,
                 TethraProgressCallback progress = nullptr);
  bool Verify(const std::string& file);
  bool Upload(const std::string& file);
  bool Erase(uint8_t kind);
  bool BlankCheck(int32_t region);
  bool ForceChip(const std::string& name);
  bool Calibrate(uint8_t icdChip);
  // The lines of DBG_GET_OPTIONS.
  std::vector<std::string> Options() const;
  // The verification report; empty when the last verify found nothing.
  std::string Results();
  std::string TargetName();
  bool Locked() const { return library.Locked(); }

  uint32_t Cell(sim::TMemory memory, size_t index) const {
    return unit.ReadCells(memory, index, 1).at(0);
  }

  TUnitBench bench;
  sim::TSimUnit& unit;
  THostLibrary library;
  std::string settings;
  bool connected = false;
  std::string message;

 private:
  bool declaredSupport_ = false;
};

// Every byte the file gives for program memory, IDs, configuration and EEPROM of a 14-bit part
// is in the chip.
void ExpectChipHolds(const TProgrammingRig& rig, const ByteMap& file);

}  // namespace tethra::test
