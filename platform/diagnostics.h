// Leveled diagnostics on standard error, apart from the communication log: the log records the
// bytes on the wire, these lines say what the library decided (a port that would not open and
// why, a frame sent again, the kind of ICD a greeting stood for, every export called).
//
// The level comes from $TETHRA_DEBUG, read once per process: unset or 0 is silent, 1 errors,
// 2 warnings, 3 information, 4 every call. Each unit keeps one TDiagnostics naming it, and every
// line starts with "tethra: UNIT: " so that lines from different units can be told apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tethra {

enum class DiagLevel : uint8_t { kOff = 0, kError = 1, kWarning = 2, kInfo = 3, kSpew = 4 };

// The level a $TETHRA_DEBUG value asks for: a number from 0 to 4 (larger ones mean 4); anything
// else, and no value, means off.
DiagLevel ParseDiagLevel(const char* value);

// The level of this process, from $TETHRA_DEBUG when first asked.
DiagLevel CurrentDiagLevel();

// One line as it is written: "tethra: UNIT: TEXT" and a line end.
std::string FormatDiagLine(std::string_view unit, std::string_view text);

class TDiagnostics {
 public:
  constexpr explicit TDiagnostics(std::string_view unit) : unit_(unit) {}

  // Whether lines of this level are written; for callers whose text is costly to build.
  bool Enabled(DiagLevel level) const;

  void Error(std::string_view text) const { Write(DiagLevel::kError, text); }
  void Warn(std::string_view text) const { Write(DiagLevel::kWarning, text); }
  void Info(std::string_view text) const { Write(DiagLevel::kInfo, text); }
  void Spew(std::string_view text) const { Write(DiagLevel::kSpew, text); }

 private:
  void Write(DiagLevel level, std::string_view text) const;

  std::string_view unit_;
};

}  // namespace tethra
