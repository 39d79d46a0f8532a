#include "control/probectl/startupoptions.h"

namespace probectl {

namespace {

// A file switch: the rest of the argument names the file, and the next argument (upper-cased)
// is the target type; it is examined as a switch of its own on its turn as well.
bool TakeFileSwitch(const QStringList& arguments, qsizetype index, qsizetype prefixLength,
                    QString& file, TStartupOptions& options) {
  const QString& argument = arguments[index];
  if (argument.size() <= prefixLength)
    return false;
  file = argument.mid(prefixLength);
  if (arguments.size() > 1)
    options.targetTypeArgument =
        index + 1 < arguments.size() ? arguments[index + 1].toUpper() : QString();
  return true;
}

bool TakeFlag(const QString& upper, TStartupOptions& options) {
  struct TFlag {
    const char* text;
    bool TStartupOptions::*field;
  };
  static const TFlag flags[] = {
      {"+DEBUGLOG", &TStartupOptions::debugLog},
      {"+NODEBUGLOAD", &TStartupOptions::noDebugLoad},
      {"+S", &TStartupOptions::forceSerial},
      {"+U", &TStartupOptions::forceUsb},
      {"+T", &TStartupOptions::serialTestWindow},
      {"+L", &TStartupOptions::errorFileMode},
      {"+F", &TStartupOptions::firmwareUpdate},
      {"--HELP", &TStartupOptions::help},
      {"-H", &TStartupOptions::help},
      {"--VERSION", &TStartupOptions::version},
  };
  for (const TFlag& flag : flags) {
    if (upper == QLatin1String(flag.text)) {
      options.*flag.field = true;
      return true;
    }
  }
  return false;
}

// "+SERIALCHECKn": n in decimal; anything that is not a number gives 0, the interactive start.
int SerialCheckPort(const QString& upper) {
  bool ok = false;
  const int port = upper.mid(12).toInt(&ok, 10);
  return ok ? port : 0;
}

}  // namespace

TStartupOptions ParseCommandLine(const QStringList& arguments) {
  TStartupOptions options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const QString upper = argument.toUpper();
    if (upper == QLatin1String("--SIM")) {
      if (i + 1 < arguments.size())
        options.simPart = arguments[++i];
      continue;
    }
    if (upper.startsWith(QLatin1String("--SIM="))) {
      options.simPart = argument.mid(6);
      continue;
    }
    if (upper.startsWith(QLatin1String("/RA")) &&
        TakeFileSwitch(arguments, i, 3, options.readFile, options))
      continue;
    if (upper.startsWith(QLatin1String("/RD")) &&
        TakeFileSwitch(arguments, i, 3, options.dataReadFile, options))
      continue;
    if ((upper.startsWith(QLatin1String("-T")) || upper.startsWith(QLatin1String("/T")) ||
         upper.startsWith(QLatin1String("\\T"))) &&
        TakeFileSwitch(arguments, i, 2, options.downloadFile, options))
      continue;
    if (TakeFlag(upper, options))
      continue;
    if (upper.startsWith(QLatin1String("+SERIALCHECK")))
      options.serialCheckPort = SerialCheckPort(upper);
  }
  return options;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: probectl [SWITCH]...\n"
      "The ICD control program: program, test and update the ICD from a window.\n"
      "\n"
      "Unattended runs (the program connects, does one thing and exits):\n"
      "  -TFILE [J]       download FILE (HEX or COFF) into the target, run it, exit\n"
      "                   (/TFILE and \\TFILE as well); a following J means a PIC18 J part\n"
      "  /RAFILE [J]      read the whole device into the HEX file FILE, exit\n"
      "  /RDFILE [J]      read the data EEPROM into FILE, exit\n"
      "  +F               update the ICD firmware without asking, exit\n"
      "  +SERIALCHECKn    check serial communication on COM port n, exit\n"
      "  +T               open only the serial test window\n"
      "\n"
      "Settings of the run:\n"
      "  +S               use the serial library (libtethra.so)\n"
      "  +U               use the USB library (libtethrau.so)\n"
      "  +L               write error messages to error.txt instead of showing them\n"
      "  +DEBUGLOG        write the communication log of every loaded library\n"
      "\n"
      "Trying it without hardware:\n"
      "  --sim PART       start a simulated ICD with the target chip PART (for example\n"
      "                   PIC16F877A) inside probectl and connect to it; with +U the unit\n"
      "                   is a USB unit of the simulated D2XX library (libftd2xx-sim.so)\n"
      "  --help           show this text and exit\n"
      "  --version        show the program's version and exit\n"
      "\n"
      "Exit status: 0 after every normal end, 1 when the connection at start-up or an\n"
      "unattended download or read failed.\n");
}

}  // namespace probectl
