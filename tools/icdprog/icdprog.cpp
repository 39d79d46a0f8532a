// icdprog: a command-line programmer for PIC targets. It loads a driver library like every host
// of the libraries, reaches the ICD the command line names, runs the operations in order and
// exits with a status that says what went wrong (see --help).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/icdprog/cmdline.h"
#include "tools/icdprog/connection.h"
#include "tools/icdprog/exitcodes.h"
#include "tools/icdprog/operations.h"
#include "tools/icdprog/progress.h"

namespace icdprog {

namespace {

using Json = nlohmann::ordered_json;

int verbosity = 0;
std::vector<std::string> notes;

// Lines after the first are indented under it.
std::string Indented(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n')
      out += "  ";
  }
  return out;
}

void Note(const std::string& text, bool verboseOnly) {
  if (verboseOnly && verbosity < 1)
    return;
  if (!verboseOnly)
    notes.push_back(text);
  if (verbosity >= 0)
    std::fprintf(stderr, "icdprog: %s\n", Indented(PlainLines(text)).c_str());
}

class TRun {
 public:
  explicit TRun(const TCommandLine& line)
      : line_(line),
        progress_(stderr, TProgress::StyleFor(STDERR_FILENO, line.verbosity < 0)),
        connection_(line, Note),
        operations_(connection_, progress_) {}

  TExitCode Execute() {
    TExitCode code = TExitCode::kSuccess;
    size_t next = 0;
    std::string step = "connect";
    try {
      connection_.Open();
      step = "modes";
      operations_.SetDebugDownload(line_.debugDownload);
      operations_.SetSerialSource(line_.serialFrom);
      if (!line_.part.empty() || line_.burnMode || line_.eraseMode || line_.programMode) {
        TOutcome outcome;
        operations_.ApplyModes(line_, outcome);
        document_["modes"] = outcome.fields;
      }
      if (line_.allSlots || !line_.slots.empty()) {
        code = RunSlots();
        next = line_.operations.size();
      }
      for (; next < line_.operations.size(); ++next) {
        const TOperation& operation = line_.operations[next];
        step = operation.Label();
        if (CancelRequested())
          throw EFailure(TExitCode::kCancelled, "cancelled");
        if (!connection_.Established())
          connection_.Reestablish();
        RunOne(operation);
      }
    } catch (const EFailure& failure) {
      code = failure.Code();
      Error(step, failure.what());
      if (next < line_.operations.size() && step == line_.operations[next].Label())
        ++next;  // that one is reported already
    }
    for (; next < line_.operations.size(); ++next)
      operations_json_.push_back(OperationJson(line_.operations[next], "skipped"));
    try {
      connection_.Close();
    } catch (const EFailure& failure) {
      if (code == TExitCode::kSuccess)
        code = failure.Code();
      Error("log", failure.what());
    }
    if (line_.json)
      PrintJson(code);
    return code;
  }

 private:
  // The slots the command line names, each with every operation in turn. A slot that fails is
  // reported and the next one runs; the result is the first failure's.
  TExitCode RunSlots() {
    std::vector<int> slots = line_.slots;
    if (line_.allSlots) {
      const int count = connection_.SlotCount();
      if (count == 0)
        throw EFailure(TExitCode::kOperationFailed, "the ICD is no slot loader: it has no slots");
      for (int slot = 1; slot <= count; ++slot)
        slots.push_back(slot);
    }
    TExitCode first = TExitCode::kSuccess;
    Json summary = Json::array();
    for (const int slot : slots) {
      slot_ = slot;
      Json entry = {{"slot", slot}, {"status", "ok"}};
      size_t next = 0;
      std::string step = "slot " + std::to_string(slot);
      try {
        SelectSlot(slot);
        for (; next < line_.operations.size(); ++next) {
          const TOperation& operation = line_.operations[next];
          step = SlotLabel(operation);
          if (CancelRequested())
            throw EFailure(TExitCode::kCancelled, "cancelled");
          if (!connection_.Established())
            connection_.Reestablish();
          RunOne(operation);
        }
      } catch (const EFailure& failure) {
        if (first == TExitCode::kSuccess)
          first = failure.Code();
        Error(step, failure.what());
        entry["status"] = "failed";
        entry["error"] = failure.what();
        if (next < line_.operations.size() && step == SlotLabel(line_.operations[next]))
          ++next;  // reported already
        for (; next < line_.operations.size(); ++next)
          operations_json_.push_back(OperationJson(line_.operations[next], "skipped"));
        if (failure.Code() == TExitCode::kCancelled)
          break;
      }
      if (!line_.json) {
        std::printf("slot %d: %s\n", slot,
                    entry["status"] == "ok"
                        ? "ok"
                        : ("failed: " + entry["error"].get<std::string>()).c_str());
        std::fflush(stdout);
      }
      summary.push_back(entry);
    }
    slot_.reset();
    document_["slots"] = summary;
    return first;
  }

  void SelectSlot(int slot) {
    const auto setSlot = connection_.Library().Exports().DBG_SET_SLOT;
    if (setSlot == nullptr)
      throw EFailure(TExitCode::kOperationFailed, "the driver library does not offer DBG_SET_SLOT");
    TethraShortText msg{};
    if (setSlot(slot, msg, 255) == 0)
      throw EFailure(TExitCode::kOperationFailed, PlainLines(tethra::host::FromShortText(msg)));
  }

  std::string SlotLabel(const TOperation& operation) const {
    return slot_ ? "slot " + std::to_string(*slot_) + ": " + operation.Label() : operation.Label();
  }

  void RunOne(const TOperation& operation) {
    TOutcome outcome;
    progress_.Begin(operation.Label());
    try {
      operations_.Run(operation, outcome);
    } catch (const EFailure& failure) {
      progress_.End();
      Report(operation, outcome, &failure);
      throw;
    }
    progress_.End();
    Report(operation, outcome, nullptr);
  }

  Json OperationJson(const TOperation& operation, const char* status) const {
    Json entry = Json::object();
    if (slot_)
      entry["slot"] = *slot_;
    entry["operation"] = OperationInfo(operation.kind).name;
    const TArgumentKind argument = OperationInfo(operation.kind).argument;
    if (argument == TArgumentKind::kFile)
      entry["file"] = operation.file;
    if (argument == TArgumentKind::kRegion)
      entry["region"] = RegionName(operation.region);
    entry["status"] = status;
    return entry;
  }

  void Report(const TOperation& operation, const TOutcome& outcome, const EFailure* failure) {
    if (line_.json) {
      Json entry = OperationJson(operation, failure == nullptr ? "ok" : "failed");
      for (const auto& [key, value] : outcome.fields.items())
        entry[key] = value;
      if (failure != nullptr) {
        entry["error"] = failure->what();
        entry["exitCode"] = static_cast<int>(failure->Code());
      }
      operations_json_.push_back(entry);
      return;
    }
    const std::string label = SlotLabel(operation);
    if (outcome.lines.size() == 1) {
      std::printf("%s: %s\n", label.c_str(), outcome.lines[0].c_str());
    } else if (!outcome.lines.empty()) {
      std::printf("%s:\n", label.c_str());
      for (const std::string& text : outcome.lines)
        std::printf("  %s\n", text.c_str());
    }
    std::fflush(stdout);
  }

  void Error(const std::string& step, const std::string& message) {
    if (!error_.is_object())
      error_ = Json{{"step", step}, {"message", message}};
    if (!line_.json)
      std::fprintf(stderr, "icdprog: %s: %s\n", step.c_str(), Indented(message).c_str());
  }

  void PrintJson(TExitCode code) {
    Json document = Json::object();
    document["icdprog"] = ICDPROG_VERSION;
    Json connection = connection_.Description();
    connection["kind"] = ConnectionKindName();
    document["connection"] = connection;
    for (const auto& [key, value] : document_.items())
      document[key] = value;
    document["operations"] = operations_json_;
    document["notes"] = notes;
    document["exitCode"] = static_cast<int>(code);
    document["result"] = ExitCodeName(code);
    document["error"] = error_;
    std::cout << document.dump(2) << std::endl;
  }

  const char* ConnectionKindName() const {
    switch (line_.connection) {
      case TConnectionKind::kSerial:
        return "serial";
      case TConnectionKind::kPort:
        return "port";
      case TConnectionKind::kUsb:
        return "usb";
      case TConnectionKind::kSim:
        return line_.usb ? "simulated-usb" : "simulated-serial";
      case TConnectionKind::kNone:
        break;
    }
    return "none";
  }

  const TCommandLine& line_;
  TProgress progress_;
  TConnection connection_;
  TOperations operations_;
  Json document_ = Json::object();
  Json operations_json_ = Json::array();
  Json error_;               // null until the first failure
  std::optional<int> slot_;  // the slot the operations run in, while one is selected
};

int UsageError(const std::string& message, bool json) {
  if (json) {
    Json document = Json::object();
    document["icdprog"] = ICDPROG_VERSION;
    document["operations"] = Json::array();
    document["exitCode"] = static_cast<int>(TExitCode::kUsage);
    document["result"] = ExitCodeName(TExitCode::kUsage);
    document["error"] = Json{{"step", "usage"}, {"message", message}};
    std::cout << document.dump(2) << std::endl;
  } else {
    std::fprintf(stderr, "icdprog: %s\nTry 'icdprog --help' for more information.\n",
                 message.c_str());
  }
  return static_cast<int>(TExitCode::kUsage);
}

}  // namespace

}  // namespace icdprog

int main(int argc, char** argv) {
  using namespace icdprog;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  TCommandLine line;
  try {
    line = ParseCommandLine(arguments);
  } catch (const TUsageError& error) {
    bool json = false;
    for (const std::string& argument : arguments)
      json = json || argument == "--json";
    return UsageError(error.what(), json);
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("icdprog %s\n", ICDPROG_VERSION);
    return 0;
  }
  verbosity = line.verbosity;
  InstallCancelHandlers();
  TRun run(line);
  return static_cast<int>(run.Execute());
}
