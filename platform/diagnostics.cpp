/*
 * Reads the level from TETHRA_DEBUG once per process and writes lines of the form "tethra: UNIT:
 * TEXT" to standard error. TDiagnostics::Write asks Enabled first, so a disabled level costs only
 * one comparison. FormatDiagLine builds the whole line before WriteToStandardError sends it.
 */
#include "platform/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tethra {

namespace {

constexpr std::string_view kLinePrefix = "tethra: ";

// One write per line, so that lines of threads writing at once do not interleave.
void WriteToStandardError(const std::string& line) {
  // The loop resumes after a partial write or an EINTR. A zero return or any other error drops the
  // rest of the line without a report.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

}  // namespace

DiagLevel ParseDiagLevel(const char* value) {
  if (value == nullptr)
    return DiagLevel::kOff;
  const char* last = value + std::strlen(value);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(value, last, number);
  // A run of digits too large for unsigned still means the highest level, so "99999999999" gives
  // kSpew. "3x" or "-1" stop before the end and give kOff.
  if (error == std::errc::result_out_of_range && end == last)
    return DiagLevel::kSpew;
  if (error != std::errc() || end != last)
    return DiagLevel::kOff;
  // A number above the highest level is clamped, so "7" gives kSpew.
  if (number > static_cast<unsigned>(DiagLevel::kSpew))
    return DiagLevel::kSpew;
  return static_cast<DiagLevel>(number);
}

DiagLevel CurrentDiagLevel() {
  // The static is read once, so later changes to the environment are ignored.
  static const DiagLevel level = ParseDiagLevel(std::getenv("TETHRA_DEBUG"));
  return level;
}

std::string FormatDiagLine(std::string_view unit, std::string_view text) {
  std::string line;
  // The 3 extra bytes are for ": " and the line end.
  line.reserve(kLinePrefix.size() + unit.size() + text.size() + 3);
  line.append(kLinePrefix).append(unit).append(": ").append(text).append("\n");
  return line;
}

bool TDiagnostics::Enabled(DiagLevel level) const {
  // kOff is excluded explicitly because it compares below every level and would otherwise always
  // pass.
  return level != DiagLevel::kOff && level <= CurrentDiagLevel();
}

void TDiagnostics::Write(DiagLevel level, std::string_view text) const {
  if (Enabled(level))
    WriteToStandardError(FormatDiagLine(unit_, text));
}

}  // namespace tethra
