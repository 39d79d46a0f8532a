// A full PIC16F877A image (8K program words, 256 EEPROM bytes, the configuration word) downloaded
// and verified through each library, as a host calls it, against a simulated unit that takes as
// long as real hardware would: the wire at the line rate both ways, the USB bridge's latency and
// the chip's flash times. The simulator adds up that time; the host's wall time over it shows
// what the library itself costs, and the CPU time of the calling thread what it costs the host.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "bench/common/fullimage.h"
#include "platform/clock.h"
#include "tests/interface/hostrig.h"

namespace {

using namespace tethra;
using namespace tethra::test;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Download(benchmark::State& state, const TBuild& build) {
  UseSimulatedD2XX();
  TUnitBench bench;
  sim::TSimUnit& unit =
      bench.AddUnit({.model = build.usb ? "Wren-40" : "Rook40",
                     .chipName = "PIC16F877A",
                     .chipDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat",
                     .time = sim::TTimeModel::kRealistic});
  const std::string settings = bench.SettingsFor(build, unit);
  const std::string file = bench.Folder() + "/full.hex";
  WriteTextFile(file, bench::FullImage().hex);

  THostLibrary library(build);
  if (!library.Loaded() || !library.Establish(settings)) {
    state.SkipWithError(("cannot connect: " + library.Msg()).c_str());
    return;
  }
  const auto download = library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET");
  const std::vector<uint8_t> name = ShortText(file);
  double wall = 0, floor = 0, cpu = 0, pauses = 0, settle = 0;
  for (auto _ : state) {
    unit.With([](sim::TUnitCore& core) { core.ResetAccountedTime(); });
    uint8_t debug = 0;
    TethraShortText msg{};
    const double cpuStart = ThreadCpuSeconds();
    const int64_t wallStart = MonotonicMs();
    const bool done = download(name.data(), &debug, nullptr, msg, 255) != 0;
    wall += double(MonotonicMs() - wallStart);
    cpu += (ThreadCpuSeconds() - cpuStart) * 1000.0;
    unit.With([&](sim::TUnitCore& core) {
      floor += core.AccountedMs();
      pauses += core.HostPauseMs();
      settle += core.LongestHostPauseMs();
    });
    if (!done) {
      state.SkipWithError(("download failed: " + Text(msg)).c_str());
      return;
    }
  }
  const double n = double(state.iterations());
  state.counters["wall_ms"] = wall / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = wall / floor;
  state.counters["ratio_without_settling"] = (wall - settle) / floor;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  std::printf(
      "%s: %.0f ms wall, %.0f ms floor (wire, latency, flash), ratio %.3f; host CPU %.0f ms "
      "(%.2f%% of wall)\n"
      "  the line waited %.0f ms for the host, %.0f ms of it in one pause (the supply's settling "
      "time before detection); without that pause the ratio is %.3f\n",
      build.file, wall / n, floor / n, wall / floor, cpu / n, 100.0 * cpu / wall, pauses / n,
      settle / n, (wall - settle) / floor);
}

BENCHMARK_CAPTURE(Download, serial_115200, kSerialBuild)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Download, usb_250000, kUsbBuild)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
