// A hostile network serial server for tests: it completes the COM-PORT-OPTION handshake and
// answers every setting the way a real server does, then never stops sending: plain data, doubled
// IAC bytes (data too), option requests, or subnegotiations (well-formed, over-long and for other
// options). It serves one client after another until it is destroyed, and reads what the client
// sends only as far as it must to answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tethra::test {

class THostileRfc2217Peer {
 public:
  enum class TFlood { kData, kIacIac, kOptionStorm, kSubnegotiationStorm };

  explicit THostileRfc2217Peer(TFlood flood);
  ~THostileRfc2217Peer();
  THostileRfc2217Peer(const THostileRfc2217Peer&) = delete;
  THostileRfc2217Peer& operator=(const THostileRfc2217Peer&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  // Bytes sent to clients after their handshakes, in all.
  uint64_t FloodedBytes() const;
  // Blocks until at least count bytes were flooded, or timeoutMs passed; true when they were.
  bool WaitForFlood(uint64_t count, int timeoutMs) const;

 private:
  void Loop();
  void Serve(int client);
  // Decodes what the client sent; appends the answers to out. True once the client has offered
  // the COM-PORT-OPTION (the handshake is done from then on).
  bool Answer(const std::string& received, std::string& out);

  TFlood flood_;
  int listener_ = -1;
  int stop_ = -1;  // an eventfd that ends the loop
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable floodedMore_;
  uint64_t flooded_ = 0;
  std::thread thread_;
};

}  // namespace tethra::test
