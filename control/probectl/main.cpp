// probectl: the ICD control program. The start-up and its exit codes: probectl.h.
#include <QApplication>
#include <cstdio>

#include "control/probectl/probectl.h"
#include "control/probectl/startupoptions.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  probectl::TStartupOptions options = probectl::ParseCommandLine(arguments);
  if (options.help) {
    std::fputs(probectl::UsageText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("probectl %s\n", PROBECTL_VERSION);
    return 0;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(PROBECTL_VERSION));
  probectl::TProbeApplication program(std::move(options));
  return program.Run();
}
