#include "driver/interface/launcher.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/inifile.h"
#include "driver/interface/guardedop.h"
#include "driver/link/texts.h"
#include "platform/applicationinfo.h"
#include "platform/diagnostics.h"
#include "platform/process.h"

namespace tethra {

namespace {

constexpr TDiagnostics kDiag("launcher");
// How long one wait for the program's end lasts before the host's idle hook runs again.
constexpr int kIdleSliceMs = 10;
constexpr int32_t kDefaultPort = 1;
constexpr int32_t kDefaultBaud = 19200;

std::string HostProgramFolder() {
  return std::filesystem::path(TApplicationInfo::Instance().ExeName()).parent_path().string();
}

std::string InFolder(const std::string& directory, const std::string& file) {
  if (directory.empty() || directory.back() == '/')
    return directory + file;
  return directory + "/" + file;
}

void ReadChosenConnection(const std::string& directory, TethraConnectionRecord* connection) {
  if (connection == nullptr)
    return;
  const TIniFile settings(InFolder(directory, texts::kControlProgramSettings));
  connection->baud = settings.ReadInteger("CONNECTION", "Baud", kDefaultBaud);
  connection->port = settings.ReadInteger("CONNECTION", "Port", kDefaultPort);
}

// Gives the host its port back at the rate it had; false with the message when the port does not
// open again. A USB port forgets its rate when it closes, and the library's link would then run
// at none.
bool ReopenPort(DriverSession& session, uint32_t baud, const MsgRef& msg) {
  return RunConverting(texts::kErrorReopeningPort, msg, [&] {
    IDevicePort& port = *session.Link.Port;
    port.Open();
    if (port.BaudRate() != baud)
      port.SetBaudRate(baud);
    return true;
  });
}

}  // namespace

bool TROOKLauncher::Run() {
  TChildProcess program;
  int errorNumber = 0;
  // A folder of that name would be refused by the start as "Permission denied"; say what it is.
  std::error_code ignored;
  if (std::filesystem::is_directory(programPath_, ignored))
    errorNumber = EISDIR;
  if (errorNumber != 0 || !program.Start(programPath_, HostProgramFolder(), errorNumber)) {
    kDiag.Error(programPath_ + ": " + std::strerror(errorNumber));
    error_ = std::string(texts::kCouldNotStartProgram) + ": " + std::strerror(errorNumber);
    return false;
  }
  kDiag.Info("started " + programPath_ + ", waiting for it to end");
  do {
    TApplicationInfo::Instance().Idle();
  } while (!program.WaitForExit(kIdleSliceMs));
  return true;
}

std::string ControlProgramIn(const std::string& directory) {
  return InFolder(directory, texts::kControlProgramFile);
}

// The port is closed for the program's sake and opened again whether or not the program ran: a
// host whose launch failed still holds the connection it had. The connection is read back even
// when the port does not open again, since the user may have chosen another one.
bool LaunchConfiguration(DriverSession& session, const std::string& directory,
                         TethraConnectionRecord* connection, const MsgRef& msg) {
  const bool had = session.Link.Port != nullptr;
  const uint32_t baud = had ? session.Link.Port->BaudRate() : 0;
  if (had && !RunConverting("", msg, [&] {
        session.Link.Port->Close();
        return true;
      }))
    return false;
  TROOKLauncher launcher(ControlProgramIn(directory));
  const bool ran = launcher.Run();
  const bool reopened = !had || ReopenPort(session, baud, ran ? msg : MsgRef());
  if (!ran) {
    msg.Write(texts::kCouldNotRun + launcher.ProgramPath() + ": " + launcher.Error());
    return false;
  }
  if (reopened)
    msg.Write(launcher.Error());
  ReadChosenConnection(directory, connection);
  return reopened;
}

}  // namespace tethra
