// Launching the stand-alone control program from a host (an IDE): the library hands its port to
// the program, waits until the user closes it while the host's window stays responsive, takes the
// port back, and reads the connection the user chose from the program's settings.
#pragma once

#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "tethra.h"

namespace tethra {

// Runs one program to its end. The program is started from the host program's folder; while it
// runs the host's idle hook is called many times a second.
class TROOKLauncher {
 public:
  explicit TROOKLauncher(std::string programPath) : programPath_(std::move(programPath)) {}

  // False with Error() when the program could not be started; its exit status is not examined.
  bool Run();
  const std::string& ProgramPath() const { return programPath_; }
  const std::string& Error() const { return error_; }

 private:
  std::string programPath_;
  std::string error_;
};

// The control program's path in the given folder.
std::string ControlProgramIn(const std::string& directory);

bool LaunchConfiguration(DriverSession& session, const std::string& directory,
                         TethraConnectionRecord* connection, const MsgRef& msg);

}  // namespace tethra
