// How much of a core the host spends while the link waits on a unit that does not answer. The
// waits block in the port between calls of the idle hook, so a 2 s wait should cost a few
// milliseconds of CPU; a spinning wait would cost the whole 2 s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "driver/link/comdeviceu.h"
#include "driver/link/vyxll.h"
#include "platform/applicationinfo.h"
#include "platform/clock.h"
#include "sim/core/simunit.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int idleCalls = 0;
void CountIdle() {
  ++idleCalls;
}

void SilentUnitReceive(benchmark::State& state) {
  tethra::sim::TSimUnit unit({.kind = tethra::sim::TUnitKind::kSilent});
  tethra::TicdDevicePort port;
  port.SetPortName(unit.Url());
  port.Open();
  tethra::TApplicationInfo::Instance().SetIdleCallback(CountIdle);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpuStart = CpuSeconds();
    const int64_t wallStart = tethra::MonotonicMs();
    tethra::VYXPacket packet;
    benchmark::DoNotOptimize(tethra::ReceivePacket(port, packet, 2000));
    cpu += CpuSeconds() - cpuStart;
    wall += double(tethra::MonotonicMs() - wallStart) / 1000.0;
  }
  tethra::TApplicationInfo::Instance().SetIdleCallback(nullptr);
  state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
  state.counters["idle_calls_per_s"] = double(idleCalls) / wall;
  std::printf(
      "waited %.2f s on a silent unit using %.3f s of CPU (%.2f%% of a core), idle hook "
      "called %.0f times a second\n",
      wall, cpu, 100.0 * cpu / wall, double(idleCalls) / wall);
}
BENCHMARK(SilentUnitReceive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
