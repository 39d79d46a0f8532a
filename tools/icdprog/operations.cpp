#include "tools/icdprog/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/hextext.h"
#include "tools/icdprog/drivertexts.h"

namespace icdprog {

namespace fs = std::filesystem;
using tethra::host::FromShortText;
using tethra::host::TMessageBuffer;
using tethra::host::ToShortText;

namespace {

// Target families by bit of the supported-families byte.
constexpr const char* kFamilyNames[] = {"PIC10/12/16", "PIC18", "dsPIC/PIC24"};
// Family selectors of DBG_GET_DEVICE_ID: PIC10/12/16, PIC18 and dsPIC/PIC24.
constexpr uint8_t kAllFamilySelectors = 2 | 4 | 16;

[[noreturn]] void Fail(const std::string& message) {
  FailWith(message);
}

void NameOrFail(const std::string& file, TethraShortText& name) {
  if (!ToShortText(file, name))
    throw EFailure(TExitCode::kFileError,
                   file + ": the library takes file names of at most 255 characters");
}

// Only a regular file is handed to the library: a FIFO would block it and a device (a link to
// /dev/zero) would feed it without end. The open does not wait for a FIFO's writer.
void CheckReadable(const std::string& file) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0)
    throw EFailure(TExitCode::kFileError, "cannot read " + file + ": " + std::strerror(errno));
  struct stat status {};
  const bool statusKnown = fstat(descriptor, &status) == 0;
  const int cause = errno;
  close(descriptor);
  if (!statusKnown)
    throw EFailure(TExitCode::kFileError, "cannot read " + file + ": " + std::strerror(cause));
  if (S_ISDIR(status.st_mode))
    throw EFailure(TExitCode::kFileError, "cannot read " + file + ": it is a folder");
  if (!S_ISREG(status.st_mode))
    throw EFailure(TExitCode::kFileError, "cannot read " + file + ": it is not a regular file");
}

void CheckWritable(const std::string& file) {
  const fs::path path = fs::absolute(file);
  std::error_code error;
  if (fs::is_directory(path, error))
    throw EFailure(TExitCode::kFileError, "cannot write " + file + ": it is a folder");
  const bool exists = fs::exists(path, error);
  const fs::path checked = exists ? path : path.parent_path();
  if (access(checked.c_str(), W_OK) != 0)
    throw EFailure(TExitCode::kFileError, "cannot write " + file + ": " + std::strerror(errno));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(PlainLines(text));
  std::string line;
  while (std::getline(in, line)) {
    // The report ends its lines with a TAB; a reader does not need it.
    while (!line.empty() && (line.back() == '\t' || line.back() == ' '))
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

nlohmann::ordered_json FamilyList(uint8_t families) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (size_t bit = 0; bit < std::size(kFamilyNames); ++bit)
    if ((families & (1u << bit)) != 0)
      names.push_back(kFamilyNames[bit]);
  return names;
}

std::string Joined(const nlohmann::ordered_json& names) {
  std::string text;
  for (const auto& name : names)
    text += (text.empty() ? "" : ", ") + name.get<std::string>();
  return text.empty() ? "none" : text;
}

bool IcdStoppedAnswering(const std::string& message) {
  for (const std::string_view text : kNoAnswerTexts)
    if (message.find(text.substr(0, text.find('%'))) != std::string::npos)
      return true;
  return false;
}

bool LinkFailed(const std::string& message) {
  for (const char* text : kLinkFailureTexts)
    if (message.find(text) != std::string::npos)
      return true;
  return false;
}

}  // namespace

TExitCode ClassifyFailure(const std::string& message) {
  if (CancelRequested())
    return TExitCode::kCancelled;
  // The library calls the target-error callback whenever detection finds no chip, whatever the
  // operation then reports; a failure without that call is not a missing target.
  if (TargetErrorSeen())
    return TExitCode::kNoTarget;
  // Missing and unreadable files are found before the library is called; what is left is the
  // library's verdict on the file's contents, known only by its text.
  for (const char* text : kFileErrorTexts)
    if (message.starts_with(text))
      return TExitCode::kFileError;
  if (message.starts_with(kNoLinkText) || IcdStoppedAnswering(message) || LinkFailed(message))
    return TExitCode::kNoConnection;
  return TExitCode::kOperationFailed;
}

std::string PlainLines(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // One break for "\r\n", "\n\r", "\r" or "\n".
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      if ((next == '\r' || next == '\n') && next != c)
        ++i;
      plain += '\n';
    } else {
      plain += c;
    }
  }
  while (!plain.empty() && plain.back() == '\n')
    plain.pop_back();
  return plain;
}

void TOperations::ApplyModes(const TCommandLine& line, TOutcome& outcome) {
  if (!line.part.empty()) {
    TethraShortText name{};
    if (!ToShortText(line.part, name))
      throw EFailure(TExitCode::kUsage, "--part: the name is too long");
    TMessageBuffer msg;
    if (!Need(Exports().DBG_FORCE_CHIP, "DBG_FORCE_CHIP")(name, msg.Buffer(),
                                                          TMessageBuffer::kCapacity))
      throw EFailure(TExitCode::kNoTarget, "--part " + line.part + ": " + PlainLines(msg.Text()));
    outcome.fields["part"] = line.part;
  }
  if (line.burnMode) {
    TMessageBuffer msg;
    if (!Need(Exports().DBG_SET_BURN_MODE, "DBG_SET_BURN_MODE")(*line.burnMode, msg.Buffer(),
                                                                TMessageBuffer::kCapacity))
      Fail(msg.Text());
    outcome.fields["burnMode"] = *line.burnMode;
  }
  if (line.eraseMode || line.programMode) {
    // The library checks the modes against the current target's algorithm, so the target is
    // detected first; without one it would store nothing.
    std::string message;
    if (TargetName(message).empty())
      Fail(message);
    const uint8_t erase = line.eraseMode.value_or(0);
    const uint8_t program = line.programMode.value_or(1);
    TMessageBuffer msg;
    if (!Need(Exports().DBG_SET_ERASE_MODE, "DBG_SET_ERASE_MODE")(erase, program, msg.Buffer(),
                                                                  TMessageBuffer::kCapacity))
      throw EFailure(TExitCode::kOperationFailed, PlainLines(msg.Text()));
    outcome.fields["eraseMode"] = erase;
    outcome.fields["programMode"] = program;
  }
}

void TOperations::Run(const TOperation& operation, TOutcome& outcome) {
  ResetTargetError();
  switch (operation.kind) {
    case TOperationKind::kProgram:
      return Program(operation, outcome);
    case TOperationKind::kVerify:
      return Verify(operation, outcome);
    case TOperationKind::kRead:
      return Read(operation, outcome);
    case TOperationKind::kErase:
      return Erase(operation, outcome);
    case TOperationKind::kBlankCheck:
      return BlankCheck(operation, outcome);
    case TOperationKind::kId:
      return Id(outcome);
    case TOperationKind::kConfig:
      return Config(outcome);
    case TOperationKind::kChecksum:
      return Checksum(outcome);
    case TOperationKind::kVdd:
      return Vdd(outcome);
    case TOperationKind::kRun:
      return Run(outcome);
    case TOperationKind::kHalt:
      return Halt(outcome);
    case TOperationKind::kInfo:
      return Info(outcome);
    case TOperationKind::kTestComm:
      return TestComm(outcome);
    case TOperationKind::kProductionTest:
      return ProductionTest(operation, outcome);
    case TOperationKind::kRaw:
      return Raw(operation, outcome);
    case TOperationKind::kReset:
      return Reset(outcome);
    case TOperationKind::kStep:
      return Step(operation, outcome);
    case TOperationKind::kGo:
      return Go(operation, outcome);
    case TOperationKind::kReadRam:
      return ReadRam(operation, outcome);
    case TOperationKind::kWriteRam:
      return WriteRam(operation, outcome);
    case TOperationKind::kCalibrate:
      return Calibrate(outcome);
  }
}

void FailWith(const std::string& message) {
  throw EFailure(ClassifyFailure(message), PlainLines(message));
}

std::string TOperations::TakeVerificationReport() {
  const auto get = Need(Exports().DBG_GET_VERIFICATION_RESULTS, "DBG_GET_VERIFICATION_RESULTS");
  int32_t needed = 0;
  TethraShortText text{};
  if (!get(nullptr, 0, &needed, text))
    Fail(FromShortText(text));
  if (needed <= 0)
    return {};
  std::vector<char> buffer(static_cast<size_t>(needed), '\0');
  if (!get(buffer.data(), needed, &needed, text))
    Fail(FromShortText(text));
  return std::string(buffer.data());
}

void TOperations::ExpectNoDifferences(const std::string& what, TOutcome& outcome) {
  const std::string report = TakeVerificationReport();
  outcome.fields["verified"] = report.empty();
  if (report.empty())
    return;
  const std::vector<std::string> lines = Lines(report);
  outcome.fields["report"] = lines;
  outcome.lines.insert(outcome.lines.end(), lines.begin(), lines.end());
  throw EFailure(TExitCode::kVerifyMismatch, what);
}

bool TOperations::Download(const TethraShortText& name, std::string& message) {
  const auto download = Need(Exports().DBG_DOWNLOAD_TO_TARGET, "DBG_DOWNLOAD_TO_TARGET");
  uint8_t debugDownload = debugDownload_ ? 1 : 0;
  TMessageBuffer msg;
  const bool done = download(name, &debugDownload, TProgress::Callback, msg.Buffer(),
                             TMessageBuffer::kCapacity) != 0;
  message = msg.Text();
  return done;
}

void TOperations::Program(const TOperation& operation, TOutcome& outcome) {
  CheckReadable(operation.file);
  TethraShortText name{};
  NameOrFail(operation.file, name);
  TakeVerificationReport();  // what an earlier verify left is not this download's
  outcome.fields["file"] = operation.file;
  if (!serialFrom_.empty()) {
    // Verified inside: the number's record needs the verify's outcome.
    ProgramWithSerial(operation, name, outcome);
  } else {
    std::string message;
    if (!Download(name, message))
      Fail(message);
    ExpectNoDifferences("the chip differs from the file after programming", outcome);
  }
  outcome.lines.push_back("programmed and verified");
}

void TOperations::Verify(const TOperation& operation, TOutcome& outcome) {
  CheckReadable(operation.file);
  TethraShortText name{};
  NameOrFail(operation.file, name);
  const auto verify = Need(Exports().DBG_VERIFY_HEX_FILE, "DBG_VERIFY_HEX_FILE");
  TakeVerificationReport();
  TMessageBuffer msg;
  if (!verify(name, TProgress::Callback, msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  outcome.fields["file"] = operation.file;
  ExpectNoDifferences("the chip differs from the file", outcome);
  outcome.lines.push_back("the chip matches the file");
}

void TOperations::Read(const TOperation& operation, TOutcome& outcome) {
  CheckWritable(operation.file);
  TethraShortText name{};
  NameOrFail(operation.file, name);
  TMessageBuffer msg;
  if (!Need(Exports().DBG_UPLOAD_FROM_TARGET, "DBG_UPLOAD_FROM_TARGET")(
          name, TProgress::Callback, msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  outcome.fields["file"] = operation.file;
  outcome.lines.push_back("written to " + operation.file);
}

void TOperations::Erase(const TOperation& operation, TOutcome& outcome) {
  // Erase kinds of the library: 0 program memory, 1 data EEPROM, 2 the whole chip.
  const uint8_t kind = operation.region == TRegion::kProgram  ? 0
                       : operation.region == TRegion::kEeprom ? 1
                                                              : 2;
  TMessageBuffer msg;
  if (!Need(Exports().DBG_ERASE_CHIP, "DBG_ERASE_CHIP")(kind, msg.Buffer(),
                                                        TMessageBuffer::kCapacity))
    Fail(msg.Text());
  outcome.fields["region"] = RegionName(operation.region);
  outcome.lines.push_back("erased");
}

void TOperations::BlankCheck(const TOperation& operation, TOutcome& outcome) {
  // Blank-check regions of the library: 1 the whole chip, 2 program memory, 3 data EEPROM.
  const int32_t region = operation.region == TRegion::kProgram  ? 2
                         : operation.region == TRegion::kEeprom ? 3
                                                                : 1;
  const auto check = Need(Exports().DBG_VERIFY_BLANK, "DBG_VERIFY_BLANK");
  TakeVerificationReport();
  TMessageBuffer msg;
  if (!check(region, 1, TProgress::Callback, msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  outcome.fields["region"] = RegionName(operation.region);
  ExpectNoDifferences("the chip is not blank", outcome);
  outcome.lines.push_back("blank");
}

void TOperations::Id(TOutcome& outcome) {
  // The families the ICD supports, else all three.
  uint8_t families = kAllFamilySelectors;
  if (const auto supported = Exports().DBG_GET_SUPPORTED_TARGETS; supported != nullptr) {
    uint8_t selectors = 0, icdFamilies = 0;
    TMessageBuffer msg;
    if (!supported(&selectors, &icdFamilies, msg.Buffer(), TMessageBuffer::kCapacity))
      Fail(msg.Text());
    if (selectors != 0)
      families = selectors;
  }
  TethraShortText ids{};
  TMessageBuffer msg;
  if (!Need(Exports().DBG_GET_DEVICE_ID, "DBG_GET_DEVICE_ID")(families, ids, 255, msg.Buffer(),
                                                              TMessageBuffer::kCapacity))
    Fail(msg.Text());
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  for (const std::string& line : Lines(FromShortText(ids))) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    fields[line.substr(0, equals)] = line.substr(equals + 1);
    outcome.lines.push_back(line);
  }
  outcome.fields["ids"] = fields;
}

void TOperations::Config(TOutcome& outcome) {
  TethraShortText raw{}, fuses{};
  TMessageBuffer msg;
  if (!Need(Exports().DBG_READ_CONFIGURATION, "DBG_READ_CONFIGURATION")(
          raw, 255, fuses, 255, msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  // Both texts separate their items with TAB.
  nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
  std::istringstream rawItems(FromShortText(raw));
  std::string item, rawLine;
  while (std::getline(rawItems, item, '\t')) {
    bytes.push_back(item);
    rawLine += (rawLine.empty() ? "" : " ") + item;
  }
  std::string description = FromShortText(fuses);
  for (char& c : description)
    c = c == '\t' ? ' ' : c;
  outcome.fields["bytes"] = bytes;
  outcome.fields["description"] = description;
  outcome.lines.push_back("bytes " + rawLine);
  if (!description.empty())
    outcome.lines.push_back(description);
}

void TOperations::Checksum(TOutcome& outcome) {
  uint16_t checksum = 0;
  TMessageBuffer msg;
  if (!Need(Exports().DBG_CALC_CHECKSUM, "DBG_CALC_CHECKSUM")(
          &checksum, TProgress::Callback, msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  const std::string text = "0x" + tethra::UpperHex(checksum, 4);
  outcome.fields["checksum"] = text;
  outcome.lines.push_back(text);
}

void TOperations::Vdd(TOutcome& outcome) {
  double volts = 0;
  TMessageBuffer msg;
  if (!Need(Exports().DBG_READ_VDD, "DBG_READ_VDD")(0, &volts, msg.Buffer(),
                                                    TMessageBuffer::kCapacity))
    Fail(msg.Text());
  char text[32];
  std::snprintf(text, sizeof text, "%.2f V", volts);
  outcome.fields["volts"] = volts;
  outcome.lines.push_back(text);
}

void TOperations::Run(TOutcome& outcome) {
  TMessageBuffer msg;
  if (!Need(Exports().DBG_RUN, "DBG_RUN")(msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  outcome.lines.push_back("the target has been released from reset");
}

void TOperations::Halt(TOutcome& outcome) {
  TMessageBuffer msg;
  if (!Need(Exports().DBG_HALT, "DBG_HALT")(msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  outcome.lines.push_back("the target is held in reset");
}

std::string TOperations::TargetName(std::string& message) {
  TethraShortText name{};
  TMessageBuffer msg;
  const bool found = Need(Exports().DBG_GET_TARGET_NAME, "DBG_GET_TARGET_NAME")(
                         name, 255, 0, msg.Buffer(), TMessageBuffer::kCapacity) != 0;
  message = msg.Text();
  return found ? FromShortText(name) : std::string();
}

void TOperations::Info(TOutcome& outcome) {
  const nlohmann::ordered_json& connection = connection_.Description();
  const std::string library =
      connection.value("name", "?") + " " + connection.value("version", "?");
  outcome.fields["library"] = library;
  outcome.lines.push_back("library: " + library + " (" + connection_.Library().Path() + ")");
  const std::string firmware = connection_.FirmwareText();
  outcome.fields["firmware"] = firmware;
  outcome.lines.push_back("firmware: " + (firmware.empty() ? "unknown" : firmware));

  uint8_t selectors = 0, icdFamilies = 0;
  TMessageBuffer msg;
  if (!Need(Exports().DBG_GET_SUPPORTED_TARGETS, "DBG_GET_SUPPORTED_TARGETS")(
          &selectors, &icdFamilies, msg.Buffer(), TMessageBuffer::kCapacity))
    Fail(msg.Text());
  const nlohmann::ordered_json families = FamilyList(icdFamilies);
  outcome.fields["families"] = families;
  outcome.lines.push_back("target families: " + Joined(families));

  // A missing target is what info reports, not a failure of it.
  std::string message;
  const std::string target = TargetName(message);
  ResetTargetError();
  outcome.fields["target"] =
      target.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(target);
  if (target.empty()) {
    const std::vector<std::string> lines = Lines(message);
    outcome.fields["targetMessage"] = PlainLines(message);
    outcome.lines.push_back("target: not detected" + (lines.empty() ? "" : " (" + lines[0] + ")"));
  } else {
    outcome.lines.push_back("target: " + target);
  }
}

void TOperations::TestComm(TOutcome& outcome) {
  const auto test = Need(Exports().DBG_TEST_COMM, "DBG_TEST_COMM");
  TMessageBuffer msg;
  const bool ok = test(connection_.TestCommPort(), msg.Buffer(), TMessageBuffer::kCapacity) != 0;
  // The test takes the port over; the library has none afterwards.
  connection_.ForgetPort();
  const std::vector<std::string> lines = Lines(msg.Text());
  outcome.fields["results"] = lines;
  outcome.lines.insert(outcome.lines.end(), lines.begin(), lines.end());
  if (!ok)
    throw EFailure(CancelRequested() ? TExitCode::kCancelled : TExitCode::kOperationFailed,
                   "the communication test was interrupted");
  // The library's result is true whenever the tests ran; each test that passed has its own line.
  for (const char* passed : kCommTestPassedLines)
    if (std::find(lines.begin(), lines.end(), passed) == lines.end())
      throw EFailure(TExitCode::kOperationFailed, "the communication test found a problem");
}

// The bytes a raw command read, as hexadecimal pairs; a command that reads nothing has none.
void TOperations::Raw(const TOperation& operation, TOutcome& outcome) {
  const auto send = Need(Exports().DBG_SEND_LL_COMMAND, "DBG_SEND_LL_COMMAND");
  TethraShortText data{};
  data[0] = static_cast<uint8_t>(operation.rawData.size());
  std::memcpy(data + 1, operation.rawData.data(), operation.rawData.size());
  TethraShortText reply{};
  TMessageBuffer msg;
  const bool ok =
      send(operation.rawCode, data, reply, 255, msg.Buffer(), TMessageBuffer::kCapacity) != 0;
  if (!ok)
    throw EFailure(TExitCode::kOperationFailed,
                   msg.Text().empty()
                       ? "raw command " + std::to_string(operation.rawCode) + " failed"
                       : PlainLines(msg.Text()));
  std::string bytes;
  for (uint8_t i = 1; i <= reply[0]; ++i) {
    if (!bytes.empty())
      bytes += ' ';
    tethra::AppendUpperHex(bytes, reply[i], 2);
  }
  outcome.fields["code"] = operation.rawCode;
  outcome.fields["reply"] = bytes;
  outcome.lines.push_back(operation.Label() + ": " + (bytes.empty() ? "done" : bytes));
}

}  // namespace icdprog
