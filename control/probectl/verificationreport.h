// The library's verification report read as the verification display shows it: program memory
// rows up to the first empty line, data memory rows up to the next, then configuration groups of
// four lines (low byte row, high byte row, actual fuse option names, expected names). A row's
// fields are separated by TAB: address, actual value, expected value.
#pragma once

#include <QString>
#include <vector>

namespace probectl {

// Each memory list shows this many rows at most: the report rows before it, then one marker row.
inline constexpr int kVerificationListRows = 200;
inline constexpr char kVerificationMarker[] = "****";
inline constexpr char kMoreVerificationErrors[] = "Additional verification errors not shown";

struct TVerificationRow {
  QString address;
  QString actual;
  QString expected;
};

struct TFuseRow {
  QString actual;
  QString expected;
  bool hasExpected = false;  // the expected name came from the report (drawn by the display)
};

struct TVerificationReport {
  std::vector<TVerificationRow> program;  // at most 199 report rows
  std::vector<TVerificationRow> data;
  bool programCut = false;  // more rows than shown: the marker row follows
  bool dataCut = false;
  QString actualHex;  // "low high " of each group
  QString expectedHex;
  std::vector<TFuseRow> fuses;
  QString joinedActual;  // every actual name, in order
  QString joinedExpected;

  bool ConfigurationDiffers() const { return !fuses.empty() && joinedActual != joinedExpected; }
  bool AnythingToShow() const {
    return !program.empty() || programCut || !data.empty() || dataCut || ConfigurationDiffers();
  }
};

TVerificationReport ParseVerificationReport(const QString& text);

}  // namespace probectl
