#include "control/probectl/verificationreport.h"

#include <QStringList>

namespace probectl {

namespace {

enum class TSection { kProgram, kData, kConfiguration };

// Field n (1-based) of a row; a field ends at a TAB or at the end of the line.
QString Field(const QString& line, int n) {
  const QStringList fields = line.split(QLatin1Char('\t'));
  return n <= fields.size() ? fields[n - 1] : QString();
}

TVerificationRow RowOf(const QString& line) {
  return {Field(line, 1), Field(line, 2), Field(line, 3)};
}

QStringList NamesOf(const QString& line) {
  if (line.trimmed().isEmpty())
    return {};
  return line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

// A memory section's line: the first 199 become rows, the 200th the marker, the rest are dropped.
void AddMemoryLine(const QString& line, std::vector<TVerificationRow>& rows, int& counter,
                   bool& cut) {
  ++counter;
  if (counter == kVerificationListRows)
    cut = true;
  else if (counter < kVerificationListRows)
    rows.push_back(RowOf(line));
}

// One configuration group: the lines from first on, as far as the report has them.
void AddConfigurationGroup(const QStringList& lines, int first, TVerificationReport& report) {
  auto line = [&](int k) { return first + k < lines.size() ? lines[first + k] : QString(); };
  for (int k = 0; k < 2; ++k) {
    report.actualHex += Field(line(k), 2) + QLatin1Char(' ');
    report.expectedHex += Field(line(k), 3) + QLatin1Char(' ');
  }
  const size_t groupStart = report.fuses.size();
  for (const QString& name : NamesOf(line(2))) {
    report.fuses.push_back({name, QString(), false});
    report.joinedActual += name + QLatin1Char('\t');
  }
  size_t row = groupStart;
  for (const QString& name : NamesOf(line(3))) {
    if (row == report.fuses.size())
      report.fuses.push_back({QString(), QString(), false});
    report.fuses[row].expected = name;
    report.fuses[row].hasExpected = true;
    ++row;
    report.joinedExpected += name + QLatin1Char('\t');
  }
}

}  // namespace

TVerificationReport ParseVerificationReport(const QString& text) {
  TVerificationReport report;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
  TSection section = TSection::kProgram;
  int programCount = 0;
  int dataCount = 0;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.isEmpty()) {
      section = section == TSection::kProgram ? TSection::kData : TSection::kConfiguration;
    } else if (section == TSection::kProgram) {
      AddMemoryLine(line, report.program, programCount, report.programCut);
    } else if (section == TSection::kData) {
      AddMemoryLine(line, report.data, dataCount, report.dataCut);
    } else {
      AddConfigurationGroup(lines, i, report);
      i += 3;
    }
  }
  return report;
}

}  // namespace probectl
