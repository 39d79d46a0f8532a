// Chip lookups on a database of 2,000 generated chip records, written into a temporary folder:
// by name and by device ID through the process-wide database, as detection and the host's chip
// selection look chips up. The first lookup reads and indexes the file; the benchmark measures
// the lookups after it, which only look at the file's stamp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/pc_chipr.h"

namespace {

using namespace tethra;

constexpr int kRecords = 2000;
// Device IDs step by 0x20: the low five bits are the revision the mask drops.
constexpr uint16_t kFirstDeviceId = 0x0100;
constexpr uint16_t kDeviceIdStep = 0x20;
constexpr uint16_t kDeviceIdMask = 0xFFE0;

std::string ChipName(int n) {
  char name[24];  // room for any int, which the sanitizer build's range analysis asks for
  std::snprintf(name, sizeof name, "PIC16F%04d", n);
  return name;
}

uint16_t DeviceIdOf(int n) {
  return static_cast<uint16_t>(kFirstDeviceId + n * kDeviceIdStep);
}

struct TBenchDatabase {
  std::filesystem::path folder;
  std::string path;
  TBenchDatabase() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tethra-chipdb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    path = (folder / "devices4.dat").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int n = 0; n < kRecords; ++n) {
      TChipRecord record;
      record.SetName(ChipName(n));
      record.SetKind(RecordKind::Chip);
      record.SetU8(chipfield::kFamily, kFamily14Bit);
      record.SetU16(chipfield::kDeviceId, DeviceIdOf(n));
      record.SetU16(chipfield::kDeviceIdMask, kDeviceIdMask);
      out.write(reinterpret_cast<const char*>(record.Bytes.data()), kChipRecordSize);
    }
    out.close();
    SetChipDatabase(path);
  }
  ~TBenchDatabase() { std::filesystem::remove_all(folder); }
};

const TBenchDatabase& Database() {
  static TBenchDatabase database;
  return database;
}

void LookupByName(benchmark::State& state) {
  Database();
  // Spread over the whole file: a scan would cost the most for the last records.
  std::vector<std::string> names;
  for (int n = 0; n < kRecords; n += 97)
    names.push_back(ChipName(n));
  names.push_back(ChipName(kRecords - 1));
  size_t next = 0;
  TChipRecord record;
  for (auto _ : state) {
    if (!FindChipRecord(names[next], record)) {
      state.SkipWithError("a generated chip was not found");
      break;
    }
    next = (next + 1) % names.size();
  }
  state.counters["records"] = kRecords;
}

void LookupByDeviceId(benchmark::State& state) {
  Database();
  int n = 0;
  for (auto _ : state) {
    const uint16_t id = static_cast<uint16_t>(DeviceIdOf(n) | 0x03);  // revision 3
    if (!FindChipByDeviceId(id, kAllFamilies)) {
      state.SkipWithError("a generated device ID was not found");
      break;
    }
    n = (n + 97) % kRecords;
  }
  state.counters["records"] = kRecords;
}

// What the first lookup after a change pays: reading and indexing the whole file.
void ReadAndIndex(benchmark::State& state) {
  const std::string& path = Database().path;
  TChipRecord record;
  for (auto _ : state) {
    TChipDatabase database(path);
    benchmark::DoNotOptimize(database.FindChipRecord(ChipName(kRecords - 1), record));
  }
  state.counters["records"] = kRecords;
}

}  // namespace

BENCHMARK(LookupByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupByDeviceId)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadAndIndex)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
