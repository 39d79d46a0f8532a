#include "driver/targets/verificationresults.h"

#include <cstdio>

#include "common/pc_chipr.h"

namespace tethra {
namespace {

struct TProblemFormat {
  int addressDigits;
  int valueDigits;
};

// By problem kind.
constexpr TProblemFormat kFormats[] = {{4, 2}, {8, 2}, {4, 4}, {8, 2}};

constexpr const char* kLineEnd = "\r\n";

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string ProblemLine(const TRecordedProblem& problem) {
  const TProblemFormat& format = kFormats[problem.Kind];
  return Hex(problem.Address, format.addressDigits) + "\t" + Hex(problem.Read, format.valueDigits) +
         "\t" + Hex(problem.Expected, format.valueDigits) + "\t" + kLineEnd;
}

// The fuse description laid out in columns: trimmed, each space a TAB.
std::string DescriptionLine(const std::string& description) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t first = 0;
  size_t end = description.size();
  while (first < end && blank(description[first])) {
    ++first;
  }
  while (end > first && blank(description[end - 1])) {
    --end;
  }
  std::string line = description.substr(first, end - first);
  for (char& c : line) {
    if (c == ' ') {
      c = '\t';
    }
  }
  return line + kLineEnd;
}

uint16_t PairValue(uint32_t low, uint32_t high) {
  return static_cast<uint16_t>(high * 256 + low);
}

}  // namespace

TVerificationResults& TVerificationResults::Instance() {
  static TVerificationResults results;
  return results;
}

void TVerificationResults::AddProblem(uint32_t address, uint32_t expected, uint8_t kind,
                                      uint32_t read) {
  if (kind < problems_.size()) {
    problems_[kind].push_back(TRecordedProblem{address, expected, read, kind});
  }
}

void TVerificationResults::Clear() {
  for (auto& list : problems_) {
    list.clear();
  }
}

std::string TVerificationResults::Report() const {
  bool any = false;
  for (const auto& list : problems_) {
    any = any || !list.empty();
  }
  if (!any) {
    return {};
  }
  std::string report;
  for (uint8_t kind : {kProgramByteProblem, kProgramWordProblem}) {
    for (const TRecordedProblem& problem : problems_[kind]) {
      report += ProblemLine(problem);
    }
  }
  report += kLineEnd;
  for (const TRecordedProblem& problem : problems_[kEepromByteProblem]) {
    report += ProblemLine(problem);
  }
  report += kLineEnd;
  const std::vector<TRecordedProblem>& config = problems_[kConfigByteProblem];
  for (size_t pair = 0; pair + 1 < config.size(); pair += 2) {
    const TRecordedProblem& low = config[pair];
    const TRecordedProblem& high = config[pair + 1];
    int word = static_cast<int>(pair / 2 + 1);
    report += ProblemLine(low);
    report += ProblemLine(high);
    report += DescriptionLine(DescribeConfigWord(chip_, word, PairValue(low.Read, high.Read)));
    report +=
        DescriptionLine(DescribeConfigWord(chip_, word, PairValue(low.Expected, high.Expected)));
  }
  return report;
}

}  // namespace tethra
