// The noise soak: three operations on a PIC16F877A through libtethra.so, or libtethrau.so with
// --usb, against simulated units whose line corrupts one byte in N at random, both ways. Each run
// connects on a clean line and switches the noise on only for each operation:
//   program  a full download (program, EEPROM, configuration, then the library's own verify);
//   verify   a stand-alone verify of the file, on a chip that holds it (even runs) or that differs
//            from it in one program word (odd runs);
//   read     a read-back of the whole chip to a HEX file, on a chip that holds the file.
// Before verify and read the simulated chip is set to the file directly, so that every operation
// starts from a known chip. Each outcome is then checked against the chip itself: an operation
// that reports success with a wrong answer (a download reported as verified that left wrong data,
// a verify that passes a chip that differs, a read whose file differs from the chip) is a false
// success, counted apart from the clean failures (an error message, or differences reported for a
// chip that holds the file).
//
//   bench_noise [--runs N] [--seed S] [--usb] [--verbose] [N ...]   (default: 20 runs, 2000 500)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/common/fullimage.h"
#include "tests/interface/hostrig.h"

namespace {

using namespace tethra;
using namespace tethra::test;

struct TSoakOptions {
  int runs = 20;
  uint64_t seed = 1;
  bool usb = false;
  bool verbose = false;
  std::vector<int> levels;
};

enum class TOutcome { kVerified, kCleanFailure, kFalseSuccess };

struct TRunResult {
  TOutcome outcome = TOutcome::kCleanFailure;
  std::string message;
};

enum TOperation { kProgram, kVerify, kRead, kOperations };
constexpr const char* kOperationNames[kOperations] = {"program", "verify", "read"};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "Usage: bench_noise [--runs N] [--seed S] [--usb] [--verbose] [N ...]\n"
               "  N: one byte in N corrupted on the line, both ways\n");
  std::exit(2);
}

TSoakOptions ParseArguments(int argc, char** argv) {
  TSoakOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto number = [&] {
      if (++i >= argc)
        Usage();
      return std::strtoull(argv[i], nullptr, 10);
    };
    if (argument == "--runs") {
      options.runs = int(number());
    } else if (argument == "--seed") {
      options.seed = number();
    } else if (argument == "--usb") {
      options.usb = true;
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument.find_first_not_of("0123456789") == std::string::npos) {
      options.levels.push_back(std::atoi(argument.c_str()));
    } else {
      Usage();
    }
  }
  if (options.levels.empty())
    options.levels = {2000, 500};
  if (options.runs <= 0)
    Usage();
  return options;
}

std::string VerificationReport(const THostLibrary& library) {
  const auto get =
      library.Bind<TethraFn_DBG_GET_VERIFICATION_RESULTS>("DBG_GET_VERIFICATION_RESULTS");
  int32_t needed = 0;
  TethraShortText text{};
  if (!get(nullptr, 0, &needed, text) || needed <= 0)
    return {};
  std::vector<char> buffer(size_t(needed), '\0');
  get(buffer.data(), needed, &needed, text);
  return buffer.data();
}

// Whether the chip holds the image: every program word and every EEPROM byte.
bool ChipHolds(const sim::TSimUnit& unit, const bench::TFullImage& image) {
  const std::vector<uint32_t> program =
      unit.ReadCells(sim::TMemory::kProgram, 0, image.program.size());
  const std::vector<uint32_t> eeprom =
      unit.ReadCells(sim::TMemory::kEeprom, 0, image.eeprom.size());
  for (size_t i = 0; i < image.program.size(); ++i) {
    if (program[i] != image.program[i])
      return false;
  }
  for (size_t i = 0; i < image.eeprom.size(); ++i) {
    if (eeprom[i] != image.eeprom[i])
      return false;
  }
  return unit.ReadCells(sim::TMemory::kConfig, 0, 1).at(0) == bench::kFullImageConfigWord;
}

// Puts the file's contents into the simulated chip, as a good download leaves it.
void SetChip(sim::TSimUnit& unit, const bench::TFullImage& image) {
  unit.WriteCells(sim::TMemory::kProgram, 0,
                  std::vector<uint32_t>(image.program.begin(), image.program.end()));
  unit.WriteCells(sim::TMemory::kEeprom, 0,
                  std::vector<uint32_t>(image.eeprom.begin(), image.eeprom.end()));
  unit.WriteCells(sim::TMemory::kConfig, 0, {bench::kFullImageConfigWord});
}

// Where a PIC16F877A's data EEPROM and configuration word lie in a HEX file.
constexpr uint32_t kEepromFileAddress = 0x4200;
constexpr uint32_t kConfigFileAddress = 0x400E;

// Whether a file read back gives every program word, EEPROM byte and the configuration word as
// the chip holds them.
bool FileMatchesChip(const std::string& file, const sim::TSimUnit& unit) {
  const ByteMap bytes = ReadHexFile(file);
  auto word = [&](uint32_t address) -> int64_t {
    const auto low = bytes.find(address), high = bytes.find(address + 1);
    if (low == bytes.end() || high == bytes.end())
      return -1;
    return low->second | high->second << 8;
  };
  const std::vector<uint32_t> program =
      unit.ReadCells(sim::TMemory::kProgram, 0, bench::kFullImageProgramWords);
  for (uint32_t i = 0; i < program.size(); ++i) {
    if (word(2 * i) != program[i])
      return false;
  }
  const std::vector<uint32_t> eeprom =
      unit.ReadCells(sim::TMemory::kEeprom, 0, bench::kFullImageEepromBytes);
  for (uint32_t i = 0; i < eeprom.size(); ++i) {
    if (word(kEepromFileAddress + 2 * i) != eeprom[i])
      return false;
  }
  return word(kConfigFileAddress) == unit.ReadCells(sim::TMemory::kConfig, 0, 1).at(0);
}

// Runs body with the line corrupting one byte in level, both ways; the line is clean again after.
template <typename Body>
auto WithNoise(sim::TSimUnit& unit, int level, Body body) {
  const sim::TLineFaultRates noise{.corrupt = 1.0 / level};
  unit.SetFaultRates(sim::TDirection::kToUnit, noise);
  unit.SetFaultRates(sim::TDirection::kToHost, noise);
  const auto result = body();
  unit.SetFaultRates(sim::TDirection::kToUnit, {});
  unit.SetFaultRates(sim::TDirection::kToHost, {});
  return result;
}

TRunResult Program(THostLibrary& library, sim::TSimUnit& unit, const bench::TFullImage& image,
                   const std::string& file, int level) {
  const auto download = library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET");
  const std::vector<uint8_t> name = ShortText(file);
  uint8_t debug = 0;
  TethraShortText msg{};
  const bool done =
      WithNoise(unit, level, [&] { return download(name.data(), &debug, nullptr, msg, 255) != 0; });
  const bool holds = ChipHolds(unit, image);
  const char* chip = holds ? " (the chip holds the file)" : " (the chip differs from the file)";
  if (!done)
    return {TOutcome::kCleanFailure, Text(msg) + chip};
  const std::string report = VerificationReport(library);
  if (!report.empty())
    return {TOutcome::kCleanFailure, "verify found differences" + std::string(chip)};
  if (!holds)
    return {TOutcome::kFalseSuccess, "reported verified, but the chip differs from the file"};
  return {TOutcome::kVerified, {}};
}

TRunResult Verify(THostLibrary& library, sim::TSimUnit& unit, const bench::TFullImage& image,
                  const std::string& file, int level, bool altered) {
  SetChip(unit, image);
  if (altered) {
    constexpr size_t kWord = 0x345;
    unit.WriteCells(sim::TMemory::kProgram, kWord, {uint32_t(image.program[kWord] ^ 0x0101)});
  }
  const auto verify = library.Bind<TethraFn_DBG_VERIFY_HEX_FILE>("DBG_VERIFY_HEX_FILE");
  const std::vector<uint8_t> name = ShortText(file);
  TethraShortText msg{};
  const bool done =
      WithNoise(unit, level, [&] { return verify(name.data(), nullptr, msg, 255) != 0; });
  const char* chip = altered ? " (the chip differs from the file)" : " (the chip holds the file)";
  if (!done)
    return {TOutcome::kCleanFailure, Text(msg) + chip};
  const bool differences = !VerificationReport(library).empty();
  if (altered && !differences)
    return {TOutcome::kFalseSuccess, "verify passed a chip that differs from the file"};
  if (!altered && differences)
    return {TOutcome::kCleanFailure, "verify found differences" + std::string(chip)};
  return {TOutcome::kVerified, {}};
}

TRunResult Read(THostLibrary& library, sim::TSimUnit& unit, const bench::TFullImage& image,
                const std::string& folder, int level) {
  SetChip(unit, image);
  const std::string file = folder + "/read.hex";
  std::remove(file.c_str());
  const auto upload = library.Bind<TethraFn_DBG_UPLOAD_FROM_TARGET>("DBG_UPLOAD_FROM_TARGET");
  const std::vector<uint8_t> name = ShortText(file);
  TethraShortText msg{};
  const bool done =
      WithNoise(unit, level, [&] { return upload(name.data(), nullptr, msg, 255) != 0; });
  if (!done)
    return {TOutcome::kCleanFailure, Text(msg)};
  if (!FileMatchesChip(file, unit))
    return {TOutcome::kFalseSuccess, "read reported success, but the file differs from the chip"};
  return {TOutcome::kVerified, {}};
}

// One run: the three operations, each on the same noise level, one connection.
std::vector<TRunResult> Run(const TBuild& build, const bench::TFullImage& image, int level,
                            uint64_t seed, int run) {
  TUnitBench bench;
  sim::TSimUnit& unit =
      bench.AddUnit({.model = build.usb ? "Wren-40" : "Rook40",
                     .chipName = "PIC16F877A",
                     .chipDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat",
                     .seed = seed});
  const std::string settings = bench.SettingsFor(build, unit);
  const std::string file = bench.Folder() + "/full.hex";
  WriteTextFile(file, image.hex);
  THostLibrary library(build);
  if (!library.Loaded() || !library.Establish(settings)) {
    const TRunResult none{TOutcome::kCleanFailure,
                          "cannot connect on a clean line: " + library.Msg()};
    return {none, none, none};
  }
  std::vector<TRunResult> results(kOperations);
  results[kProgram] = Program(library, unit, image, file, level);
  results[kVerify] = Verify(library, unit, image, file, level, run % 2 != 0);
  results[kRead] = Read(library, unit, image, bench.Folder(), level);
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  const TSoakOptions options = ParseArguments(argc, argv);
  UseSimulatedD2XX();
  const TBuild& build = options.usb ? kUsbBuild : kSerialBuild;
  const bench::TFullImage image = bench::FullImage();
  struct TRow {
    int level = 0, runs = 0, verified = 0, failed = 0, falseSuccess = 0;
  };
  std::vector<TRow> rows[kOperations];
  std::map<std::string, int> messages;
  for (int level : options.levels) {
    TRow row[kOperations];
    for (int run = 0; run < options.runs; ++run) {
      const uint64_t seed = options.seed + uint64_t(run) * 2;
      const std::vector<TRunResult> results = Run(build, image, level, seed, run);
      for (int op = 0; op < kOperations; ++op) {
        const TRunResult& result = results[size_t(op)];
        TRow& r = row[op];
        r.level = level;
        ++r.runs;
        r.verified += result.outcome == TOutcome::kVerified;
        r.failed += result.outcome == TOutcome::kCleanFailure;
        r.falseSuccess += result.outcome == TOutcome::kFalseSuccess;
        const std::string head =
            std::string(kOperationNames[op]) + ", 1 in " + std::to_string(level) + ": ";
        if (!result.message.empty())
          ++messages[head + result.message];
        if (options.verbose) {
          std::fprintf(stderr, "%sseed %llu: %s\n", head.c_str(),
                       static_cast<unsigned long long>(seed),
                       result.message.empty() ? "right" : result.message.c_str());
        }
      }
    }
    for (int op = 0; op < kOperations; ++op)
      rows[op].push_back(row[op]);
  }
  std::printf("%s, %d runs per level on a PIC16F877A (full image)\n", build.file, options.runs);
  std::printf("verified: program verified, verify answered right, read gave the chip's data\n\n");
  std::printf("%-10s %-12s %6s %9s %16s %16s\n", "operation", "noise", "runs", "verified",
              "clean failures", "false successes");
  int falseSuccesses = 0;
  for (int op = 0; op < kOperations; ++op) {
    for (const TRow& row : rows[op]) {
      const std::string noise = "1 in " + std::to_string(row.level);
      std::printf("%-10s %-12s %6d %9d %16d %16d\n", kOperationNames[op], noise.c_str(), row.runs,
                  row.verified, row.failed, row.falseSuccess);
      falseSuccesses += row.falseSuccess;
    }
  }
  if (!messages.empty()) {
    std::printf("\nFailures:\n");
    for (const auto& [message, count] : messages)
      std::printf("  %3d x %s\n", count, message.c_str());
  }
  return falseSuccesses == 0 ? 0 : 1;
}
