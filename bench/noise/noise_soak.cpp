// The noise soak: full PIC16F877A downloads (program, EEPROM, configuration, then the library's
// own verify) through libtethra.so, or libtethrau.so with --usb, against simulated units whose
// line corrupts one byte in N at random, both ways. Each run connects on a clean line, switches
// the noise on for the download, and then compares the simulated chip with the image itself, so
// that a download the library reports as verified but that left wrong data is counted apart.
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

TRunResult Run(const TBuild& build, const bench::TFullImage& image, int level, uint64_t seed) {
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
  if (!library.Loaded() || !library.Establish(settings))
    return {TOutcome::kCleanFailure, "cannot connect on a clean line: " + library.Msg()};

  const sim::TLineFaultRates noise{.corrupt = 1.0 / level};
  unit.SetFaultRates(sim::TDirection::kToUnit, noise);
  unit.SetFaultRates(sim::TDirection::kToHost, noise);
  const auto download = library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET");
  const std::vector<uint8_t> name = ShortText(file);
  uint8_t debug = 0;
  TethraShortText msg{};
  const bool done = download(name.data(), &debug, nullptr, msg, 255) != 0;
  unit.SetFaultRates(sim::TDirection::kToUnit, {});
  unit.SetFaultRates(sim::TDirection::kToHost, {});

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

}  // namespace

int main(int argc, char** argv) {
  const TSoakOptions options = ParseArguments(argc, argv);
  UseSimulatedD2XX();
  const TBuild& build = options.usb ? kUsbBuild : kSerialBuild;
  const bench::TFullImage image = bench::FullImage();
  struct TRow {
    int level, runs = 0, verified = 0, failed = 0, falseSuccess = 0;
  };
  std::vector<TRow> rows;
  std::map<std::string, int> messages;
  for (int level : options.levels) {
    TRow row{.level = level};
    for (int run = 0; run < options.runs; ++run) {
      const TRunResult result = Run(build, image, level, options.seed + uint64_t(run) * 2);
      ++row.runs;
      row.verified += result.outcome == TOutcome::kVerified;
      row.failed += result.outcome == TOutcome::kCleanFailure;
      row.falseSuccess += result.outcome == TOutcome::kFalseSuccess;
      if (!result.message.empty())
        ++messages["1 in " + std::to_string(level) + ": " + result.message];
      if (options.verbose) {
        std::fprintf(stderr, "1 in %d, run %d: %s\n", level, run + 1,
                     result.message.empty() ? "verified" : result.message.c_str());
      }
    }
    rows.push_back(row);
  }
  std::printf("%s, %d full PIC16F877A downloads per level\n\n", build.file, options.runs);
  std::printf("%-14s %6s %9s %16s %16s\n", "noise", "runs", "verified", "clean failures",
              "false successes");
  for (const TRow& row : rows) {
    const std::string noise = "1 in " + std::to_string(row.level);
    std::printf("%-14s %6d %9d %16d %16d\n", noise.c_str(), row.runs, row.verified, row.failed,
                row.falseSuccess);
  }
  if (!messages.empty()) {
    std::printf("\nFailures:\n");
    for (const auto& [message, count] : messages)
      std::printf("  %3d x %s\n", count, message.c_str());
  }
  int falseSuccesses = 0;
  for (const TRow& row : rows)
    falseSuccesses += row.falseSuccess;
  return falseSuccesses == 0 ? 0 : 1;
}
