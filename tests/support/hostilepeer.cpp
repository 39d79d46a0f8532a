#include "tests/support/hostilepeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/telnetcodec.h"

namespace tethra::test {

using namespace telnet;

namespace {

constexpr size_t kChunk = 16384;

// One chunk of the flood of the given kind, as it goes on the wire.
std::string FloodChunk(THostileRfc2217Peer::TFlood flood) {
  std::string chunk;
  switch (flood) {
    case THostileRfc2217Peer::TFlood::kData:
      while (chunk.size() < kChunk)
        chunk += "\x55\xaa\x0f\xc4";
      break;
    case THostileRfc2217Peer::TFlood::kIacIac:
      chunk.assign(kChunk, static_cast<char>(kIac));
      break;
    case THostileRfc2217Peer::TFlood::kOptionStorm:
      // Options the client refuses and ones it has already taken up, over and over.
      for (uint8_t option = 0; chunk.size() < kChunk; option = (option + 1) % 48) {
        chunk += EncodeNegotiation(kWill, option);
        chunk += EncodeNegotiation(kDo, option);
      }
      break;
    case THostileRfc2217Peer::TFlood::kSubnegotiationStorm:
      while (chunk.size() < kChunk) {
        chunk += EncodeComPortByte(kNotifyModemState + kServerCodeOffset, kModemCts);
        chunk += EncodeSubnegotiation(kOptionEcho, std::string(300, '\xff'));
        chunk += EncodeSubnegotiation(kOptionComPort, std::string(2000, 'x'));  // over-long
      }
      break;
  }
  return chunk;
}

}  // namespace

THostileRfc2217Peer::THostileRfc2217Peer(TFlood flood) : flood_(flood) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0)
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { Loop(); });
}

THostileRfc2217Peer::~THostileRfc2217Peer() {
  const uint64_t one = 1;
  (void)::write(stop_, &one, sizeof one);
  thread_.join();
  ::close(listener_);
  ::close(stop_);
}

uint64_t THostileRfc2217Peer::FloodedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flooded_;
}

bool THostileRfc2217Peer::WaitForFlood(uint64_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return floodedMore_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return flooded_ >= count; });
}

void THostileRfc2217Peer::Loop() {
  for (;;) {
    pollfd fds[2] = {{.fd = listener_, .events = POLLIN, .revents = 0},
                     {.fd = stop_, .events = POLLIN, .revents = 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR)
      return;
    if (fds[1].revents != 0)
      return;
    if (fds[0].revents != 0) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0)
        Serve(client);
    }
  }
}

void THostileRfc2217Peer::Serve(int client) {
  const std::string chunk = FloodChunk(flood_);
  std::string out;  // answers first, then the flood
  size_t floodSent = 0;
  bool flooding = false;
  for (;;) {
    pollfd fds[2] = {{.fd = client, .events = POLLIN, .revents = 0},
                     {.fd = stop_, .events = POLLIN, .revents = 0}};
    if (flooding || !out.empty())
      fds[0].events |= POLLOUT;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR)
      break;
    if (fds[1].revents != 0)
      break;
    if ((fds[0].revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        break;
      if (n > 0 && Answer(std::string(buffer, static_cast<size_t>(n)), out))
        flooding = true;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0)
      break;
    if ((fds[0].revents & POLLOUT) == 0)
      continue;
    if (!out.empty()) {
      const ssize_t n = ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        break;
      if (n > 0)
        out.erase(0, static_cast<size_t>(n));
      continue;
    }
    // The flood goes out in whole chunks so that answers never land inside a command.
    const ssize_t n =
        ::send(client, chunk.data() + floodSent, chunk.size() - floodSent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      break;
    if (n > 0) {
      floodSent = (floodSent + static_cast<size_t>(n)) % chunk.size();
      std::lock_guard<std::mutex> lock(mutex_);
      flooded_ += static_cast<uint64_t>(n);
      floodedMore_.notify_all();
    }
  }
  ::close(client);
}

bool THostileRfc2217Peer::Answer(const std::string& received, std::string& out) {
  // One decoder per connection would be exact; the client's commands are short and arrive
  // whole on a loop-back connection, which is all this server needs.
  TTelnetDecoder decoder;
  std::vector<TTelnetEvent> events;
  decoder.Feed(received, events);
  bool offered = false;
  for (const TTelnetEvent& event : events) {
    if (event.kind == TTelnetEvent::kNegotiation && event.verb == kWill) {
      out += EncodeNegotiation(kDo, event.option);
      offered = offered || event.option == kOptionComPort;
    } else if (event.kind == TTelnetEvent::kNegotiation && event.verb == kDo) {
      out += EncodeNegotiation(kWill, event.option);
    } else if (event.kind == TTelnetEvent::kSubnegotiation && event.option == kOptionComPort &&
               !event.bytes.empty()) {
      TComPortMessage message;
      ParseComPort(event.bytes, message);
      out += EncodeComPort(message.code + kServerCodeOffset, message.value);
    }
  }
  return offered;
}

}  // namespace tethra::test
