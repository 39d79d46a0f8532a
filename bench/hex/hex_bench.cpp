// Loading a 1 MiB Intel HEX file into a target image, against objcopy converting the same file
// to binary in the same run. Prints both, and the ratio objcopy time / load time (above 1: the
// loader is faster).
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

#include "driver/targets/fileloaders.h"
#include "driver/targets/hexloader.h"
#include "driver/targets/memoryimage.h"
#include "driver/targets/virtualchip.h"

extern char** environ;

namespace {

using namespace tethra;

constexpr size_t kFileSize = 1024 * 1024;

// Files every block into its image the way a family object keeps program memory.
class TImageTarget : public TVirtualChip {
 public:
  bool TargetReady() override { return true; }
  bool VerifyAfterWrite() override { return false; }
  bool AcceptBlock(const memdata& block, THEXLoader*) override {
    Image.ProgramBlocks.emplace_back(block);
    return true;
  }
  void ClearImage() override { Image.Clear(); }
  TMemoryImage Image;
};

struct BenchFiles {
  std::string folder;
  std::string hex;
  std::string binary;
  size_t dataBytes = 0;
};

// Contiguous program data from address 0 in 16-byte records, with the extended address records
// every 64 KiB, until the file reaches 1 MiB.
const BenchFiles& Files() {
  static BenchFiles files = [] {
    BenchFiles made;
    std::string pattern = (std::filesystem::temp_directory_path() / "tethra-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    made.folder = pattern;
    made.hex = made.folder + "/image.hex";
    made.binary = made.folder + "/image.bin";
    // A data record of 16 bytes is a 45-character line; an extended address record 17.
    constexpr size_t kRecordLine = 45;
    constexpr size_t kAddressLine = 17;
    THEXWriter writer;
    size_t textSize = 0;
    uint32_t address = 0;
    uint32_t seed = 12345;
    while (textSize < kFileSize) {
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
  }();
  return files;
}

void LoadHexIntoImage(benchmark::State& state) {
  const BenchFiles& files = Files();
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(files.hex)));
  state.counters["blocks"] = static_cast<double>(blocks);
}

void ObjcopyHexToBinary(benchmark::State& state) {
  const BenchFiles& files = Files();
  const char* argv[] = {
      "objcopy", "-I", "ihex", "-O", "binary", files.hex.c_str(), files.binary.c_str(), nullptr};
  for (auto _ : state) {
    pid_t child;
    if (posix_spawnp(&child, "objcopy", nullptr, nullptr, const_cast<char* const*>(argv),
                     environ) != 0) {
      state.SkipWithError("objcopy cannot be started");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("objcopy failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(files.hex)));
}

// Keeps the mean real time per iteration of each benchmark for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds_[run.run_name.function_name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    auto load = seconds_.find("LoadHexIntoImage");
    auto objcopy = seconds_.find("ObjcopyHexToBinary");
    if (load == seconds_.end() || objcopy == seconds_.end()) {
      return;
    }
    const BenchFiles& files = Files();
    double megabytes = static_cast<double>(std::filesystem::file_size(files.hex)) / (1024 * 1024);
    std::printf("\nHEX file: %zu bytes (%zu data bytes)\n",
                static_cast<size_t>(std::filesystem::file_size(files.hex)), files.dataBytes);
    std::printf("load into image: %.3f ms, %.1f MiB/s\n", load->second * 1e3,
                megabytes / load->second);
    std::printf("objcopy -I ihex -O binary: %.3f ms, %.1f MiB/s\n", objcopy->second * 1e3,
                megabytes / objcopy->second);
    std::printf("ratio objcopy time / load time: %.2f\n", objcopy->second / load->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK(LoadHexIntoImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ObjcopyHexToBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  std::filesystem::remove_all(Files().folder);
  benchmark::Shutdown();
  return 0;
}
