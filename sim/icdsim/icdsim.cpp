// icdsim: serves simulated ICD units, each on its own loopback port as a network serial port
// (RFC 2217), until it is stopped with Ctrl-C or SIGTERM.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/chipsource.h"
#include "sim/core/kerneltree.h"
#include "sim/core/simfixture.h"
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
  icdrevision=N   the unit's revision byte (default: the model's)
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
  broken=FAULTS   faults of the unit's board, joined by '+': rts-wire (the host's RTS does
                  not reach port B pin 4), cts-wire (port B pin 5 does not reach the host's
                  CTS), vdd-sense (analog input 0 reads 0), vpp (no programming voltage),
                  pin-<A|B|C><0-7> (a port pin that stays low)
  slots=N         a slot loader (model=Ferry) with N slots (1-8), each holding the chip
  emptyslots=LIST, reloadslots=LIST, failslots=LIST, carryslots=LIST
                  slots (from 1, joined by '+') that are empty, whose slave needs its firmware
                  reloaded, whose writes never reach the chip, or whose writes reach the next
                  slot too

A production test fixture is a UNIT with the key fixture; it carries the unit listed
before it and is served on a port of its own (9600 baud), for example
  model=Rook40 fixture=icd,current=85      model=Hawk fixture=hawk,brokenpin=C07
Fixture keys:
  fixture=icd|hawk   the ICD's fixture (revision keys, "C" for the supply current) or the
                  Hawk's (echo, pin groups)
  current=MA      the supply current the ICD's fixture measures (default 60)
  vdd=VOLTS       the supply the ICD's fixture puts on the ICD's header (default 5)
  silent=yes      a fixture that answers nothing
  brokenpin=GNN   a socket pin of the Hawk's fixture that does not connect (group letter,
                  two-digit pin)
  port=N          listen on this port

Options:
  --chips FILE    the chip database (default: share/tethra/devices4.dat of this installation
                  or build tree)
  --config FILE   read units from FILE: one [section] per unit with the keys above
  --port-map DIR  write DIR/com1, DIR/com2, ... holding each unit's URL, so that the driver
                  library reaches unit n as COM port n (point TETHRA_PORTS_DIR at DIR)
  --kernel-tree DIR
                  also lay the units out as the kernel's FTDI driver shows USB units:
                  DIR/sys/... (USB device attributes, a writable latency_timer) and
                  DIR/dev/ttyUSBn leading to a pseudo-terminal that carries unit n's line (point
                  TETHRA_SYSFS_ROOT at DIR/sys and TETHRA_DEV_ROOT at DIR/dev); a pseudo-
                  terminal has no modem lines, so a host's DTR pulse does not reach the unit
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

// How a unit of the model is listed on USB: its description and product ID.
TKernelTreeUnit UsbListing(const std::string& model, const std::string& url, size_t n) {
  TKernelTreeUnit unit{
      .url = url,
      .serial = "SIM" + std::string(5 - std::to_string(n).size(), '0') + std::to_string(n)};
  if (model == "Hawk") {
    unit.product = "VYX HAWK";
    unit.productId = 0xF9D2;
  } else if (model == "Ferry") {
    unit.product = "VYX FERRY";
    unit.productId = 0xF9D4;
  } else if (model.starts_with("Wren")) {
    unit.product = "VYX " + model;
  } else {
    unit.product = "VYX " + model;
    unit.productId = 0xF9D3;  // listed whatever its description
  }
  return unit;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "icdsim: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TUnitOptions> specs;
  std::string portMap;
  std::string kernelTree;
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
    if (arg == "--config" || arg == "--port-map" || arg == "--chips" || arg == "--kernel-tree") {
      if (i + 1 >= argc)
        return Fail(arg + " needs an argument");
      const std::string value = argv[++i];
      if (arg == "--port-map")
        portMap = value;
      else if (arg == "--kernel-tree")
        kernelTree = value;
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
  // A fixture carries the unit listed before it: (index of that unit, options).
  std::vector<std::pair<size_t, TFixtureOptions>> fixtureSpecs;
  // Where each served device appears in the port map, in the order given: (is a fixture, index).
  std::vector<std::pair<bool, size_t>> order;
  try {
    for (const auto& [file, text] : unitTexts) {
      if (!file && IsFixtureSpec(text)) {
        if (specs.empty())
          return Fail("a fixture needs a unit before it to carry: " + text);
        order.emplace_back(true, fixtureSpecs.size());
        fixtureSpecs.emplace_back(specs.size() - 1, ParseFixtureSpec(text));
        continue;
      }
      if (!file) {
        order.emplace_back(false, specs.size());
        specs.push_back(ParseUnitSpec(text, chips));
        continue;
      }
      for (TUnitOptions& unit : ReadUnitConfigFile(text, chips)) {
        order.emplace_back(false, specs.size());
        specs.push_back(std::move(unit));
      }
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
  std::vector<std::unique_ptr<TSimFixture>> fixtures;
  try {
    for (const TUnitOptions& spec : specs)
      units.push_back(std::make_unique<TSimUnit>(spec));
    for (const auto& [unit, options] : fixtureSpecs)
      fixtures.push_back(std::make_unique<TSimFixture>(options, *units[unit]));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  for (size_t n = 0; n < order.size(); ++n) {
    const auto [isFixture, i] = order[n];
    std::string url;
    if (isFixture) {
      const auto& [unit, options] = fixtureSpecs[i];
      url = fixtures[i]->Url();
      const auto carried = std::find(order.begin(), order.end(), std::make_pair(false, unit));
      std::printf("unit %zu: %s fixture of unit %zu port %u url %s\n", n + 1,
                  options.kind == TFixtureKind::kIcd ? "ICD" : "Hawk",
                  size_t(carried - order.begin()) + 1, unsigned(fixtures[i]->Port()), url.c_str());
    } else {
      const TUnitOptions& spec = specs[i];
      const TUnitState state = units[i]->State();
      url = units[i]->Url();
      std::printf("unit %zu: %s %s %s port %u url %s\n", n + 1, spec.model.c_str(),
                  UnitKindName(state.kind), spec.chip ? spec.chip->name.c_str() : "no-target",
                  unsigned(units[i]->Port()), url.c_str());
    }
    if (!portMap.empty()) {
      const std::string file = portMap + "/com" + std::to_string(n + 1);
      std::ofstream out(file, std::ios::trunc);
      out << url << "\n";
      if (!out)
        return Fail("cannot write " + file);
    }
  }
  std::unique_ptr<TKernelTree> tree;
  if (!kernelTree.empty()) {
    std::vector<TKernelTreeUnit> listed;
    for (size_t i = 0; i < specs.size(); ++i)
      listed.push_back(UsbListing(specs[i].model, units[i]->Url(), i + 1));
    try {
      std::filesystem::create_directories(kernelTree);
      tree = std::make_unique<TKernelTree>(kernelTree, listed);
    } catch (const std::exception& e) {
      return Fail(std::string("--kernel-tree: ") + e.what());
    }
    for (size_t i = 0; i < listed.size(); ++i)
      std::printf("usb %zu: \"%s\" serial %s %04x:%04x %s/ttyUSB%zu\n", i + 1,
                  listed[i].product.c_str(), listed[i].serial.c_str(), listed[i].vendorId,
                  listed[i].productId, tree->DevRoot().c_str(), i);
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  std::printf("icdsim: stopped by %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}
