// Loading Intel HEX files of 1 MiB and 16 MiB: in this process into a target's image, and as
// whole processes — bench_hexload loading the file into an image and exiting, against objcopy
// converting the same file to binary — with each process's peak memory beside its time. Prints
// the ratios objcopy / loader for time and memory per size (time above 1: the loader is faster;
// memory below 1: the loader needs less).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/hex/imagetarget.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/hexloader.h"

extern char** environ;

namespace {

using namespace tethra;
using tethra::bench::TImageTarget;

constexpr size_t kMiB = 1024 * 1024;

struct BenchFiles {
  std::string hex;
  std::string binary;
  size_t dataBytes = 0;
};

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tethra-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
  }();
  return folder;
}

// Contiguous program data from address 0 in 16-byte records, with the extended address records
// every 64 KiB, until the file reaches the size.
BenchFiles MakeFiles(size_t fileSize) {
  BenchFiles made;
  const std::string stem = Folder() + "/image" + std::to_string(fileSize / kMiB);
  made.hex = stem + ".hex";
  made.binary = stem + ".bin";
  // A data record of 16 bytes is a 45-character line; an extended address record 17.
  constexpr size_t kRecordLine = 45;
  constexpr size_t kAddressLine = 17;
  THEXWriter writer;
  size_t textSize = 0;
  uint32_t address = 0;
  uint32_t seed = 12345;
  while (textSize < fileSize) {
    memdata block{static_cast<int32_t>(address), std::string(16, '\0'), 0};
    for (char& byte : block.Data) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<char>(seed >> 16);
    }
    writer.AddBlock(block);
    textSize += kRecordLine + (address % 0x10000 == 0 && address != 0 ? kAddressLine : 0);
    address += 16;
  }
  made.dataBytes = address;
  if (!writer.WriteFile(made.hex, "", false)) {
    throw std::runtime_error("cannot write " + made.hex);
  }
  return made;
}

const BenchFiles& Files(size_t mebibytes) {
  static std::map<size_t, BenchFiles> files;
  auto found = files.find(mebibytes);
  if (found == files.end()) {
    found = files.emplace(mebibytes, MakeFiles(mebibytes * kMiB)).first;
  }
  return found->second;
}

int64_t FileSize(const BenchFiles& files) {
  return static_cast<int64_t>(std::filesystem::file_size(files.hex));
}

void LoadHexIntoImage(benchmark::State& state) {
  const BenchFiles& files = Files(static_cast<size_t>(state.range(0)));
  size_t blocks = 0;
  for (auto _ : state) {
    TImageTarget target;
    std::string error;
    THexFileLoader(files.hex).LoadInto(target, error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    blocks = target.Image.ProgramBlocks.size();
    benchmark::DoNotOptimize(target.Image.ProgramSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(files));
  state.counters["blocks"] = static_cast<double>(blocks);
}

// Runs the program to its end through bench_hexload --measure, a small parent whose own memory
// does not count; false when it cannot be started or fails. Its peak resident memory in KiB goes
// to peakKiB.
bool RunProcess(const std::vector<std::string>& command, long& peakKiB) {
  const std::string peakFile = Folder() + "/peak";
  std::vector<std::string> all = {TETHRA_HEXLOAD, "--measure", peakFile};
  all.insert(all.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& argument : all) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawn(&child, TETHRA_HEXLOAD, nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  std::ifstream(peakFile) >> peakKiB;
  return true;
}

void Process(benchmark::State& state, bool objcopy) {
  const BenchFiles& files = Files(static_cast<size_t>(state.range(0)));
  const std::vector<std::string> command =
      objcopy ? std::vector<std::string>{"objcopy", "-I",      "ihex",      "-O",
                                         "binary",  files.hex, files.binary}
              : std::vector<std::string>{TETHRA_HEXLOAD, files.hex};
  long peak = 0;
  for (auto _ : state) {
    if (!RunProcess(command, peak)) {
      state.SkipWithError(objcopy ? "objcopy failed" : "bench_hexload failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(files));
  state.counters["peak_KiB"] = static_cast<double>(peak);
}

void LoadHexProcess(benchmark::State& state) {
  Process(state, false);
}

void ObjcopyHexToBinary(benchmark::State& state) {
  Process(state, true);
}

// Keeps the mean real time and the peak memory of each benchmark for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        TResult& result = results_[run.run_name.function_name][run.run_name.args];
        result.seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const auto peak = run.counters.find("peak_KiB");
        if (peak != run.counters.end()) {
          result.peakKiB = peak->second.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto process = results_.find("LoadHexProcess");
    const auto objcopy = results_.find("ObjcopyHexToBinary");
    const auto inProcess = results_.find("LoadHexIntoImage");
    if (process == results_.end() || objcopy == results_.end()) {
      return;
    }
    for (const auto& [args, load] : process->second) {
      const auto other = objcopy->second.find(args);
      if (other == objcopy->second.end()) {
        continue;
      }
      const BenchFiles& files = Files(static_cast<size_t>(std::stoul(args)));
      const double megabytes = static_cast<double>(FileSize(files)) / kMiB;
      std::printf("\nHEX file %s MiB: %lld bytes (%zu data bytes)\n", args.c_str(),
                  static_cast<long long>(FileSize(files)), files.dataBytes);
      if (inProcess != results_.end() && inProcess->second.count(args) != 0) {
        const double seconds = inProcess->second.at(args).seconds;
        std::printf("load into image in this process: %.3f ms, %.1f MiB/s\n", seconds * 1e3,
                    megabytes / seconds);
      }
      std::printf("bench_hexload as a process: %.3f ms, peak %.0f KiB\n", load.seconds * 1e3,
                  load.peakKiB);
      std::printf("objcopy -I ihex -O binary: %.3f ms, peak %.0f KiB\n",
                  other->second.seconds * 1e3, other->second.peakKiB);
      std::printf("ratio objcopy / loader: time %.2f, memory %.2f\n",
                  other->second.seconds / load.seconds, other->second.peakKiB / load.peakKiB);
    }
  }

 private:
  struct TResult {
    double seconds = 0;
    double peakKiB = 0;
  };
  std::map<std::string, std::map<std::string, TResult>> results_;
};

}  // namespace

BENCHMARK(LoadHexIntoImage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadHexProcess)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ObjcopyHexToBinary)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
