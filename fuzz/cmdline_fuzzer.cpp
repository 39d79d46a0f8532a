// Feeds argument vectors to icdprog's command-line parser: the input's NUL-separated strings are
// the arguments after the program name, as the system hands them over. The parser must either
// raise a usage error or give a command line that names an ICD and at least one operation, each
// with the argument it takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/icdprog/cmdline.h"

namespace {

std::vector<std::string> Arguments(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty())
    arguments.push_back(current);
  return arguments;
}

void CheckLine(const icdprog::TCommandLine& line) {
  if (line.help || line.version)
    return;
  if (line.connection == icdprog::TConnectionKind::kNone || line.operations.empty())
    std::abort();
  for (const icdprog::TOperation& operation : line.operations) {
    const icdprog::TOperationInfo& info = icdprog::OperationInfo(operation.kind);
    if (info.argument == icdprog::TArgumentKind::kFile && operation.file.empty())
      std::abort();
    if (operation.Label().empty())
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    CheckLine(icdprog::ParseCommandLine(Arguments(data, size)));
  } catch (const icdprog::TUsageError&) {
    // A wrong command line is told to the user.
  }
  return 0;
}
