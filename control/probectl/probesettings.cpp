#include "control/probectl/probesettings.h"

#include <QFile>
#include <QTextStream>

#include "common/inifile.h"
#include "common/pc_dirs.h"

namespace probectl {

namespace {

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TProbeSettings::TProbeSettings(TStartupOptions options)
    : options_(std::move(options)),
      quillIni_(FromStd(tethra::GetQuillIniPath())),
      chipDatabase_(FromStd(tethra::GetChipDatabasePath())),
      debuggerFolder_(FromStd(tethra::GetRookDir())),
      helpFolder_(FromStd(tethra::GetSmeltDir())),
      programFolder_(FromStd(tethra::RunningProgramFolder())) {}

void TProbeSettings::UseDriverLibrary(const QString& baseName, const QString& path) {
  libraryOverrides_[baseName] = path;
}

QString TProbeSettings::DriverLibraryPath(const QString& baseName) const {
  if (libraryOverrides_.contains(baseName))
    return libraryOverrides_.value(baseName);
  // The install map's rule, the path trimmed as it always was.
  return FromStd(tethra::GetDriverLibraryPath(baseName.toStdString())).trimmed();
}

QString TProbeSettings::SupportContact() const {
  const tethra::TIniFile ini(quillIni_.toStdString());
  return FromStd(ini.ReadString("Support", "Contact", "")).trimmed();
}

QString TProbeSettings::ErrorFilePath() const {
  return debuggerFolder_ + QStringLiteral("error.txt");
}

bool TProbeSettings::CreateErrorFile() const {
  QFile file(ErrorFilePath());
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

bool TProbeSettings::AppendErrorLine(const QString& text) const {
  QFile file(ErrorFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
    return false;
  QTextStream(&file) << text << '\n';
  return true;
}

}  // namespace probectl
