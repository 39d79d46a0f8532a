/*
 * Turns icdprog's argument list into a TCommandLine, and holds the operation table and the usage
 * text built from it. ParseCommandLine runs a TParser once over the arguments. A word starting
 * with "-" (and longer than one character) goes to Option, and any other word goes to Operation.
 * Operation looks the word up in Operations(), and the entry's argument kind decides how many of
 * the following words that operation consumes. Once the walk ends, Parse checks the rules that
 * span several options, unless help or version was asked for. Every numeric or named value passes
 * through Number, DecimalOrHex or Named, and each of these throws TUsageError naming the allowed
 * range or choices.
 */
#include "tools/icdprog/cmdline.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "tools/icdprog/exitcodes.h"

namespace icdprog {

namespace {

// A slot loader has at most eight slots.
constexpr uint32_t kMaxSlots = 8;

// Thrown by Parse when no connection option set line_.connection.
constexpr char kNoConnectionHint[] =
    "no ICD named: use --serial N (COM port N of the port map), --port DEVICE (a tty or an "
    "rfc2217:// URL), --usb [DESCRIPTION[#SERIAL]] or --sim PART (a simulated unit)";

// Upper bounds for step N and for the COUNT of read-ram ADDRESS:COUNT.
constexpr uint32_t kMostSteps = 100000;
constexpr uint32_t kMostRamBytes = 0x1000;
// go --timeout: up to a day.
constexpr uint32_t kMostRunSeconds = 86400;

// Uppercase hexadecimal with no prefix or padding: 255 gives "FF". Sixteen characters hold the
// eight digits of any uint32_t plus the terminator.
std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// One accepted option word and the byte stored in the command line when that word is given.
struct TNamedValue {
  const char* name;
  uint8_t value;
};

const std::vector<TNamedValue> kEraseModes = {{"chip", 0}, {"written", 1}, {"none", 2}};
const std::vector<TNamedValue> kProgramModes = {{"normal", 1}, {"fast", 0}};
// These values are bits: program 1, eeprom 2, config 4. "all" is 7, their union, so BurnMode gives
// the same byte for "all" as for "program,eeprom,config".
const std::vector<TNamedValue> kBurnParts = {
    {"program", 1}, {"eeprom", 2}, {"config", 4}, {"all", 7}};
const std::vector<std::pair<const char*, TRegion>> kRegions = {
    {"program", TRegion::kProgram}, {"eeprom", TRegion::kEeprom}, {"all", TRegion::kAll}};

// Searches linearly and returns on the first match. It collects the names as it goes, so when
// nothing matches the error lists every entry of the table in table order.
uint8_t Named(const std::vector<TNamedValue>& table, const std::string& option,
              const std::string& value) {
  std::string choices;
  for (const TNamedValue& entry : table) {
    if (value == entry.name)
      return entry.value;
    // The separator goes only between names: "chip, written, none".
    choices += choices.empty() ? "" : ", ";
    choices += entry.name;
  }
  throw TUsageError(option + " takes one of " + choices + ", not \"" + value + "\"");
}

// ORs the bits of each comma-separated part. "program,config" gives 1|4 = 5, and a repeated part
// changes nothing. An empty part between commas fails inside Named, while a trailing comma yields
// no extra part.
uint8_t BurnMode(const std::string& value) {
  uint8_t bits = 0;
  std::istringstream parts(value);
  std::string part;
  while (std::getline(parts, part, ','))
    bits |= Named(kBurnParts, "--burn", part);
  // Every table value is nonzero, so this is reached only when getline yielded no part at all,
  // which happens with an empty value.
  if (bits == 0)
    throw TUsageError("--burn needs at least one of program, eeprom, config, all");
  return bits;
}

// Plain decimal only. from_chars for an unsigned type refuses a sign and leading spaces, and
// reports overflow as an error. The end check refuses trailing text, so "12abc" is an error rather
// than 12.
uint32_t Number(const std::string& option, const std::string& value, uint32_t low, uint32_t high) {
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < low || number > high)
    throw TUsageError(option + " takes a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + value + "\"");
  return number;
}

// A number in decimal or with 0x in hexadecimal, up to high; none for anything else.
std::optional<uint32_t> DecimalOrHex(std::string_view digits, uint32_t high) {
  // "0x20" switches to base 16 and gives 32. After the prefix is stripped, from_chars would not
  // accept a second "0x".
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The empty check catches a bare "0x", whose digits are empty once the prefix is removed.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value > high)
    return std::nullopt;
  return value;
}

// Turns a failed DecimalOrHex into a usage error that shows the bound in hexadecimal: a high of
// 0xFFFF reads "from 0 to 0xFFFF".
uint32_t AddressNumber(const std::string& what, const std::string& text, uint32_t high) {
  const std::optional<uint32_t> value = DecimalOrHex(text, high);
  if (!value)
    throw TUsageError(what + " takes a number from 0 to 0x" + HexText(high) +
                      " (decimal or 0x hexadecimal), not \"" + text + "\"");
  return *value;
}

// Returns a pointer into the static table of Operations(), which stays valid for the rest of the
// run.
const TOperationInfo* FindOperation(const std::string& name) {
  for (const TOperationInfo& info : Operations())
    if (name == info.name)
      return &info;
  return nullptr;
}

std::optional<TRegion> FindRegion(const std::string& name) {
  for (const auto& [regionName, region] : kRegions)
    if (name == regionName)
      return region;
  return std::nullopt;
}

// A revision byte in decimal or with 0x in hexadecimal; none for anything else (the next
// operation's name, say).
std::optional<uint8_t> RevisionByte(const std::string& text) {
  // A value above 255 fails DecimalOrHex, so the narrowing to uint8_t never truncates.
  const std::optional<uint32_t> value = DecimalOrHex(text, 255);
  return value ? std::optional<uint8_t>(uint8_t(*value)) : std::nullopt;
}

// Walks the arguments; options may stand before, between and after the operations.
class TParser {
 public:
  // Keeps a reference to the arguments, so the vector must outlive the parser. ParseCommandLine
  // meets this because Parse runs within the same full expression.
  explicit TParser(const std::vector<std::string>& arguments) : args_(arguments) {}

  // Consumes args_ from next_ onward. Option and Operation may advance next_ further to take their
  // own values, so each loop pass starts at the first word nobody has claimed yet.
  TCommandLine Parse() {
    while (next_ < args_.size()) {
      // A bare "-" fails the size test and so goes to Operation, which rejects it as an unknown
      // operation.
      const std::string argument = args_[next_++];
      if (argument.starts_with("-") && argument.size() > 1)
        Option(argument);
      else
        Operation(argument);
    }
    // Help and version bypass every later check, so "icdprog --help" works with no connection and
    // no operation.
    if (line_.help || line_.version)
      return line_;
    if (line_.connection == TConnectionKind::kNone)
      throw TUsageError(kNoConnectionHint);
    // Any slot option, including the simulated loader's slot count, is refused unless --usb was
    // given, whatever the connection kind.
    if ((line_.allSlots || !line_.slots.empty() || line_.simSlots != 0) && !line_.usb)
      throw TUsageError("slots belong to a slot loader on USB: add --usb");
    if (line_.simSlots != 0 && line_.connection != TConnectionKind::kSim)
      throw TUsageError("--sim-slots needs --sim PART");
    if (!line_.simFailSlots.empty() && line_.simSlots == 0)
      throw TUsageError("--sim-fail-slots needs --sim-slots N");
    // Number already limited each slot to 1..8. This check ties them to the simulated loader's
    // size, so --sim-slots 2 --sim-fail-slots 3 is refused.
    for (const int slot : line_.simFailSlots)
      if (slot > line_.simSlots)
        throw TUsageError("--sim-fail-slots: the simulated loader has " +
                          std::to_string(line_.simSlots) + " slots, not slot " +
                          std::to_string(slot));
    if (line_.operations.empty())
      throw TUsageError(
          "no operation given: name one or more of program FILE, verify FILE, "
          "read FILE, erase, blank-check, id, config, checksum, vdd, run, halt, "
          "info, test-comm, production-test, reset, step, go, read-ram, write-ram, calibrate");
    return line_;
  }

 private:
  // Only a "--name=value" word is split at its first "=". A short word such as "-q=1" keeps the
  // whole word as its name and ends up as an unknown option.
  void Option(const std::string& argument) {
    std::string name = argument;
    std::optional<std::string> inlineValue;
    if (const size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string::npos) {
      name = argument.substr(0, equals);
      inlineValue = argument.substr(equals + 1);
    }
    // The inline value comes first. Otherwise the lambda consumes the next argument whatever it
    // looks like, so "--part --json" makes "--json" the part name.
    auto value = [&]() -> std::string {
      if (inlineValue)
        return *inlineValue;
      if (next_ >= args_.size())
        throw TUsageError(name + " needs an argument");
      return args_[next_++];
    };
    // Options that are plain flags reject "--flag=value" instead of silently ignoring the value.
    auto noValue = [&] {
      if (inlineValue)
        throw TUsageError(name + " takes no argument");
    };
    if (name == "-h" || name == "--help") {
      noValue();
      line_.help = true;
    } else if (name == "--version") {
      noValue();
      line_.version = true;
    } else if (name == "-q" || name == "--quiet") {
      noValue();
      line_.verbosity = -1;
    } else if (name == "-v" || name == "--verbose") {
      noValue();
      line_.verbosity = 1;
    } else if (name == "--json") {
      noValue();
      line_.json = true;
    } else if (name == "--debug") {
      noValue();
      line_.debugDownload = true;
    } else if (name == "--accept-data-outside-chip") {
      noValue();
      line_.acceptDataOutsideChip = true;
    } else if (name == "--serial") {
      // Connect runs before the value is read, so naming a second ICD is reported before a missing
      // port number.
      Connect(TConnectionKind::kSerial, name);
      // The library reads the port number from the last character of "ComN".
      line_.serialPort = static_cast<int>(Number(name, value(), 1, 9));
    } else if (name == "--port") {
      Connect(TConnectionKind::kPort, name);
      line_.device = value();
      if (line_.device.empty())
        throw TUsageError("--port needs a device path or an rfc2217:// URL");
    } else if (name == "--usb") {
      // The device word is optional. The next word is taken only if it neither starts with "-" nor
      // names an operation, so in "--usb program x.hex" the word "program" stays an operation.
      line_.usb = true;
      if (inlineValue) {
        line_.usbDevice = *inlineValue;
      } else if (next_ < args_.size() && !args_[next_].starts_with("-") &&
                 FindOperation(args_[next_]) == nullptr) {
        line_.usbDevice = args_[next_++];
      }
      // When --sim came first, --usb leaves the kind at kSim and only sets usb. Either order of
      // --usb and --sim therefore ends at kSim with usb set.
      if (line_.connection != TConnectionKind::kSim)
        Connect(TConnectionKind::kUsb, name);
    } else if (name == "--sim") {
      // When --usb came first, the kind is cleared so that Connect(kSim) sees no conflict, while
      // line_.usb stays set. A device already given to --usb is then refused.
      const bool usb = line_.connection == TConnectionKind::kUsb;
      if (usb)
        line_.connection = TConnectionKind::kNone;
      Connect(TConnectionKind::kSim, name);
      line_.simPart = value();
      if (usb && !line_.usbDevice.empty())
        throw TUsageError("--sim makes its own USB device; --usb takes no device with it");
    } else if (name == "--sim-slots") {
      line_.simSlots = static_cast<int>(Number(name, value(), 1, kMaxSlots));
    } else if (name == "--sim-fail-slots") {
      std::string list = value();
      // The loop condition lets start equal list.size(), so a trailing comma produces an empty
      // last part that Number rejects. Tracing "1,3": the first part is "1", then find returns
      // npos, which is clamped to 3, giving "3", and start becomes 4, which ends the loop.
      // Duplicates are kept.
      for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        line_.simFailSlots.push_back(
            static_cast<int>(Number(name, list.substr(start, comma - start), 1, kMaxSlots)));
        start = comma + 1;
      }
    } else if (name == "--slot") {
      // --slot and --slots exclude each other and may each be given only once.
      if (line_.allSlots || !line_.slots.empty())
        throw TUsageError("name the slots once: --slot N or --slots all");
      line_.slots.push_back(static_cast<int>(Number(name, value(), 1, kMaxSlots)));
    } else if (name == "--slots") {
      if (line_.allSlots || !line_.slots.empty())
        throw TUsageError("name the slots once: --slot N or --slots all");
      // The value is consumed before it is tested, so any word other than "all" is an error and
      // never becomes an operation.
      if (value() != "all")
        throw TUsageError("--slots takes all (one slot: --slot N)");
      line_.allSlots = true;
    } else if (name == "--baud") {
      line_.baud = Number(name, value(), 1, 12000000);
    } else if (name == "--erase-mode") {
      line_.eraseMode = Named(kEraseModes, name, value());
    } else if (name == "--program-mode") {
      line_.programMode = Named(kProgramModes, name, value());
    } else if (name == "--burn") {
      line_.burnMode = BurnMode(value());
    } else if (name == "--part") {
      line_.part = value();
      if (line_.part.empty())
        throw TUsageError("--part needs a part name");
    } else if (name == "--serial-from") {
      line_.serialFrom = value();
      if (line_.serialFrom.empty())
        throw TUsageError("--serial-from needs a counter or list file");
    } else if (name == "--log") {
      line_.logFile = value();
      if (line_.logFile.empty())
        throw TUsageError("--log needs a file name");
    } else if (name == "--fixture") {
      line_.fixture = value();
      if (line_.fixture.empty())
        throw TUsageError("--fixture needs a device path or an rfc2217:// URL");
    } else if (name == "--library") {
      line_.library = value();
    } else {
      throw TUsageError("unknown option " + argument + " (see --help)");
    }
  }

  // Naming two different kinds is always an error. Repeating the same kind is an error for every
  // kind except USB, so "--usb" may appear again.
  void Connect(TConnectionKind kind, const std::string& option) {
    if (line_.connection != TConnectionKind::kNone && line_.connection != kind)
      throw TUsageError(option + ": name one ICD only (--serial, --port, --usb or --sim)");
    if (line_.connection == kind && kind != TConnectionKind::kUsb)
      throw TUsageError(option + " given twice");
    line_.connection = kind;
  }

  // Appends one TOperation, first consuming the words its argument kind calls for. A word that
  // names no operation ends the parse with an error.
  void Operation(const std::string& name) {
    const TOperationInfo* info = FindOperation(name);
    if (info == nullptr)
      throw TUsageError("unknown operation \"" + name + "\" (see --help)");
    TOperation operation{.kind = info->kind};
    // A file argument takes the next word as it stands, so "program --json" uses "--json" as the
    // file name. Only an empty word or the end of the list is refused.
    if (info->argument == TArgumentKind::kFile) {
      if (next_ >= args_.size() || args_[next_].empty())
        throw TUsageError(std::string(info->name) + " needs a file name");
      operation.file = args_[next_++];
    } else if (info->argument == TArgumentKind::kRawCommand) {
      RawCommand(operation);
    } else if (info->argument == TArgumentKind::kRegion && next_ < args_.size()) {
      if (const std::optional<TRegion> region = FindRegion(args_[next_])) {
        operation.region = *region;
        ++next_;
      }
    } else if (info->argument == TArgumentKind::kStepCount) {
      StepCount(operation);
    } else if (info->argument == TArgumentKind::kUntil) {
      Until(operation);
    } else if (info->argument == TArgumentKind::kRamRange) {
      RamRange(operation);
    } else if (info->argument == TArgumentKind::kRamWrite) {
      RamWrite(operation);
    } else if (info->argument == TArgumentKind::kRevision && next_ < args_.size()) {
      if (const std::optional<uint8_t> revision = RevisionByte(args_[next_])) {
        operation.revision = revision;
        ++next_;
      }
    }
    line_.operations.push_back(operation);
  }

  // CODE (0-255, decimal or 0x hexadecimal), then DATA unless the next word is an operation.
  void RawCommand(TOperation& operation) {
    if (next_ >= args_.size())
      throw TUsageError("raw needs a command number (0-255)");
    const std::string& code = args_[next_++];
    const std::optional<uint32_t> value = DecimalOrHex(code, 255);
    if (!value)
      throw TUsageError("raw: \"" + code + "\" is not a command number (0-255)");
    operation.rawCode = static_cast<uint8_t>(*value);
    // DATA is taken only if the next word is neither an operation nor an option. "raw 4 info"
    // sends code 4 with no data and then runs info.
    if (next_ < args_.size() && FindOperation(args_[next_]) == nullptr &&
        !args_[next_].starts_with("-"))
      operation.rawData = RawCommandData(args_[next_++]);
  }

  // The count is taken only when the next word starts with a digit, and it must then parse
  // entirely. "step 3x" is therefore an error, not a step followed by an unknown operation "3x".
  void StepCount(TOperation& operation) {
    if (next_ >= args_.size() || !std::isdigit(static_cast<unsigned char>(args_[next_][0])))
      return;
    operation.steps = Number("step", args_[next_++], 1, kMostSteps);
  }

  // go's own options, in either order: --until ADDRESS, --timeout SECONDS (or with "=").
  void Until(TOperation& operation) {
    while (next_ < args_.size()) {
      const std::string& word = args_[next_];
      if (word == "--until") {
        if (++next_ >= args_.size())
          throw TUsageError("go --until needs a program address");
        operation.until = AddressNumber("go --until", args_[next_++], 0xFFFFFF);
      } else if (word.starts_with("--until=")) {
        operation.until = AddressNumber("go --until", word.substr(8), 0xFFFFFF);
        ++next_;
      } else if (word == "--timeout") {
        if (++next_ >= args_.size())
          throw TUsageError("go --timeout needs a number of seconds");
        operation.timeoutSeconds = Number("go --timeout", args_[next_++], 1, kMostRunSeconds);
      } else if (word.starts_with("--timeout=")) {
        operation.timeoutSeconds = Number("go --timeout", word.substr(10), 1, kMostRunSeconds);
        ++next_;
      } else {
        return;
      }
    }
  }

  // ADDRESS may be hexadecimal or decimal, up to 0xFFFF. COUNT is decimal, 1..0x1000. "0x20:2"
  // gives address 32 and count 2. "0x20:" fails on its empty COUNT, and with no colon ramCount
  // keeps the value TOperation starts with.
  void RamRange(TOperation& operation) {
    if (next_ >= args_.size())
      throw TUsageError("read-ram needs ADDRESS[:COUNT]");
    const std::string& range = args_[next_++];
    const size_t colon = range.find(':');
    operation.ramAddress =
        static_cast<uint16_t>(AddressNumber("read-ram", range.substr(0, colon), 0xFFFF));
    if (colon != std::string::npos)
      operation.ramCount = static_cast<uint16_t>(
          Number("read-ram COUNT", range.substr(colon + 1), 1, kMostRamBytes));
  }

  // The next word must contain "=". If it does not, the error comes before next_ moves, and at the
  // end of the list the empty string stands in so that find fails. "0x20=5" gives address 32 and
  // value 5, and any value above 0xFF is refused.
  void RamWrite(TOperation& operation) {
    const std::string assignment = next_ < args_.size() ? args_[next_] : std::string();
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos)
      throw TUsageError("write-ram needs ADDRESS=VALUE");
    ++next_;
    operation.ramAddress =
        static_cast<uint16_t>(AddressNumber("write-ram", assignment.substr(0, equals), 0xFFFF));
    operation.ramValue =
        static_cast<uint8_t>(AddressNumber("write-ram VALUE", assignment.substr(equals + 1), 0xFF));
  }

  // next_ indexes the first unconsumed argument. line_ gathers the result that Parse checks and
  // returns.
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  TCommandLine line_;
};

}  // namespace

// Built once, on the first call. Its order is the order of the usage text, and FindOperation
// returns the first entry whose name matches.
const std::vector<TOperationInfo>& Operations() {
  static const std::vector<TOperationInfo> operations = {
      {TOperationKind::kProgram, "program", TArgumentKind::kFile, "program FILE",
       "erase as the erase mode says, write the HEX or COFF file and verify it"},
      {TOperationKind::kVerify, "verify", TArgumentKind::kFile, "verify FILE",
       "compare the chip with the file"},
      {TOperationKind::kRead, "read", TArgumentKind::kFile, "read FILE",
       "read the chip back into an Intel HEX file"},
      {TOperationKind::kErase, "erase", TArgumentKind::kRegion, "erase [program|eeprom|all]",
       "erase program memory, data EEPROM or the whole chip (default all)"},
      {TOperationKind::kBlankCheck, "blank-check", TArgumentKind::kRegion,
       "blank-check [program|eeprom|all]", "check that the region is erased (default all)"},
      {TOperationKind::kId, "id", TArgumentKind::kNone, "id",
       "read the device ID of each family the ICD supports"},
      {TOperationKind::kConfig, "config", TArgumentKind::kNone, "config",
       "read the configuration bytes and describe them"},
      {TOperationKind::kChecksum, "checksum", TArgumentKind::kNone, "checksum",
       "read program memory and print its checksum"},
      {TOperationKind::kVdd, "vdd", TArgumentKind::kNone, "vdd",
       "measure the target's supply voltage"},
      {TOperationKind::kRun, "run", TArgumentKind::kNone, "run",
       "release the target to run its program"},
      {TOperationKind::kHalt, "halt", TArgumentKind::kNone, "halt", "hold the target in reset"},
      {TOperationKind::kInfo, "info", TArgumentKind::kNone, "info",
       "ICD firmware, target families the ICD supports, detected part"},
      {TOperationKind::kTestComm, "test-comm", TArgumentKind::kNone, "test-comm",
       "test the link to the ICD (line rates, port, reset, packets)"},
      {TOperationKind::kProductionTest, "production-test", TArgumentKind::kRevision,
       "production-test [REVISION]",
       "run the eight production tests of the ICD on its test fixture (see --fixture), for the "
       "revision byte given (decimal or 0x..) or else the one the ICD holds"},
      {TOperationKind::kRaw, "raw", TArgumentKind::kRawCommand, "raw CODE [DATA]",
       "send raw link-level command CODE with DATA (\\xHH a byte, \\n a line break) and "
       "print what it read in hexadecimal: 0/1 set the library's port aside and give it back, 2 "
       "open a port (Port=N\\nBaud=RATE), 3 free it, 4 reset the ICD and read its greeting, 5 "
       "send a packet and read the acknowledgement, 6 send a packet, 7/8 read bytes (TimeOut=MS, "
       "MaxChars=N; 7 acknowledges), 9 acknowledge, 10 purge the input"},
      {TOperationKind::kReset, "reset", TArgumentKind::kNone, "reset",
       "reset the target into the debugger: it halts at its reset vector (the program must "
       "have been written with the debug executive)"},
      {TOperationKind::kStep, "step", TArgumentKind::kStepCount, "step [N]",
       "execute N instructions of the halted target (default 1) and print where it stopped"},
      {TOperationKind::kGo, "go", TArgumentKind::kUntil, "go [--until ADDRESS] [--timeout SECONDS]",
       "run the halted target until it stops (at program ADDRESS with --until; Ctrl-C stops "
       "it) and print where it stopped; with --timeout a target still running after SECONDS "
       "is halted where it is and icdprog exits with 9"},
      {TOperationKind::kReadRam, "read-ram", TArgumentKind::kRamRange, "read-ram ADDRESS[:COUNT]",
       "read COUNT bytes (default 1) of the halted target's data memory from ADDRESS"},
      {TOperationKind::kWriteRam, "write-ram", TArgumentKind::kRamWrite, "write-ram ADDRESS=VALUE",
       "write one byte into the halted target's data memory"},
      {TOperationKind::kCalibrate, "calibrate", TArgumentKind::kNone, "calibrate",
       "calibrate the internal oscillator of a PIC12F629/675 or PIC16F630/676 to 4 MHz and "
       "write the value into its last program word"},
  };
  return operations;
}

// Relies on every TOperationKind having an entry in Operations().
const TOperationInfo& OperationInfo(TOperationKind kind) {
  const auto& operations = Operations();
  return *std::find_if(operations.begin(), operations.end(),
                       [&](const TOperationInfo& info) { return info.kind == kind; });
}

// Reverse lookup in kRegions. A region with no entry comes out as "all".
const char* RegionName(TRegion region) {
  for (const auto& [name, value] : kRegions)
    if (value == region)
      return name;
  return "all";
}

// Rebuilds the operation the way it could have been typed. A go with until 16 and timeout 5 gives
// "go --until 0x10 --timeout 5", and read-ram at 32 with count 2 gives "read-ram 0x20:2".
// production-test with no revision falls through to its bare name.
std::string TOperation::Label() const {
  const TOperationInfo& info = OperationInfo(kind);
  switch (info.argument) {
    case TArgumentKind::kFile:
      return std::string(info.name) + " " + file;
    case TArgumentKind::kRegion:
      return std::string(info.name) + " " + RegionName(region);
    case TArgumentKind::kRevision:
      if (revision)
        return std::string(info.name) + " " + std::to_string(*revision);
      break;
    case TArgumentKind::kRawCommand:
      return std::string(info.name) + " " + std::to_string(rawCode);
    case TArgumentKind::kStepCount:
      return std::string(info.name) + " " + std::to_string(steps);
    case TArgumentKind::kUntil: {
      std::string label = info.name;
      if (until)
        label += " --until 0x" + HexText(*until);
      if (timeoutSeconds)
        label += " --timeout " + std::to_string(*timeoutSeconds);
      return label;
    }
    case TArgumentKind::kRamRange:
      return std::string(info.name) + " 0x" + HexText(ramAddress) + ":" + std::to_string(ramCount);
    case TArgumentKind::kRamWrite:
      return std::string(info.name) + " 0x" + HexText(ramAddress) + "=0x" + HexText(ramValue);
    case TArgumentKind::kNone:
      break;
  }
  return info.name;
}

std::string RawCommandData(const std::string& typed) {
  std::string data;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != '\\') {
      data += typed[i];
      continue;
    }
    // A trailing backslash sees '\0' here. That matches no escape and leaves digits empty, so it
    // is reported as a broken escape.
    const char next = i + 1 < typed.size() ? typed[i + 1] : '\0';
    if (next == '\\' || next == 'n') {
      data += next == 'n' ? '\n' : '\\';
      ++i;
      continue;
    }
    // next == 'x' implies i + 1 < size, so i + 2 is at most the size and substr cannot throw. Near
    // the end it returns fewer than two characters, which the size test rejects.
    const std::string digits = next == 'x' ? typed.substr(i + 2, 2) : std::string();
    if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isxdigit(static_cast<unsigned char>(digits[1])))
      throw TUsageError("raw: broken escape in \"" + typed + "\" (use \\xHH, \\n or \\\\)");
    data += static_cast<char>(std::stoi(digits, nullptr, 16));
    // Together with the loop's ++i, this skips the backslash, the x and both digits.
    i += 3;
  }
  // The limit applies after decoding, so each escape counts as the one byte it yields.
  if (data.size() > 255)
    throw TUsageError("raw: the data is longer than 255 bytes");
  return data;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  return TParser(arguments).Parse();
}

// Fixed sections wrap two generated ones: the operation list from Operations() and the exit codes
// from ExitCodes(). The text therefore follows those tables.
std::string UsageText() {
  std::ostringstream text;
  text << R"(Usage: icdprog CONNECTION [OPTIONS] OPERATION [OPERATION...]
Programs and examines PIC target chips through an ICD, from scripts, production lines and CI.
The operations run in the order given; the first that fails ends the run.

Connection (exactly one):
  --serial N            the ICD on COM port N (1-9) of the port map ($TETHRA_PORTS_DIR/comN,
                        ~/.config/tethra/ports/comN, else /dev/ttyS<N-1>)
  --port DEVICE         the ICD on DEVICE: a tty (/dev/ttyUSB0) or a network serial port
                        (rfc2217://HOST:PORT)
  --usb [DESCRIPTION[#SERIAL]]
                        an ICD on USB (D2XX), chosen by description and serial number
                        (default: the first one found); also --usb=DESCRIPTION#SERIAL
  --sim PART            a simulated ICD with a PART target chip, started inside icdprog
                        (with --usb: a simulated USB unit)
  --sim-slots N         with --usb --sim PART: the simulated unit is a slot loader with N
                        slots (1-8), each with a PART
  --sim-fail-slots N[,N...]
                        with --sim-slots: these slots of the simulated loader report their
                        writes done, but their PART keeps what it held (a slot that fails)
  --slot N              run the operations in slot N (1-8) of a slot loader
  --slots all           run the operations in every slot of a slot loader, one slot after the
                        other; a slot that fails does not stop the others
  --baud RATE           line rate of the ICD link (default: the library's, 115200 serial,
                        250000 USB)
  --fixture DEVICE      the production test fixture (production-test) on DEVICE: a tty or an
                        rfc2217:// URL (default: the COM port the library's fixture settings
                        name, COM2 serial, COM1 USB)

Operations:
)";
  for (const TOperationInfo& info : Operations()) {
    // Synopses go in a 24-column field. "  program FILE" (14 characters) is padded to 24, and a
    // longer one puts its help on the next line, indented 24 spaces.
    std::string synopsis = std::string("  ") + info.synopsis;
    if (synopsis.size() < 24)
      synopsis.resize(24, ' ');
    else
      synopsis += "\n" + std::string(24, ' ');
    text << synopsis << info.help << "\n";
  }
  text << R"(
Modes:
  --erase-mode MODE     chip: erase the chip before writing (default); written: erase only
                        what is written; none: do not erase
  --program-mode MODE   normal: erase, then program (default); fast: program only
  --burn LIST           what program writes and read reads: program,eeprom,config or all
                        (default all)
  --part NAME           take the target to be NAME instead of reading its device ID (for parts
                        that have none)

Serial numbers:
  --serial-from FILE    program burns the next serial number of FILE where the program file's
                        ";BURNTIME start,end BINARY|STRING [EEPROM] ..." comment line says: FILE
                        is a list (one value a line, each used once) when that line names a
                        LISTFILE, else a counter (its first line, counted up). A second program
                        using FILE is refused; a number whose burn did not finish is kept in
                        FILE.unfinished and reported by the next run.

Files:
  program and verify refuse (exit 5) a file that is not a regular file, holds no data, ends
  without its end record, has a line longer than 4096 characters, or holds data where the chip
  has no memory (the message names the first such address).
  --accept-data-outside-chip
                        program and verify such a file all the same, leaving that data out

Debugging:
  --debug               program also writes the debug executive (the file must switch the
                        chip's DEBUG bit on), so that reset, step, go, read-ram and write-ram
                        can debug the program

Output:
  Results go to standard output, progress and messages to standard error: a progress bar
  when standard error is a terminal, plain percentage lines otherwise.
  --json                print one JSON document of the results and errors on standard output
  -q, --quiet           no progress and no notes, only results and errors
  -v, --verbose         also the connection details and the library's options
  --log FILE            write the library's communication log to FILE
  --library FILE        load this driver library instead of the one installed beside icdprog
  -h, --help            show this text
  --version             show the version

Ctrl-C (or SIGTERM) cancels the running operation at its next step and disconnects the ICD,
leaving it idle; a second Ctrl-C ends icdprog at once.

Exit codes:
)";
  // Codes below 10 get two extra spaces so that one- and two-digit codes line up on the right.
  for (const TExitCodeInfo& info : ExitCodes())
    text << "  " << (static_cast<int>(info.code) < 10 ? "  " : "") << static_cast<int>(info.code)
         << "  " << info.meaning << "\n";
  text << R"(
Examples:
  icdprog --sim PIC16F877A program blink.hex verify blink.hex
  icdprog --serial 1 --baud 115200 erase blank-check program blink.hex
  icdprog --usb "VYX Wren-40 #W0001" --json id config checksum
  icdprog --serial 1 --fixture /dev/ttyUSB1 production-test 0x60
  icdprog --serial 1 --serial-from counter.txt program board.hex
  icdprog --sim PIC16F877A reset go --until 0x10 read-ram 0x20:2 write-ram 0x20=5 step 3
)";
  return text.str();
}

}  // namespace icdprog
