#include "sim/core/rfc2217server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "sim/core/bridgelatency.h"

namespace tethra::sim {

namespace tn = tethra::telnet;

namespace {

constexpr int kMaxPollMs = 1000;
constexpr char kSignature[] = "tethra icdsim";

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool Supported(uint8_t option) {
  return option == tn::kOptionBinary || option == tn::kOptionSuppressGoAhead ||
         option == tn::kOptionComPort;
}

}  // namespace

// Per-connection state, touched only by the server's thread.
struct TRfc2217Server::TClientState {
  int fd = -1;
  tn::TTelnetDecoder decoder;
  std::string outgoing;
  std::array<bool, 256> weWill{};    // options we offered or agreed to perform
  std::array<bool, 256> theyWill{};  // options we asked for or agreed the client performs
  uint32_t baud = 19200;             // what a unit's line runs at until the client sets a rate
  uint8_t dataSize = tn::kDataSize8;
  uint8_t parity = tn::kParityNone;
  uint8_t stopSize = tn::kStopSize1;
  uint8_t flow = tn::kControlNoFlowControl;
  bool breakOn = false;
  bool dtr = true;
  bool rts = true;
  uint8_t modemMask = 0xFF;
  uint8_t lineMask = 0;
  int lastModemState = -1;
};

TRfc2217Server::~TRfc2217Server() {
  Stop();
}

void TRfc2217Server::Start(uint16_t port) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0)
    ThrowErrno("socket");
  const int yes = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_, 4) != 0) {
    const int error = errno;
    close(listen_);
    listen_ = -1;
    throw std::system_error(error, std::generic_category(), "bind/listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0)
    ThrowErrno("eventfd");
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TRfc2217Server::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    Wake();
    thread_.join();
  }
  for (int* fd : {&listen_, &wake_})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

void TRfc2217Server::Wake() {
  if (wake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }
}

void TRfc2217Server::Run() {
  std::unique_ptr<TClientState> state;
  while (!stopping_) {
    const double now = MonotonicExactMs();
    double timeoutMs = kMaxPollMs;
    if (const std::optional<double> wake = device_.NextWakeMs())
      timeoutMs = std::clamp(*wake - now, 0.0, double(kMaxPollMs));
    // To the microsecond: an answer goes out when it is due, not at the next whole millisecond.
    const auto timeoutNs = int64_t(timeoutMs * 1e6);
    const timespec timeout{.tv_sec = time_t(timeoutNs / 1000000000),
                           .tv_nsec = long(timeoutNs % 1000000000)};
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
    if (state) {
      short events = POLLIN;
      if (!state->outgoing.empty())
        events |= POLLOUT;
      fds.push_back({state->fd, events, 0});
    }
    if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
      break;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = read(wake_, &count, sizeof count);
    }
    if (state && !device_.Available())
      Drop(state);
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (state || !device_.Available()) {
          close(fd);  // one client at a time; nothing while unplugged
        } else {
          const int yes = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
          state = std::make_unique<TClientState>();
          state->fd = fd;
          client_ = fd;
          // Offer binary transmission both ways and no go-ahead, as network serial ports do.
          for (uint8_t option : {tn::kOptionBinary, tn::kOptionSuppressGoAhead}) {
            state->outgoing += tn::EncodeNegotiation(tn::kWill, option);
            state->outgoing += tn::EncodeNegotiation(tn::kDo, option);
            state->weWill[option] = state->theyWill[option] = true;
          }
          device_.Connected(MonotonicMs());
        }
      }
    }
    if (state && fds.size() > 2 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadClient(*state);
      if (state->fd < 0)
        Drop(state);
    }
    device_.Tick(MonotonicMs());
    const std::string output = device_.TakeOutput(MonotonicExactMs());
    if (state) {
      // A line change goes out before the data sent after it, so that a client reading the reply
      // to a command already knows the lines the command set.
      const int modem = device_.ModemState() & state->modemMask;
      if (modem != state->lastModemState) {
        state->lastModemState = modem;
        state->outgoing +=
            tn::EncodeComPortByte(tn::kNotifyModemState + tn::kServerCodeOffset, uint8_t(modem));
      }
      tn::AppendEncodedData(reinterpret_cast<const uint8_t*>(output.data()), output.size(),
                            state->outgoing);
      FlushOutput(*state);
      if (state->fd < 0)
        Drop(state);
    }
  }
  if (state)
    Drop(state);
}

void TRfc2217Server::Drop(std::unique_ptr<TClientState>& state) {
  if (state->fd >= 0)
    close(state->fd);
  state.reset();
  client_ = -1;
  device_.Disconnected();
}

void TRfc2217Server::ReadClient(TClientState& state) {
  std::array<uint8_t, 4096> buffer;
  const ssize_t n = recv(state.fd, buffer.data(), buffer.size(), 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    close(state.fd);
    state.fd = -1;
    return;
  }
  if (n < 0)
    return;
  std::vector<tn::TTelnetEvent> events;
  state.decoder.Feed(buffer.data(), size_t(n), events);
  for (const tn::TTelnetEvent& event : events)
    HandleEvent(state, event);
}

void TRfc2217Server::HandleEvent(TClientState& state, const tn::TTelnetEvent& event) {
  switch (event.kind) {
    case tn::TTelnetEvent::kData:
      device_.Received(event.bytes, MonotonicExactMs());
      break;
    case tn::TTelnetEvent::kNegotiation:
      HandleNegotiation(state, event.verb, event.option);
      break;
    case tn::TTelnetEvent::kSubnegotiation: {
      tn::TComPortMessage message;
      if (event.option == tn::kOptionComPort && tn::ParseComPort(event.bytes, message))
        HandleComPort(state, message);
      break;
    }
    case tn::TTelnetEvent::kCommand:
      break;
  }
}

// Agrees to binary, suppress-go-ahead and the COM-PORT-OPTION, refuses everything else, and
// answers only changes so that two peers never loop.
void TRfc2217Server::HandleNegotiation(TClientState& state, uint8_t verb, uint8_t option) {
  switch (verb) {
    case tn::kDo:
      if (Supported(option) && option != tn::kOptionComPort) {
        if (!state.weWill[option]) {
          state.weWill[option] = true;
          state.outgoing += tn::EncodeNegotiation(tn::kWill, option);
        }
      } else {
        state.outgoing += tn::EncodeNegotiation(tn::kWont, option);
      }
      break;
    case tn::kDont:
      if (state.weWill[option]) {
        state.weWill[option] = false;
        state.outgoing += tn::EncodeNegotiation(tn::kWont, option);
      }
      break;
    case tn::kWill:
      if (Supported(option)) {
        if (!state.theyWill[option]) {
          state.theyWill[option] = true;
          state.outgoing += tn::EncodeNegotiation(tn::kDo, option);
        }
      } else {
        state.outgoing += tn::EncodeNegotiation(tn::kDont, option);
      }
      break;
    case tn::kWont:
      if (state.theyWill[option]) {
        state.theyWill[option] = false;
        state.outgoing += tn::EncodeNegotiation(tn::kDont, option);
      }
      break;
  }
}

uint8_t TRfc2217Server::ControlAnswer(TClientState& state, uint8_t value) {
  const int64_t now = MonotonicMs();
  switch (value) {
    case tn::kControlRequestFlow:
      return state.flow;
    case tn::kControlNoFlowControl:
    case tn::kControlXonXoff:
    case tn::kControlHardwareFlow:
      state.flow = value;
      return value;
    case tn::kControlRequestBreak:
      return state.breakOn ? tn::kControlBreakOn : tn::kControlBreakOff;
    case tn::kControlBreakOn:
    case tn::kControlBreakOff:
      state.breakOn = value == tn::kControlBreakOn;
      return value;
    case tn::kControlRequestDtr:
      return state.dtr ? tn::kControlDtrOn : tn::kControlDtrOff;
    case tn::kControlDtrOn:
    case tn::kControlDtrOff:
      state.dtr = value == tn::kControlDtrOn;
      device_.SetDtr(state.dtr, now);
      return value;
    case tn::kControlRequestRts:
      return state.rts ? tn::kControlRtsOn : tn::kControlRtsOff;
    case tn::kControlRtsOn:
    case tn::kControlRtsOff:
      state.rts = value == tn::kControlRtsOn;
      device_.SetRts(state.rts);
      return value;
    default:
      return value;  // inbound flow-control settings: accepted as asked
  }
}

void TRfc2217Server::HandleComPort(TClientState& state, const tn::TComPortMessage& message) {
  const uint8_t answer = message.code + tn::kServerCodeOffset;
  const uint8_t value = message.value.empty() ? 0 : uint8_t(message.value[0]);
  switch (message.code) {
    case tn::kSignature:
      if (const auto latency = LatencyOfSignature(message.value))
        device_.SetBridgeLatency(*latency);
      state.outgoing += tn::EncodeComPort(answer, kSignature);
      break;
    case tn::kSetBaudRate: {
      uint32_t baud = 0;
      if (!tn::ParseBaudRate(message.value, baud))
        break;
      if (baud != 0) {
        state.baud = baud;
        device_.SetBaud(baud);
      }
      state.outgoing += tn::EncodeBaudRate(answer, state.baud);
      break;
    }
    case tn::kSetDataSize:
      if (value != 0)
        state.dataSize = value;
      state.outgoing += tn::EncodeComPortByte(answer, state.dataSize);
      break;
    case tn::kSetParity:
      if (value != 0)
        state.parity = value;
      state.outgoing += tn::EncodeComPortByte(answer, state.parity);
      break;
    case tn::kSetStopSize:
      if (value != 0)
        state.stopSize = value;
      state.outgoing += tn::EncodeComPortByte(answer, state.stopSize);
      break;
    case tn::kSetControl:
      state.outgoing += tn::EncodeComPortByte(answer, ControlAnswer(state, value));
      break;
    case tn::kNotifyModemState:  // a client polling the modem lines
      state.outgoing += tn::EncodeComPortByte(answer, device_.ModemState() & state.modemMask);
      break;
    case tn::kSetLineStateMask:
      state.lineMask = value;
      state.outgoing += tn::EncodeComPortByte(answer, value);
      break;
    case tn::kSetModemStateMask:
      state.modemMask = value;
      state.outgoing += tn::EncodeComPortByte(answer, value);
      break;
    case tn::kPurgeData:
      if (value == tn::kPurgeReceive || value == tn::kPurgeBoth)
        device_.PurgeToClient();
      state.outgoing += tn::EncodeComPortByte(answer, value);
      break;
    default:  // flow-control suspend/resume and line-state notices need no answer
      break;
  }
}

void TRfc2217Server::FlushOutput(TClientState& state) {
  while (!state.outgoing.empty()) {
    const ssize_t n = send(state.fd, state.outgoing.data(), state.outgoing.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR)
        return;
      close(state.fd);
      state.fd = -1;
      return;
    }
    state.outgoing.erase(0, size_t(n));
  }
}

}  // namespace tethra::sim
