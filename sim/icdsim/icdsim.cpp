// icdsim: serves simulated ICD units, each on its own loopback port as a network serial port
// (RFC 2217), until it is stopped with Ctrl-C or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/chipsource.h"
#include "sim/core/simunit.h"
#include "sim/core/unitdescription.h"

namespace {

using namespace tethra::sim;

constexpr char kUsage[] = R"(Usage: icdsim [OPTIONS] UNIT...
Serves simulated ICD units, each as a network serial port (RFC 2217) on 127.0.0.1, until stopped
with Ctrl-C or SIGTERM. For each unit it prints one line with its port and URL.

A UNIT is a list of key=value pairs separated by commas, for example
  model=Rook40,kind=bootloader,chip=PIC16F877A
Keys:
  model=NAME      ICD model (default Rook40); see --list
  kind=KIND       what the unit does after a reset (default: the model's own)
  chip=NAME       target chip on the cable (default: none), from the chip database or the
                  built-in table (see --list); a chip found in neither needs
                  family=pic16|pic18|dspic, id=N, words=N, and may give eeprom=N, config=N
  revision=N      revision bits of the chip's device ID
  id=N, words=N, eeprom=N, vdd=VOLTS, lowvoltage=yes|no
                  change what the chip is
  port=N          listen on this port (default: any free port)
  time=instant|realistic
                  answer at once, or after the wire, USB and flash times (default instant)
  corrupt=RATE, drop=RATE
                  fraction of bytes damaged or lost on the line, both ways (default 0)
  seed=N          seed for the line faults
  overrun=RATE    at this line rate the unit's receiver overruns on long frames (it answers
                  them with NAK), as a unit that cannot keep up with the rate

Options:
  --chips FILE    the chip database (default: share/tethra/devices4.dat of this installation
                  or build tree)
  --config FILE   read units from FILE: one [section] per unit with the keys above
  --port-map DIR  write DIR/com1, DIR/com2, ... holding each unit's URL, so that the driver
                  library reaches unit n as COM port n (point TETHRA_PORTS_DIR at DIR)
  --list          list the ICD models, unit kinds and built-in chips
  --help          show this text
)";

void List() {
  std::printf("ICD models (revision byte, firmware, families):\n");
  for (const TIcdModel& model : IcdModels())
    std::printf("  %-8s 0x%02X  %x.%02x  %s%s%s  default kind %s\n", model.name.c_str(),
                model.revision, model.firmwareMajor, model.firmwareMinor,
                (model.families & 1) ? "PIC16 " : "", (model.families & 2) ? "PIC18 " : "",
                (model.families & 4) ? "dsPIC " : "", UnitKindName(model.defaultKind));
  std::printf("Unit kinds:\n");
  for (TUnitKind kind : {TUnitKind::kFirmware, TUnitKind::kIcdBootloader,
                         TUnitKind::kHawkBootloader, TUnitKind::kNeedsReload,
                         TUnitKind::kStuckInBootloader, TUnitKind::kSilent, TUnitKind::kGarbage})
    std::printf("  %s\n", UnitKindName(kind));
  std::printf("Built-in chips (the chip database has many more; see chipdb dump):\n");
  for (const TChipDefinition& chip : BuiltInChips())
    std::printf("  %-16s %-6s ID 0x%04X  %u words  %u EEPROM bytes\n", chip.name.c_str(),
                FamilyName(chip.family), chip.deviceId, chip.programWords, chip.eepromBytes);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "icdsim: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TUnitOptions> specs;
  std::string portMap;
  std::string chips = DefaultChipDatabase();
  // Units are read after the options, so that --chips applies to all of them.
  std::vector<std::pair<bool, std::string>> unitTexts;  // (from a config file, text)
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--list") {
      List();
      return 0;
    }
    if (arg == "--config" || arg == "--port-map" || arg == "--chips") {
      if (i + 1 >= argc)
        return Fail(arg + " needs an argument");
      const std::string value = argv[++i];
      if (arg == "--port-map")
        portMap = value;
      else if (arg == "--chips")
        chips = value;
      else
        unitTexts.emplace_back(true, value);
      continue;
    }
    if (arg.starts_with("-"))
      return Fail("unknown option " + arg + " (see --help)");
    unitTexts.emplace_back(false, arg);
  }
  try {
    for (const auto& [file, text] : unitTexts) {
      if (!file) {
        specs.push_back(ParseUnitSpec(text, chips));
        continue;
      }
      for (TUnitOptions& unit : ReadUnitConfigFile(text, chips))
        specs.push_back(std::move(unit));
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (specs.empty())
    return Fail("no units given (see --help)");

  // The servers' threads must not take the stop signals: main waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::unique_ptr<TSimUnit>> units;
  try {
    for (const TUnitOptions& spec : specs)
      units.push_back(std::make_unique<TSimUnit>(spec));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  for (size_t i = 0; i < units.size(); ++i) {
    const TUnitOptions& spec = specs[i];
    const TUnitState state = units[i]->State();
    std::printf("unit %zu: %s %s %s port %u url %s\n", i + 1, spec.model.c_str(),
                UnitKindName(state.kind), spec.chip ? spec.chip->name.c_str() : "no-target",
                unsigned(units[i]->Port()), units[i]->Url().c_str());
    if (!portMap.empty()) {
      const std::string file = portMap + "/com" + std::to_string(i + 1);
      std::ofstream out(file, std::ios::trunc);
      out << units[i]->Url() << "\n";
      if (!out)
        return Fail("cannot write " + file);
    }
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  std::printf("icdsim: stopped by %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}
