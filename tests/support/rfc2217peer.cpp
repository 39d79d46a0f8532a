#include "tests/support/rfc2217peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tethra::test {

using namespace telnet;

namespace {

bool IsWantedOption(uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

void SendAllBlocking(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

}  // namespace

TRfc2217TestPeer::TRfc2217TestPeer() {
  int line[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0)
    throw std::runtime_error("socketpair");
  lineTest_ = line[0];
  lineServer_ = line[1];
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Listen();
  thread_ = std::thread([this] { Loop(); });
}

TRfc2217TestPeer::~TRfc2217TestPeer() {
  RunInLoop([this] { stopping_ = true; });
  thread_.join();
  if (client_ >= 0)
    ::close(client_);
  if (listener_ >= 0)
    ::close(listener_);
  ::close(lineTest_);
  ::close(lineServer_);
  ::close(wake_);
}

void TRfc2217TestPeer::Listen() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0)
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

void TRfc2217TestPeer::RunInLoop(std::function<void()> action) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool done = false;
  actions_.push_back([&] {
    action();
    std::lock_guard<std::mutex> inner(mutex_);
    done = true;
    changed_.notify_all();
  });
  const uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) < 0)
    throw std::runtime_error("eventfd");
  changed_.wait(lock, [&] { return done; });
}

void TRfc2217TestPeer::Loop() {
  while (!stopping_) {
    pollfd fds[4] = {{wake_, POLLIN, 0},
                     {listener_, POLLIN, 0},
                     {client_, POLLIN, 0},
                     {client_ >= 0 ? lineServer_ : -1, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0 && errno != EINTR)
      return;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      while (::read(wake_, &count, sizeof count) > 0) {
      }
      std::vector<std::function<void()>> actions;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        actions.swap(actions_);
      }
      for (auto& action : actions)
        action();
      continue;
    }
    if (listener_ >= 0 && (fds[1].revents & POLLIN))
      Accept();
    if (client_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
      ServeClient();
    if (client_ >= 0 && (fds[3].revents & POLLIN)) {
      char buffer[16384];
      const ssize_t n = ::read(lineServer_, buffer, sizeof buffer);
      if (n > 0)
        Send(EncodeData(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n)));
    }
  }
}

void TRfc2217TestPeer::Accept() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return;
  if (client_ >= 0) {
    ::close(fd);  // one client at a time, like a serial line
    return;
  }
  // Answers go out at once, as a serial server's do, not held back for coalescing.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client_ = fd;
  decoder_.Reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
    clientConnected_ = true;
    changed_.notify_all();
  }
  Send(EncodeNegotiation(kWill, kOptionComPort));
}

void TRfc2217TestPeer::ServeClient() {
  uint8_t buffer[65536];
  const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    DropClient();
    return;
  }
  std::vector<TTelnetEvent> events;
  decoder_.Feed(buffer, static_cast<size_t>(n), events);
  for (const TTelnetEvent& event : events)
    Handle(event);
}

void TRfc2217TestPeer::DropClient() {
  if (client_ >= 0)
    ::close(client_);
  client_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  clientConnected_ = false;
  changed_.notify_all();
}

void TRfc2217TestPeer::Send(const std::string& bytes) {
  if (client_ >= 0)
    SendAllBlocking(client_, bytes);
}

void TRfc2217TestPeer::Handle(const TTelnetEvent& event) {
  switch (event.kind) {
    case TTelnetEvent::kData:
      SendAllBlocking(lineServer_, event.bytes);
      break;
    case TTelnetEvent::kNegotiation:
      if (event.verb == kWill)
        Send(EncodeNegotiation(IsWantedOption(event.option) ? kDo : kDont, event.option));
      else if (event.verb == kDo && !IsWantedOption(event.option))
        Send(EncodeNegotiation(kWont, event.option));
      break;
    case TTelnetEvent::kSubnegotiation: {
      TComPortMessage message;
      if (event.option != kOptionComPort || !ParseComPort(event.bytes, message))
        break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back({message.code, message.value});
        changed_.notify_all();
      }
      // Every command is answered with the value now in effect, here the one asked for.
      Send(EncodeComPort(static_cast<uint8_t>(message.code + kServerCodeOffset), message.value));
      break;
    }
    case TTelnetEvent::kCommand:
      break;
  }
}

void TRfc2217TestPeer::Unplug() {
  RunInLoop([this] {
    DropClient();
    ::close(listener_);
    listener_ = -1;
  });
}

void TRfc2217TestPeer::Replug() {
  RunInLoop([this] { Listen(); });
}

void TRfc2217TestPeer::NotifyModemState(uint8_t state) {
  RunInLoop(
      [this, state] { Send(EncodeComPortByte(kNotifyModemState + kServerCodeOffset, state)); });
}

std::vector<TRfc2217TestPeer::TCommand> TRfc2217TestPeer::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void TRfc2217TestPeer::ClearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

bool TRfc2217TestPeer::WaitForCommand(const TCommand& command, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const TCommand& c : commands_)
      if (c == command)
        return true;
    return false;
  });
}

int TRfc2217TestPeer::Connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool TRfc2217TestPeer::WaitForDisconnect(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !clientConnected_; });
}

}  // namespace tethra::test
