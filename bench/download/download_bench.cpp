// A full PIC16F877A image (8K program words, 256 EEPROM bytes, the configuration word), and a full
// image of the largest PIC18 part of the chip database (a PIC18F8720: 128 KiB of program memory,
// 1024 EEPROM bytes, the configuration bytes) and of a dsPIC30F4011 (16,384 instruction words, 1
// KiB of EEPROM, the configuration words), downloaded and verified through each library, as a host
// calls it, against a simulated unit that takes as long as real hardware would: the wire at the
// line rate both ways, the USB bridge's latency and the chip's flash times. The simulator adds up
// that time; the host's wall time over it shows what the library itself costs, and the CPU time of
// the calling thread what it costs the host.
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

// What a benchmark downloads: the chip on the unit, the HEX text, and the bytes the image puts on
// the wire as data.
struct TBenchImage {
  const char* chip;
  std::string hex;
  double bytes;
};

// Program words, EEPROM bytes, the configuration word.
TBenchImage Pic16Image() {
  return {.chip = "PIC16F877A",
          .hex = bench::FullImage().hex,
          .bytes = 2.0 * bench::kFullImageProgramWords + bench::kFullImageEepromBytes + 2.0};
}

// Program bytes, EEPROM bytes, the configuration bytes.
TBenchImage Pic18Image() {
  const bench::TFullPic18Image image = bench::FullPic18Image();
  return {.chip = bench::kFullPic18Chip,
          .hex = image.hex,
          .bytes = double(image.program.size() + image.eeprom.size() + image.config.size())};
}

// A full dsPIC30F4011: every instruction word of its 48 KiB of program memory (16,384 words of
// three bytes at even addresses), every word of its 1 KiB of data EEPROM and its configuration
// words, in the 16-bit HEX layout (four file bytes per word at twice its address). On the wire a
// program word is three bytes, an EEPROM or configuration word two.
TBenchImage DspicImage() {
  constexpr uint32_t kProgramWords = 16384;
  constexpr uint32_t kEepromWords = 512;
  constexpr uint32_t kEepromStart = 0x7FFC00;
  constexpr uint32_t kConfigStart = 0xF80000;
  WordMap words;
  uint32_t value = 0x123456;
  for (uint32_t i = 0; i < kProgramWords; ++i) {
    value = (value * 1103515245u + 12345u) & 0xFFFFFF;
    words[2 * i] = value;
  }
  for (uint32_t i = 0; i < kEepromWords; ++i) {
    value = (value * 1103515245u + 12345u) & 0xFFFFFF;
    words[kEepromStart + 2 * i] = value & 0xFFFF;
  }
  // FOSC, FWDT, FBORPOR and FICD, as the 16-bit download tests give them.
  const WordMap config = {{kConfigStart, 0xC100},
                          {kConfigStart + 2, 0x003F},
                          {kConfigStart + 4, 0x87B3},
                          {kConfigStart + 12, 0x0003}};
  words.insert(config.begin(), config.end());
  return {.chip = "DSPIC30F4011",
          .hex = WideHexText(words),
          .bytes = 3.0 * kProgramWords + 2.0 * kEepromWords + 2.0 * double(config.size())};
}

using TImageSource = TBenchImage (*)();

double WireMsOf(double bytes, uint32_t baud) {
  return bytes * 10.0 * 1000.0 / double(baud);  // a start bit, eight data bits, a stop bit
}

std::string Label(const TBuild& build) {
  return std::string(build.file) + (build.kernel ? " over ftdi_sio" : "");
}

uint32_t LineRate(const TBuild& build) {
  return build.usb ? 250000 : 115200;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A unit that takes as long as real hardware would, with the image's chip; the USB build reaches
// it through the simulated D2XX library, or through the kernel's FTDI driver (kUsbKernelBuild).
sim::TSimUnit& AddRealisticUnit(TUnitBench& bench, const TBuild& build, const char* chip) {
  UseSimulatedD2XX();
  return bench.AddUnit({.model = build.usb ? "Wren-40" : "Rook40",
                        .chipName = chip,
                        .chipDatabase = TETHRA_BUILD_DIR "/share/tethra/devices4.dat",
                        .time = sim::TTimeModel::kRealistic});
}

std::string WriteFullImage(TUnitBench& bench, const TBenchImage& image) {
  const std::string file = bench.Folder() + "/full.hex";
  WriteTextFile(file, image.hex);
  return file;
}

// Such a unit, the full image in a file beside it, and the library, connected by Connect.
struct TConnectedBench {
  TConnectedBench(const TBuild& build, const TBenchImage& image)
      : unit(AddRealisticUnit(bench, build, image.chip)),
        settings(bench.SettingsFor(build, unit)),
        file(WriteFullImage(bench, image)),
        library(build) {}

  // False, with the benchmark marked as failed, when the library cannot connect.
  bool Connect(benchmark::State& state) {
    if (library.Loaded() && library.Establish(settings))
      return true;
    state.SkipWithError(("cannot connect: " + library.Msg()).c_str());
    return false;
  }

  TUnitBench bench;
  sim::TSimUnit& unit;
  const std::string settings;
  const std::string file;
  THostLibrary library;
};

// A download that returns true has verified what it wrote; the differences it found, if any, wait
// in the verification report (empty when there are none).
std::string VerificationReport(const THostLibrary& library) {
  const auto get =
      library.Bind<TethraFn_DBG_GET_VERIFICATION_RESULTS>("DBG_GET_VERIFICATION_RESULTS");
  int32_t needed = 0;
  TethraShortText text{};
  if (get(nullptr, 0, &needed, text) == 0)
    return "no verification results";
  if (needed <= 0)
    return {};
  std::vector<char> buffer(size_t(needed), '\0');
  get(buffer.data(), needed, &needed, text);
  return buffer.data();
}

void Download(benchmark::State& state, const TBuild& build, TImageSource source) {
  const TBenchImage image = source();
  TConnectedBench rig(build, image);
  if (!rig.Connect(state))
    return;
  sim::TSimUnit& unit = rig.unit;
  const auto download = rig.library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET");
  const std::vector<uint8_t> name = ShortText(rig.file);
  double wall = 0, floor = 0, cpu = 0, pauses = 0, settle = 0, chip = 0;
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
      chip += core.ChipBusyMs();
    });
    if (!done) {
      state.SkipWithError(("download failed: " + Text(msg)).c_str());
      return;
    }
    if (const std::string report = VerificationReport(rig.library); !report.empty()) {
      state.SkipWithError(("the download's verify found differences: " + report).c_str());
      return;
    }
  }
  const double n = double(state.iterations());
  // The job's floor: the image's bytes written and read back at the line rate, and the chip's
  // write times; whatever the simulator accounts beyond it is the protocol's own cost.
  const double imageWireMs = WireMsOf(image.bytes, LineRate(build));
  const double jobFloor = 2.0 * imageWireMs + chip / n;
  state.counters["wall_ms"] = wall / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["job_floor_ms"] = jobFloor;
  state.counters["ratio"] = wall / floor;
  state.counters["ratio_without_settling"] = (wall - settle) / floor;
  state.counters["floor_over_job_floor"] = floor / n / jobFloor;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  std::printf(
      "%s %s: job floor %.0f ms (image written and read back %.0f ms, chip writes %.0f ms); the "
      "simulator accounts %.2f times that\n",
      image.chip, Label(build).c_str(), jobFloor, 2.0 * imageWireMs, chip / n,
      floor / n / jobFloor);
  std::printf(
      "%s %s: %.0f ms wall, %.0f ms floor (wire, latency, flash), ratio %.3f; host CPU %.0f ms "
      "(%.2f%% of wall)\n"
      "  the line waited %.0f ms for the host, %.0f ms of it in one pause (the supply's settling "
      "time before detection); without that pause the ratio is %.3f\n",
      image.chip, Label(build).c_str(), wall / n, floor / n, wall / floor, cpu / n,
      100.0 * cpu / wall, pauses / n, settle / n, (wall - settle) / floor);
}

// What a read or a stand-alone verify of the full image does once the image is in the chip.
enum class TReadKind { kRead, kVerify };

// Reads the whole chip back (DBG_UPLOAD_FROM_TARGET), or verifies the file against it
// (DBG_VERIFY_HEX_FILE), after a download put the image in it; compared with the wire time of the
// image's bytes at the line rate. A read reads each block twice (it keeps a block when two reads
// agree), so its ratio is also given against the wire time of the bytes it moves, twice the image.
void ReadOrVerify(benchmark::State& state, const TBuild& build, TImageSource source,
                  TReadKind kind) {
  const TBenchImage image = source();
  TConnectedBench rig(build, image);
  if (!rig.Connect(state))
    return;
  sim::TSimUnit& unit = rig.unit;
  const std::string readBack = rig.bench.Folder() + "/read.hex";
  const auto download = rig.library.Bind<TethraFn_DBG_DOWNLOAD_TO_TARGET>("DBG_DOWNLOAD_TO_TARGET");
  const auto upload = rig.library.Bind<TethraFn_DBG_UPLOAD_FROM_TARGET>("DBG_UPLOAD_FROM_TARGET");
  const auto verify = rig.library.Bind<TethraFn_DBG_VERIFY_HEX_FILE>("DBG_VERIFY_HEX_FILE");
  const std::vector<uint8_t> name = ShortText(rig.file);
  const std::vector<uint8_t> readName = ShortText(readBack);
  uint8_t debug = 0;
  TethraShortText msg{};
  if (download(name.data(), &debug, nullptr, msg, 255) == 0) {
    state.SkipWithError(("download failed: " + Text(msg)).c_str());
    return;
  }
  const bool read = kind == TReadKind::kRead;
  double wall = 0, floor = 0, settle = 0;
  for (auto _ : state) {
    unit.With([](sim::TUnitCore& core) { core.ResetAccountedTime(); });
    const int64_t wallStart = MonotonicMs();
    const bool done = read ? upload(readName.data(), nullptr, msg, 255) != 0
                           : verify(name.data(), nullptr, msg, 255) != 0;
    wall += double(MonotonicMs() - wallStart);
    unit.With([&](sim::TUnitCore& core) {
      floor += core.AccountedMs();
      settle += core.LongestHostPauseMs();
    });
    if (!done) {
      state.SkipWithError(
          (std::string(read ? "read" : "verify") + " failed: " + Text(msg)).c_str());
      return;
    }
    if (!read) {
      if (const std::string report = VerificationReport(rig.library); !report.empty()) {
        state.SkipWithError(("the verify found differences: " + report).c_str());
        return;
      }
    }
  }
  const double n = double(state.iterations());
  const double wire = WireMsOf(image.bytes, LineRate(build));
  const double moved = read ? 2.0 * wire : wire;
  state.counters["wall_ms"] = wall / n;
  state.counters["wire_ms"] = wire;
  state.counters["ratio_to_wire"] = wall / n / wire;
  state.counters["ratio_to_wire_without_settling"] = (wall - settle) / n / wire;
  state.counters["ratio_to_wire_of_bytes_moved"] = (wall - settle) / n / moved;
  std::printf(
      "%s %s %s: %.0f ms wall, %.0f ms the simulator accounts, %.0f ms the image's wire time; "
      "ratio to wire %.3f (%.3f without the %.0f ms supply settling before detection); "
      "%.0f ms wire time of the bytes moved, ratio %.3f without the settling\n",
      image.chip, Label(build).c_str(), read ? "read" : "verify", wall / n, floor / n, wire,
      wall / n / wire, (wall - settle) / n / wire, settle / n, moved, (wall - settle) / n / moved);
}

void Read(benchmark::State& state, const TBuild& build, TImageSource source) {
  ReadOrVerify(state, build, source, TReadKind::kRead);
}

void Verify(benchmark::State& state, const TBuild& build, TImageSource source) {
  ReadOrVerify(state, build, source, TReadKind::kVerify);
}

BENCHMARK_CAPTURE(Download, serial_115200, kSerialBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Download, usb_250000, kUsbBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The USB build over the kernel's FTDI driver: the unit on a pseudo-terminal of the simulator's
// kernel tree, the latency timer the library sets written to its sysfs attribute.
BENCHMARK_CAPTURE(Download, usb_kernel_250000, kUsbKernelBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Download, pic18f8720_serial_115200, kSerialBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Download, pic18f8720_usb_250000, kUsbBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(Download, pic18f8720_usb_kernel_250000, kUsbKernelBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(Read, serial_115200, kSerialBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Read, usb_250000, kUsbBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Read, pic18f8720_serial_115200, kSerialBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Read, pic18f8720_usb_250000, kUsbBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, serial_115200, kSerialBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, usb_250000, kUsbBuild, Pic16Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, pic18f8720_serial_115200, kSerialBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, pic18f8720_usb_250000, kUsbBuild, Pic18Image)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Download, dspic30f4011_serial_115200, kSerialBuild, DspicImage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Download, dspic30f4011_usb_250000, kUsbBuild, DspicImage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Read, dspic30f4011_serial_115200, kSerialBuild, DspicImage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Read, dspic30f4011_usb_250000, kUsbBuild, DspicImage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, dspic30f4011_serial_115200, kSerialBuild, DspicImage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Verify, dspic30f4011_usb_250000, kUsbBuild, DspicImage)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
