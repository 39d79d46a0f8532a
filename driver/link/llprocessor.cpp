#include "driver/link/llprocessor.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "driver/link/buildkind.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/deviceportkind.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"

namespace tethra {

namespace {

// The bytes a reading command hands back fit a ShortText.
constexpr size_t kMaxRawText = 255;
constexpr int kPacketAckTimeoutMs = 1000;
// The pause after each byte of a reading command that acknowledges.
constexpr int kAcknowledgedReadPauseMs = 100;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

int WholeNumber(const std::string& line, const std::string& value) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size())
    throw EICDException(texts::kInvalidOptionValue + line);
  return number;
}

}  // namespace

TLLOptions ParseLLOptions(const std::string& text) {
  TLLOptions options;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = Lower(Trimmed(line.substr(0, equals)));
    const std::string value = Trimmed(line.substr(equals + 1));
    if (name == "timeout")
      options.timeOutMs = WholeNumber(line, value);
    else if (name == "maxchars")
      options.maxChars = WholeNumber(line, value);
    else if (name == "port")
      options.port = WholeNumber(line, value);
    else if (name == "baud")
      options.baud = WholeNumber(line, value);
  }
  return options;
}

TLLAnswer TLLProcessor::Execute(uint8_t command, const std::string& data) {
  switch (static_cast<LLCommand>(command % 128)) {
    case LLCommand::SetPortAside:
      SetPortAside();
      return {.result = true};
    case LLCommand::RestorePort:
      RestorePort();
      return {.result = true};
    case LLCommand::OpenPort:
      OpenPort(ParseLLOptions(data));
      return {.result = true};
    case LLCommand::FreePort:
      FreePort();
      return {.result = true};
    case LLCommand::ResetAndGreet:
      ResetAndGreet();
      return {.result = true};
    case LLCommand::SendPacketReadAck: {
      SendFrame(data);
      return {.result = true, .text = ReadBytes(Port(), 1, kPacketAckTimeoutMs)};
    }
    case LLCommand::SendPacket:
      SendFrame(data);
      return {.result = true};
    case LLCommand::ReadAndAcknowledge: {
      std::string bytes = ReadRaw(ParseLLOptions(data), true);
      Port().WriteByte(kAck);
      return {.result = true, .text = std::move(bytes)};
    }
    case LLCommand::ReadRaw:
      return {.result = true, .text = ReadRaw(ParseLLOptions(data), false)};
    case LLCommand::Acknowledge:
      Port().WriteByte(kAck);
      return {.result = true};
    case LLCommand::PurgeInput:
      Port().PurgeInput();
      return {.result = true};
  }
  return {};
}

// Command 0 twice in a row keeps the library's own port, not the one opened for manual use: the
// port opened meanwhile is closed and freed instead.
void TLLProcessor::SetPortAside() {
  if (!link_.Port)
    return;
  if constexpr (!kUsbBuild)
    link_.Port->Close();
  if (setAside_)
    link_.Port.reset();
  else
    setAside_ = std::move(link_.Port);
}

void TLLProcessor::RestorePort() {
  FreePort();
  link_.Port = std::move(setAside_);
  if constexpr (!kUsbBuild) {
    if (link_.Port)
      link_.Port->Open();
  }
}

void TLLProcessor::OpenPort(const TLLOptions& options) {
  if constexpr (!kUsbBuild) {
    if (!link_.Port)
      link_.Port = std::make_unique<TicdDevicePort>();
    auto& port = static_cast<TicdDevicePort&>(*link_.Port);
    if (options.port)
      SetPortNumber(port, *options.port);
    if (options.baud)
      port.SetBaudRate(static_cast<uint32_t>(*options.baud));
    port.Open();
  }
}

void TLLProcessor::FreePort() {
  if (!link_.Port)
    return;
  if constexpr (!kUsbBuild)
    link_.Port->Close();
  link_.Port.reset();
}

void TLLProcessor::ResetAndGreet() {
  if (!link_.Port)
    throw EICDException(texts::kCannotResetPortNotOpened);
  ResetICD(link_);
  WaitForGreeting(link_);
}

// One frame as it is, without waiting for the acknowledgement and without the packet layer's log.
void TLLProcessor::SendFrame(const std::string& data) {
  if (data.empty())
    throw EICDException(texts::kInternalError);
  IDevicePort& port = Port();
  VYXPacket packet;
  MakePacket(packet, static_cast<uint8_t>(data[0]), data.substr(1));
  std::string frame(1, static_cast<char>(kFrameStart));
  frame += packet.data;
  frame += static_cast<char>(packet.checksum);
  port.WriteString(frame);
}

std::string TLLProcessor::ReadRaw(const TLLOptions& options, bool acknowledgeEach) {
  IDevicePort& port = Port();
  std::string bytes;
  for (;;) {
    const std::string next = ReadBytes(port, 1, options.timeOutMs);
    if (next.empty())
      break;
    bytes += next;
    if (acknowledgeEach)
      WaitMs(kAcknowledgedReadPauseMs);
    if (options.maxChars != 0 && bytes.size() == static_cast<size_t>(options.maxChars))
      break;
  }
  return bytes.substr(0, kMaxRawText);
}

IDevicePort& TLLProcessor::Port() {
  if (!link_.Port)
    throw EICDException(texts::kNoCommunication);
  return *link_.Port;
}

}  // namespace tethra
