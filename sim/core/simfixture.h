// A production test fixture served on its own loopback port, as the separate board it is: the
// driver reaches it on a COM port of its own (through the port map, like a unit) at 9600 baud.
//
// The ICD's fixture carries the ICD under test, supplies the VDD pin of its header, and probes the
// ICD's port pins: sent a revision key, it answers five characters for the pins it sees, by its
// table of the settings each type of ICD is driven to; sent "C", it answers the ICD's supply
// current as the reading of its 8-bit converter, a decimal number ending in CR LF.
//
// The Hawk's fixture carries a Hawk: it echoes "E"; sent "T" and a group letter it checks the
// socket pins of that group while the Hawk drives that pinout and answers "T", the letter and
// "00", or the number of the first pin that failed; sent "P" and a pin number it describes that
// pin in fourteen characters.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sim/core/rfc2217server.h"
#include "sim/core/simunit.h"

namespace tethra::sim {

enum class TFixtureKind : uint8_t { kIcd, kHawk };

struct TFixtureOptions {
  TFixtureKind kind = TFixtureKind::kIcd;
  double currentMa = 60.0;  // the ICD's supply current
  double vdd = 5.0;         // the supply on the ICD's header
  bool silent = false;      // a fixture that answers nothing (unplugged from its port, dead)
  // A socket pin of the Hawk's fixture that does not connect: its group (0 = 'A') and number.
  std::optional<uint8_t> brokenGroup;
  uint8_t brokenPin = 1;
  uint16_t port = 0;  // 0: a free port
};

// The fixture's line rate.
inline constexpr uint32_t kFixtureBaud = 9600;
// The reply to a revision key for pins that no record of the key's table describes.
inline constexpr const char* kUnknownPinsReply = "*XXXX";

class TSimFixture : private IServedDevice {
 public:
  // unit: the ICD or Hawk on the fixture; it must outlive the fixture.
  TSimFixture(const TFixtureOptions& options, TSimUnit& unit);
  ~TSimFixture() override;
  TSimFixture(const TSimFixture&) = delete;
  TSimFixture& operator=(const TSimFixture&) = delete;

  uint16_t Port() const { return server_.Port(); }
  std::string Url() const;

  // The bench: the current the fixture measures, in mA.
  void SetCurrent(double milliamps);
  // What the fixture received, in order.
  std::string Received() const;

  // The converter reading for a current, as the fixture reports it.
  static int CurrentReading(double milliamps);

 private:
  // IServedDevice, called by the server's thread.
  bool Available() const override { return true; }
  void Connected(int64_t) override;
  void Disconnected() override {}
  void Received(std::string_view data, double nowMs) override;
  void SetBaud(uint32_t baud) override;
  void SetDtr(bool, int64_t) override {}
  void SetRts(bool) override {}
  void PurgeToClient() override;
  void Tick(int64_t) override {}
  std::string TakeOutput(double nowMs) override;
  std::optional<double> NextWakeMs() const override { return std::nullopt; }
  uint8_t ModemState() const override;

  void Answer();
  bool AnswerIcd();
  bool AnswerHawk();
  std::string GroupReply(uint8_t group) const;

  mutable std::mutex mutex_;
  TFixtureOptions options_;
  TSimUnit& unit_;
  uint32_t baud_ = kFixtureBaud;
  std::string pending_;   // received, not yet a whole command
  std::string received_;  // everything received
  std::string output_;
  TRfc2217Server server_;
};

}  // namespace tethra::sim
