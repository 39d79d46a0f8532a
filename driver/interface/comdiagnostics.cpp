#include "driver/interface/comdiagnostics.h"

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <typeinfo>

#include "driver/interface/identify.h"
#include "driver/link/D2XXUnit.h"
#include "driver/link/FerryU.h"
#include "driver/link/buildkind.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/deviceportkind.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

constexpr uint32_t kTestPortBaud = 19200;
constexpr uint32_t kUsbTestPortBaud = 250000;
constexpr uint32_t kConnectBaud = 250000;
constexpr int kSettleMs = 100;
constexpr int kAfterResetMs = 900;
constexpr int kPacketPauseMs = 1000;
constexpr int kPacketReplyMs = 200;
constexpr int kBaudChangeMs = 3500;
constexpr int kRateLinkTestMs = 1500;
constexpr uint8_t kFirmwareVersionRequest = 0x10;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The exception's class name as the report shows it ("EICDVYXNoRsp"), without the namespace.
std::string ClassNameOf(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  if (const auto colon = name.rfind("::"); colon != std::string::npos)
    name.erase(0, colon + 2);
  return name;
}

// Whether the slot loader has told its firmware version: in its greeting, or when reset now.
bool LoaderToldItsFirmwareVersion(TLoaderBase& loader) {
  try {
    return loader.GetInfo().valid != 0;
  } catch (const std::exception&) {
    return false;
  }
}

void IgnoringFailures(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace

const std::vector<uint32_t>& DiagnosticBaudRates() {
  static const std::vector<uint32_t> rates =
      kUsbBuild ? std::vector<uint32_t>{9600, 19200, 38400, 57600, 115200, 250000}
                : std::vector<uint32_t>{9600, 19200, 38400, 57600, 115200};
  return rates;
}

TComDiagnostics::~TComDiagnostics() {
  FreePort();
}

void TComDiagnostics::SavePort() {
  hadPort_ = session_.Link.Port != nullptr;
  if (hadPort_)
    WaitMs(kSettleMs);
}

void TComDiagnostics::RestoreCommunication() {
  hadPort_ = false;
  if (!session_.Link.Port)
    return;
  try {
    CheckLink(session_.Link);
  } catch (const std::exception&) {
    // The next exported call checks the link again and reports what it finds.
  }
}

void TComDiagnostics::FreePort() {
  session_.Link.DropPort();
}

bool TComDiagnostics::OpenTestPort(int32_t port, uint32_t usbBaud, std::string& result) {
  FreePort();
  try {
    auto testPort = std::make_unique<TicdDevicePort>();
    if constexpr (kUsbBuild) {
      testPort->Close();
      OpenByIndex(*testPort, port);
      testPort->SetBaudRate(usbBaud);
      if (!testPort->IsOpen()) {
        result = texts::kUsbPortNotOpened + LastD2XXErrorText();
        return false;
      }
    } else {
      SetPortNumber(*testPort, port);
      testPort->SetBaudRate(kTestPortBaud);
      testPort->Open();
    }
    session_.Link.Port = std::move(testPort);
    WaitMs(kSettleMs);
    session_.Link.Port->PurgeInput();
    return true;
  } catch (const std::exception& error) {
    result = MessageOf(error);
    return false;
  }
}

std::string TComDiagnostics::BaudTest(int32_t port, std::vector<uint32_t>& failedRates) {
  std::string result;
  if (!OpenTestPort(port, kTestPortBaud, result))
    return result;
  const LinkSettingsRecord configured = session_.LinkSettings;
  try {
    ResetICD(session_.Link);
    session_.Link.ConnectionState = ConnectionStateForGreeting(WaitForGreeting(session_.Link));
    session_.LinkSettings.baudRate = kConnectBaud;
    const ConnectOutcome outcome = ConnectIcd(session_, ConnectForm::Newer);
    session_.LinkSettings = configured;
    if (!outcome.ok)
      return texts::kCommTestFailed + outcome.message.value_or("");
  } catch (const std::exception& error) {
    session_.LinkSettings = configured;
    return texts::kCommTestFailed + MessageOf(error);
  }
  for (const uint32_t rate : DiagnosticBaudRates()) {
    try {
      ChangeBaudRate(session_.Link, rate, kBaudChangeMs);
      TestRS232Link(session_.Link, kRateLinkTestMs);
    } catch (const std::exception&) {
      session_.Link.ConnectionState = IdentifyIcd(session_);
      failedRates.push_back(rate);
    }
  }
  if (kUsbBuild && session_.Link.Port)
    session_.Link.Port->SetBaudRate(kUsbTestPortBaud);
  return result;
}

std::string TComDiagnostics::PortTest(int32_t port) {
  if (!kUsbBuild && !IsPortAvailable(port))
    return texts::kPortNumber + std::to_string(port) + texts::kPortNotAvailable;
  std::string result;
  if (!OpenTestPort(port, kUsbTestPortBaud, result))
    return texts::kCouldNotOpenComPort + std::to_string(port) + " " + result;
  return {};
}

std::string TComDiagnostics::ResetTest(int32_t port) {
  std::string result;
  if (!OpenTestPort(port, kUsbTestPortBaud, result))
    return result;
  try {
    ResetICD(session_.Link);
    WaitMs(kAfterResetMs);
    WaitForGreeting(session_.Link);
  } catch (const EICDException& error) {
    result = error.Message();
  }
  return result;
}

std::string TComDiagnostics::PacketTest(int32_t port) {
  std::string result;
  if (!OpenTestPort(port, kUsbTestPortBaud, result))
    return result;
  IDevicePort& link = *session_.Link.Port;
  try {
    IgnoringFailures([&] {
      ResetICD(session_.Link);
      WaitMs(kAfterResetMs);
      WaitForGreeting(session_.Link);
    });
    if (TLoaderBase* loader = SlotLoaderInUse(session_.Link)) {
      // A slot loader took the greeting: it answers the version request with a handshake byte
      // and its status, not with a version packet, so it is asked through its own commands.
      if (!LoaderToldItsFirmwareVersion(*loader))
        return texts::kLoaderFirmwareVersionInvalid;
      if (!loader->Answers())
        result = texts::kLoaderFirmwareRequestInvalid;
      return result;
    }
    // One request, with the reply taken as raw bytes: a frame start, then the packet record.
    WaitMs(kPacketPauseMs);
    link.PurgeInput();
    VYXPacket request, reply;
    MakePacket(request, kFirmwareVersionRequest, "");
    SendPacket(link, request);
    WaitMs(kPacketPauseMs);
    // A reply is a few bytes; a line that never goes quiet must not keep the test here.
    constexpr size_t kMaxReplyBytes = 4096;
    std::string bytes;
    while (bytes.size() < kMaxReplyBytes && link.DataWaiting())
      bytes += static_cast<char>(link.ReadByte());
    reply.data = bytes.size() > 1 ? bytes.substr(1) : std::string();
    uint8_t code = 0;
    std::string payload;
    SplitPacket(reply, code, payload);
    if (code != 0x90 && code != 0xA1)
      result = texts::kInvalidResponseCode;
    IgnoringFailures([&] {
      ResetICD(session_.Link);
      WaitForGreeting(session_.Link);
      WaitMs(kPacketPauseMs);
      link.PurgeInput();
    });
    // The same request through the protocol, as every operation's link check makes it.
    SendPacket(link, request);
    ResponseCodeSet accepted;
    accepted.set(0x90).set(0xA1).set(0xA3);
    ExpectResponseIn(link, accepted, kPacketReplyMs, reply);
  } catch (const EICDVYXNoAck&) {
    result += texts::kNoAcknowledgment;
  } catch (const std::exception& error) {
    result += MessageOf(error);
  }
  return result;
}

TCommunicationReport RunCommunicationTest(DriverSession& session, int32_t port) {
  TComDiagnostics diagnostics(session);
  TCommunicationReport report;
  const auto addLine = [&](const std::string& line) { report.text += line + "\r\n"; };
  const auto afterTest = [&] {
    diagnostics.FreePort();
    WaitMs(kSettleMs);
  };
  try {
    diagnostics.SavePort();
    diagnostics.FreePort();
    std::vector<uint32_t> failed;
    std::string baud = diagnostics.BaudTest(port, failed);
    afterTest();
    if (!failed.empty()) {
      baud += texts::kFailedBaudRates;
      for (const uint32_t rate : failed)
        baud += " " + std::to_string(rate);
    }
    addLine(Trimmed(baud).empty() ? texts::kBaudResultOk : texts::kBaudResult + baud);
    const std::string portResult = diagnostics.PortTest(port);
    afterTest();
    addLine(portResult.empty() ? texts::kPortResultOk : texts::kPortResult + portResult);
    const std::string reset = diagnostics.ResetTest(port);
    afterTest();
    addLine(reset.empty() ? texts::kResetResultOk : texts::kResetResult + reset);
    const std::string packet = diagnostics.PacketTest(port);
    afterTest();
    addLine(packet.empty() ? texts::kPacketResultOk : texts::kPacketResult + packet);
    if (!diagnostics.PortTest(port).empty())
      diagnostics.RestoreCommunication();
    report.ok = true;
  } catch (const EICDException& error) {
    afterTest();
    diagnostics.RestoreCommunication();
    report.text += texts::kInterruptedByException + ClassNameOf(error);
    report.ok = false;
  }
  // The tests' last port is not the session's: the host establishes communication again.
  diagnostics.FreePort();
  return report;
}

}  // namespace tethra
