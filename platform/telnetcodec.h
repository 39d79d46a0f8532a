// Telnet with the COM-PORT-OPTION (RFC 854/855 framing, RFC 2217 serial-port control): the wire
// format of a network serial port. Pure code, no sockets: the client backend of the serial port
// and the simulator's server both use it.
//
// Decoding: a TTelnetDecoder takes the received byte stream in pieces split anywhere (inside an
// IAC pair, inside a subnegotiation) and produces events in stream order:
//   - kData: a run of data bytes, IAC IAC already reduced to one 0xFF;
//   - kNegotiation: WILL/WONT/DO/DONT with its option (verb = kWill ... kDont);
//   - kSubnegotiation: IAC SB <option> <payload> IAC SE, payload with doubled IACs reduced;
//   - kCommand: any other two-byte command (NOP, BRK, GA, ...), verb = the command byte.
// A subnegotiation interrupted by IAC followed by anything other than IAC or SE is dropped and the
// command is decoded normally; an over-long subnegotiation (more than kMaxSubnegotiation bytes) is
// dropped whole, so a peer cannot make the decoder grow without bound.
//
// Encoding: EncodeData doubles 0xFF bytes; EncodeNegotiation gives IAC verb option;
// EncodeSubnegotiation gives IAC SB option payload IAC SE with 0xFF payload bytes doubled.
// EncodeComPort(code, value) is the COM-PORT-OPTION subnegotiation (client codes as listed
// below, a server answers with code + kServerCodeOffset); EncodeBaudRate packs the 4-byte value.
//
// Byte strings are std::string holding raw bytes, as the device port's WriteString takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tethra::telnet {

// Telnet commands (RFC 854).
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kBreak = 243;
inline constexpr uint8_t kGoAhead = 249;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

// Telnet options.
inline constexpr uint8_t kOptionBinary = 0;
inline constexpr uint8_t kOptionEcho = 1;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;
inline constexpr uint8_t kOptionComPort = 44;

// COM-PORT-OPTION command codes sent by the client; the server's answer to code c is
// c + kServerCodeOffset and carries the value actually in effect.
enum ComPortCode : uint8_t {
  kSignature = 0,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};
inline constexpr uint8_t kServerCodeOffset = 100;

// SET-DATASIZE / SET-PARITY / SET-STOPSIZE values (0 asks for the current one).
inline constexpr uint8_t kDataSize8 = 8;
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kStopSize1 = 1;

// SET-CONTROL values.
enum ControlValue : uint8_t {
  kControlRequestFlow = 0,
  kControlNoFlowControl = 1,
  kControlXonXoff = 2,
  kControlHardwareFlow = 3,
  kControlRequestBreak = 4,
  kControlBreakOn = 5,
  kControlBreakOff = 6,
  kControlRequestDtr = 7,
  kControlDtrOn = 8,
  kControlDtrOff = 9,
  kControlRequestRts = 10,
  kControlRtsOn = 11,
  kControlRtsOff = 12,
};

// PURGE-DATA values: which of the server's buffers to empty.
enum PurgeValue : uint8_t {
  kPurgeReceive = 1,   // data the server received from the device, not yet sent to the client
  kPurgeTransmit = 2,  // data from the client not yet sent to the device
  kPurgeBoth = 3,
};

// NOTIFY-MODEMSTATE / SET-MODEMSTATE-MASK bits.
inline constexpr uint8_t kModemCarrierDetect = 0x80;
inline constexpr uint8_t kModemRingIndicator = 0x40;
inline constexpr uint8_t kModemDsr = 0x20;
inline constexpr uint8_t kModemCts = 0x10;
inline constexpr uint8_t kModemDeltaCts = 0x01;

struct TTelnetEvent {
  enum Kind : uint8_t { kData, kNegotiation, kSubnegotiation, kCommand };
  Kind kind = kData;
  uint8_t verb = 0;    // kNegotiation: kWill..kDont; kCommand: the command byte
  uint8_t option = 0;  // kNegotiation and kSubnegotiation
  std::string bytes;   // kData: the data; kSubnegotiation: the payload after the option byte

  bool operator==(const TTelnetEvent&) const = default;
};

class TTelnetDecoder {
 public:
  static constexpr size_t kMaxSubnegotiation = 1024;

  // Decodes the next piece of the stream, appending events to out. Consecutive data bytes
  // within one call become one kData event.
  void Feed(const uint8_t* bytes, size_t count, std::vector<TTelnetEvent>& out);
  void Feed(std::string_view bytes, std::vector<TTelnetEvent>& out) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  }

  // Forgets any partly received command (for a new connection).
  void Reset();

 private:
  enum class State : uint8_t {
    kData,
    kIac,
    kOption,
    kSubOption,
    kSubData,
    kSubIac,
  };

  void AppendData(uint8_t byte, std::vector<TTelnetEvent>& out);
  void AfterIac(uint8_t byte, std::vector<TTelnetEvent>& out);
  void InSubnegotiation(uint8_t byte);
  void AfterSubIac(uint8_t byte, std::vector<TTelnetEvent>& out);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  uint8_t subOption_ = 0;
  bool subOverflow_ = false;
  std::string subPayload_;
};

// The COM-PORT-OPTION payload split into its command code and value.
struct TComPortMessage {
  uint8_t code = 0;
  std::string value;
};

// Splits a kSubnegotiation payload of option kOptionComPort; false when it is empty.
bool ParseComPort(std::string_view payload, TComPortMessage& message);

// The 4-byte network-order baud rate of SET-BAUDRATE; false when the value is not 4 bytes.
bool ParseBaudRate(std::string_view value, uint32_t& baud);

std::string EncodeData(const uint8_t* bytes, size_t count);
inline std::string EncodeData(std::string_view bytes) {
  return EncodeData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// Appends the encoded bytes to out (no temporary for large writes).
void AppendEncodedData(const uint8_t* bytes, size_t count, std::string& out);

std::string EncodeNegotiation(uint8_t verb, uint8_t option);
std::string EncodeCommand(uint8_t command);
std::string EncodeSubnegotiation(uint8_t option, std::string_view payload);
std::string EncodeComPort(uint8_t code, std::string_view value);
std::string EncodeComPortByte(uint8_t code, uint8_t value);
std::string EncodeBaudRate(uint8_t code, uint32_t baud);

}  // namespace tethra::telnet
