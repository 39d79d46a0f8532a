// The communication test: a fixed battery of link tests against one ICD port (line rates, the
// port itself, reset and greeting, one packet exchange), each on a fresh port of its own, and the
// short report the host shows. The tests take the session's port over while they run; afterwards
// the session has no port and the host must establish communication again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/interface/session.h"

namespace tethra {

class TComDiagnostics {
 public:
  explicit TComDiagnostics(DriverSession& session) : session_(session) {}
  // Frees the port of the last test.
  ~TComDiagnostics();
  TComDiagnostics(const TComDiagnostics&) = delete;
  TComDiagnostics& operator=(const TComDiagnostics&) = delete;

  // Notes the port in use before the tests (and lets it settle).
  void SavePort();
  // Forgets that port and checks the session's link again when there is one.
  void RestoreCommunication();
  // Frees the session's current port (the one in use or the last test's).
  void FreePort();

  // Each returns its outcome: empty when the test passed.
  std::string BaudTest(int32_t port, std::vector<uint32_t>& failedRates);
  std::string PortTest(int32_t port);
  std::string ResetTest(int32_t port);
  std::string PacketTest(int32_t port);

 private:
  // Opens a fresh port on the unit under test as the session's port; false (and the outcome in
  // result) when it did not open.
  bool OpenTestPort(int32_t port, uint32_t usbBaud, std::string& result);

  DriverSession& session_;
  bool hadPort_ = false;
};

// The line rates the baud test tries, in order.
const std::vector<uint32_t>& DiagnosticBaudRates();

struct TCommunicationReport {
  bool ok = false;
  std::string text;  // the report's lines, each ended by CR LF
};

// Runs the four tests on the unit at port (a USB device index, or a COM port number) and builds
// the report. The session has no port afterwards.
TCommunicationReport RunCommunicationTest(DriverSession& session, int32_t port);

}  // namespace tethra
