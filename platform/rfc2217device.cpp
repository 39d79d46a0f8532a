#include "platform/rfc2217device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/applicationinfo.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"

namespace tethra {

using namespace telnet;

namespace {

constexpr std::string_view kScheme = "rfc2217://";
constexpr TDiagnostics kDiag("rfc2217");
// Bytes taken from the connection per receive call.
constexpr size_t kReceiveChunk = 16384;
constexpr int64_t kOverrunReportMs = 1000;

// Options this client takes part in; every other one is refused.
bool IsWantedOption(uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

// Waits for a non-blocking connect to finish; 0 once connected, else the reason (ETIMEDOUT when
// the server did not answer in time).
int FinishConnect(int fd, int timeoutMs) {
  pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0)
    return errno;
  if (ready == 0)
    return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    return errno;
  return error;
}

TSerialOpenError ConnectError(int code) {
  if (code == ECONNREFUSED)
    return {.cause = SerialOpenCause::kConnectionRefused, .code = code};
  return {.cause = SerialOpenCause::kSystemError, .code = code};
}

// Connects to the first address of host that takes the connection. When none does, error says
// why the last one failed.
int ConnectWithTimeout(const std::string& host, const std::string& port, int timeoutMs,
                       TSerialOpenError& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) {
    error = {.cause = SerialOpenCause::kNameNotResolved, .code = resolved};
    return -1;
  }
  // The resolver never answers with no address at all; should it, that is a failure too.
  error = {.cause = SerialOpenCause::kSystemError, .code = EADDRNOTAVAIL};
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = ConnectError(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      const int failure = errno == EINPROGRESS ? FinishConnect(fd, timeoutMs) : errno;
      if (failure != 0) {
        error = ConnectError(failure);
        ::close(fd);
        fd = -1;
      }
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    // Single command bytes matter more than throughput: send them at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

int RemainingMs(int64_t deadline) {
  const int64_t left = deadline - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool ParseRfc2217Url(const std::string& url, std::string& host, std::string& port) {
  if (url.compare(0, kScheme.size(), kScheme) != 0)
    return false;
  std::string rest = url.substr(kScheme.size());
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\r' || rest.back() == ' '))
    rest.pop_back();
  size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return false;
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos)
      return false;
    host = rest.substr(0, colon);
  }
  port = rest.substr(colon + 1);
  if (host.empty() || port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int number = std::stoi(port);
  return number > 0 && number < 65536;
}

std::unique_ptr<TRfc2217Device> TRfc2217Device::Open(const std::string& url,
                                                     TSerialOpenError& error, int answerTimeoutMs) {
  std::string host, port;
  if (!ParseRfc2217Url(url, host, port)) {
    error = {.cause = SerialOpenCause::kBadNetworkAddress, .code = 0};
    return nullptr;
  }
  const int fd = ConnectWithTimeout(host, port, answerTimeoutMs, error);
  if (fd < 0)
    return nullptr;
  std::unique_ptr<TRfc2217Device> device(new TRfc2217Device(fd));
  error = {.cause = device->Negotiate(answerTimeoutMs), .code = 0};
  if (error.cause != SerialOpenCause::kNone)
    return nullptr;
  return device;
}

std::unique_ptr<TRfc2217Device> TRfc2217Device::Open(const std::string& url) {
  TSerialOpenError ignored;
  return Open(url, ignored);
}

TRfc2217Device::~TRfc2217Device() {
  // A clean close: say we are done, then wait for the server to end its side. Closing with
  // unread data would reset the connection (losing our last bytes), and a server that is
  // still tearing the old connection down may turn away the next client.
  FlushAnswers();
  ::shutdown(fd_, SHUT_WR);
  const int64_t deadline = MonotonicMs() + kCloseTimeoutMs;
  while (connected_ && RemainingMs(deadline) > 0)
    PumpWait(RemainingMs(deadline), true);
  ::close(fd_);
}

SerialOpenCause TRfc2217Device::Negotiate(int answerTimeoutMs) {
  sentWill_[kOptionBinary] = sentDo_[kOptionBinary] = true;
  sentWill_[kOptionComPort] = true;
  sentDo_[kOptionSuppressGoAhead] = true;
  const std::string offer =
      EncodeNegotiation(kWill, kOptionBinary) + EncodeNegotiation(kDo, kOptionBinary) +
      EncodeNegotiation(kDo, kOptionSuppressGoAhead) + EncodeNegotiation(kWill, kOptionComPort);
  if (!SendAll(offer))
    return connected_ ? SerialOpenCause::kNoComPortAnswer : SerialOpenCause::kServerClosed;
  const int64_t deadline = MonotonicMs() + answerTimeoutMs;
  while (!comPortAccepted_ && !comPortRefused_ && connected_) {
    if (RemainingMs(deadline) == 0)
      return SerialOpenCause::kNoComPortAnswer;
    PumpWait(RemainingMs(deadline), true);
  }
  if (comPortAccepted_ && connected_)
    return SerialOpenCause::kNone;
  return comPortRefused_ ? SerialOpenCause::kComPortRefused : SerialOpenCause::kServerClosed;
}

void TRfc2217Device::Pump(bool overrun) {
  if (!connected_ || pumping_)
    return;
  // Without need, no more is taken than the buffer has room for: the rest waits in the
  // connection, whose flow control holds the server back.
  const size_t budget =
      overrun ? kPumpBudget : std::min(kPumpBudget, kReceiveCapacity - Buffered());
  pumping_ = true;
  std::vector<TTelnetEvent> events;
  uint8_t buffer[kReceiveChunk];
  // A peer that keeps sending must not keep us here: the callers' deadlines come first.
  for (size_t taken = 0; taken < budget && connected_;) {
    const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, budget - taken), MSG_DONTWAIT);
    if (n > 0) {
      taken += static_cast<size_t>(n);
      events.clear();
      decoder_.Feed(buffer, static_cast<size_t>(n), events);
      for (const TTelnetEvent& event : events)
        Handle(event);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      connected_ = false;
    break;
  }
  pumping_ = false;
  if (!sending_)
    FlushAnswers();
}

void TRfc2217Device::PumpWait(int timeoutMs, bool overrun) {
  if (!connected_)
    return;
  TApplicationInfo::Instance().Idle();
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, timeoutMs) > 0)
    Pump(overrun);
}

void TRfc2217Device::Handle(const TTelnetEvent& event) {
  switch (event.kind) {
    case TTelnetEvent::kData:
      if (!discardingData_)
        AcceptData(event.bytes);
      break;
    case TTelnetEvent::kNegotiation:
      HandleNegotiation(event.verb, event.option);
      break;
    case TTelnetEvent::kSubnegotiation:
      if (event.option == kOptionComPort)
        HandleComPort(event.bytes);
      break;
    case TTelnetEvent::kCommand:
      break;
  }
}

void TRfc2217Device::AcceptData(const std::string& bytes) {
  const size_t taken = std::min(bytes.size(), kReceiveCapacity - Buffered());
  if (taken > 0) {
    // Reported at most once a second, so that a peer that floods does not flood the diagnostics.
    if (droppedInOverrun_ > 0 && MonotonicMs() - lastOverrunReportMs_ >= kOverrunReportMs) {
      kDiag.Warn("receive buffer overrun: " + std::to_string(droppedInOverrun_) + " bytes dropped");
      droppedInOverrun_ = 0;
      lastOverrunReportMs_ = MonotonicMs();
    }
    // Move what is unread to the front before the buffer would grow past its capacity.
    if (rxHead_ > 0 && rx_.size() + taken > kReceiveCapacity) {
      rx_.erase(0, rxHead_);
      rxHead_ = 0;
    }
    rx_.append(bytes, 0, taken);
  }
  const size_t dropped = bytes.size() - taken;
  if (dropped > 0 && dropped_ == 0) {
    kDiag.Warn("receive buffer full (" + std::to_string(kReceiveCapacity) +
               " bytes): dropping received data");
    lastOverrunReportMs_ = MonotonicMs();
  }
  droppedInOverrun_ += dropped;
  dropped_ += dropped;
}

void TRfc2217Device::Refuse(uint8_t verb, uint8_t option) {
  std::array<bool, 256>& refused = verb == kWont ? refusedWill_ : refusedDo_;
  if (refused[option])
    return;
  refused[option] = true;
  Answer(EncodeNegotiation(verb, option));
}

void TRfc2217Device::HandleNegotiation(uint8_t verb, uint8_t option) {
  // Answer only changes of state, so that two sides can never keep answering each other.
  switch (verb) {
    case kDo:
      if (option == kOptionComPort)
        comPortAccepted_ = true;
      if (IsWantedOption(option)) {
        if (!sentWill_[option]) {
          sentWill_[option] = true;
          Answer(EncodeNegotiation(kWill, option));
        }
      } else {
        Refuse(kWont, option);
      }
      break;
    case kDont:
      if (option == kOptionComPort)
        comPortRefused_ = true;
      if (sentWill_[option]) {
        sentWill_[option] = false;
        Answer(EncodeNegotiation(kWont, option));
      }
      break;
    case kWill:
      if (IsWantedOption(option)) {
        if (!sentDo_[option]) {
          sentDo_[option] = true;
          Answer(EncodeNegotiation(kDo, option));
        }
      } else {
        Refuse(kDont, option);
      }
      break;
    case kWont:
      if (sentDo_[option]) {
        sentDo_[option] = false;
        Answer(EncodeNegotiation(kDont, option));
      }
      break;
  }
}

void TRfc2217Device::HandleComPort(const std::string& payload) {
  TComPortMessage message;
  if (!ParseComPort(payload, message) || message.code < kServerCodeOffset)
    return;
  const uint8_t code = message.code - kServerCodeOffset;
  if (code == kNotifyModemState && !message.value.empty())
    modemState_ = static_cast<uint8_t>(message.value[0]);
  if (code == kPurgeData)
    discardingData_ = false;
  answerValues_[code] = message.value;
  ++answers_[code];
}

void TRfc2217Device::Answer(const std::string& bytes) {
  queuedAnswers_ += bytes;
  if (queuedAnswers_.size() > kMaxQueuedAnswers) {
    kDiag.Error("the server sends negotiations without reading the answers: connection ended");
    connected_ = false;
    queuedAnswers_.clear();
    return;
  }
  if (!sending_)
    FlushAnswers();
}

bool TRfc2217Device::FlushAnswers() {
  while (!queuedAnswers_.empty() && connected_) {
    const ssize_t n =
        ::send(fd_, queuedAnswers_.data(), queuedAnswers_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      queuedAnswers_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      connected_ = false;
    break;
  }
  return connected_;
}

bool TRfc2217Device::SendAll(const std::string& bytes) {
  if (!queuedAnswers_.empty()) {
    std::string answers;
    answers.swap(queuedAnswers_);
    if (!SendWaiting(answers))
      return false;
  }
  return SendWaiting(bytes);
}

bool TRfc2217Device::SendWaiting(const std::string& bytes) {
  sending_ = true;
  size_t done = 0;
  int64_t lastProgress = MonotonicMs();
  while (done < bytes.size() && connected_) {
    const ssize_t n =
        ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      connected_ = false;
      break;
    }
    const int left = RemainingMs(lastProgress + kSerialStallTimeoutMs);
    if (left == 0)
      break;
    // Keep taking in what the server sends while we wait: a server that echoes may itself be
    // waiting for us to read before it reads on.
    TApplicationInfo::Instance().Idle();
    const bool room = Buffered() < kReceiveCapacity;
    pollfd p{.fd = fd_, .events = static_cast<short>(POLLOUT | (room ? POLLIN : 0)), .revents = 0};
    if (::poll(&p, 1, left) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      Pump();
  }
  sending_ = false;
  return done == bytes.size();
}

bool TRfc2217Device::SendComPort(uint8_t code, const std::string& value) {
  return SendAll(EncodeComPort(code, value));
}

bool TRfc2217Device::AwaitAnswer(uint8_t code, uint32_t count) {
  const int64_t deadline = MonotonicMs() + kSerialAnswerTimeoutMs;
  Pump();
  while (answers_[code] < count) {
    if (!connected_ || RemainingMs(deadline) == 0)
      return false;
    // The answer may lie behind more data than the buffer takes: that data overruns it.
    PumpWait(RemainingMs(deadline), true);
  }
  return true;
}

bool TRfc2217Device::Request(uint8_t code, const std::string& value) {
  const uint32_t expected = answers_[code] + 1;
  return SendComPort(code, value) && AwaitAnswer(code, expected);
}

bool TRfc2217Device::SetBaudRate(uint32_t baud) {
  const std::string request = EncodeBaudRate(kSetBaudRate, baud);
  const uint32_t expected = answers_[kSetBaudRate] + 1;
  if (!SendAll(request) || !AwaitAnswer(kSetBaudRate, expected))
    return false;
  // Some servers append padding to the value; the first four bytes are the rate in effect.
  uint32_t inEffect = 0;
  const std::string& value = answerValues_[kSetBaudRate];
  return value.size() >= 4 && ParseBaudRate(std::string_view(value).substr(0, 4), inEffect) &&
         inEffect == baud;
}

bool TRfc2217Device::SetDataFormat(uint8_t dataSize, uint8_t parity, uint8_t stopSize) {
  const uint32_t sizeAnswers = answers_[kSetDataSize] + 1;
  const uint32_t parityAnswers = answers_[kSetParity] + 1;
  const uint32_t stopAnswers = answers_[kSetStopSize] + 1;
  return SendAll(EncodeComPortByte(kSetDataSize, dataSize) + EncodeComPortByte(kSetParity, parity) +
                 EncodeComPortByte(kSetStopSize, stopSize)) &&
         AwaitAnswer(kSetDataSize, sizeAnswers) && AwaitAnswer(kSetParity, parityAnswers) &&
         AwaitAnswer(kSetStopSize, stopAnswers);
}

bool TRfc2217Device::SetControl(uint8_t value, bool wait) {
  const std::string request(1, static_cast<char>(value));
  return wait ? Request(kSetControl, request) : SendComPort(kSetControl, request);
}

bool TRfc2217Device::SendSignature(const std::string& text) {
  return SendComPort(kSignature, text);
}

bool TRfc2217Device::Purge(uint8_t which) {
  if (which & kPurgeReceive) {
    rx_.clear();
    rxHead_ = 0;
    discardingData_ = true;
  }
  const bool answered = Request(kPurgeData, std::string(1, static_cast<char>(which)));
  discardingData_ = false;
  return answered;
}

bool TRfc2217Device::Configure(uint32_t baud, bool dtr, bool rts) {
  return SetBaudRate(baud) && SetDataFormat(kDataSize8, kParityNone, kStopSize1) &&
         SetControl(kControlNoFlowControl, true) &&
         SendComPort(kSetModemStateMask, std::string(1, static_cast<char>(0xff))) && SetDtr(dtr) &&
         SetRts(rts);
}

bool TRfc2217Device::ChangeBaudRate(uint32_t baud) {
  return SetBaudRate(baud) && SetDtr(true) && SetRts(false);
}

size_t TRfc2217Device::Read(uint8_t* dest, size_t max) {
  Pump();
  const size_t n = std::min(max, Buffered());
  std::memcpy(dest, rx_.data() + rxHead_, n);
  rxHead_ += n;
  if (rxHead_ == rx_.size()) {
    rx_.clear();
    rxHead_ = 0;
  }
  return n;
}

size_t TRfc2217Device::Write(const uint8_t* src, size_t count) {
  // Encode in slices so that a large write does not double its size in memory at once.
  constexpr size_t kSlice = 16384;
  std::string encoded;
  size_t done = 0;
  while (done < count) {
    const size_t n = std::min(kSlice, count - done);
    encoded.clear();
    AppendEncodedData(src + done, n, encoded);
    if (!SendAll(encoded))
      break;
    done += n;
  }
  return done;
}

bool TRfc2217Device::SetDtr(bool on) {
  return SetControl(on ? kControlDtrOn : kControlDtrOff, false);
}

bool TRfc2217Device::SetRts(bool on) {
  return SetControl(on ? kControlRtsOn : kControlRtsOff, false);
}

bool TRfc2217Device::GetCts(bool& cts) {
  Pump();
  cts = (modemState_ & kModemCts) != 0;
  return connected_;
}

bool TRfc2217Device::PurgeInput() {
  return Purge(kPurgeReceive);
}

bool TRfc2217Device::PurgeOutput() {
  return Purge(kPurgeTransmit);
}

bool TRfc2217Device::WaitReadable(int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  Pump();
  while (Buffered() == 0) {
    const int left = RemainingMs(deadline);
    if (left == 0)
      return false;
    if (!connected_) {
      // Nothing can arrive any more; still block for the time asked, never spin.
      SleepMs(left);
      return false;
    }
    PumpWait(left);
  }
  return true;
}

size_t TRfc2217Device::Pending() {
  Pump();
  return Buffered();
}

uint8_t TRfc2217Device::ModemState() {
  Pump();
  return modemState_;
}

bool TRfc2217Device::IsConnected() {
  Pump();
  return connected_;
}

}  // namespace tethra
