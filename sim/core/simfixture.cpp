#include "sim/core/simfixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/telnetcodec.h"

namespace tethra::sim {

namespace tn = tethra::telnet;

namespace {

// One probe of the ICD's fixture: the port directions and data the ICD is driven to (A, B, C),
// and what the fixture answers when it sees exactly those pins.
struct TProbe {
  std::array<uint8_t, 6> setting;
  const char* reply;
};
struct TProbeTable {
  uint8_t key;
  std::vector<TProbe> probes;
};

const std::vector<TProbeTable>& ProbeTables() {
  static const std::vector<TProbe> kFirstType = {
      {{0x0B, 0x00, 0x99, 0x24, 0x06, 0x02}, "*UUUP"},
      {{0x0F, 0x00, 0x91, 0x20, 0x06, 0x20}, "*ULUL"},
      {{0x2B, 0x02, 0x88, 0x04, 0x04, 0x00}, "*LULH"},
      {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x20}, "*LLLL"},
  };
  static const std::vector<TProbeTable> kTables = {
      {0x60, kFirstType},
      {0x64,
       {{{0x2F, 0x00, 0x81, 0x00, 0x06, 0x0A}, "*LHUP"},
        {{0x2F, 0x00, 0x81, 0x00, 0x06, 0x18}, "*HHUH"},
        {{0x2F, 0x00, 0x81, 0x00, 0x06, 0x00}, "*LLUH"},
        {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x10}, "*HLLH"},
        {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x20}, "*LLLL"}}},
      {0x65,
       {{{0x2F, 0x02, 0x80, 0x00, 0x04, 0x11}, "*HLHH"},
        {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x0A}, "*LHLP"},
        {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x19}, "*HHHH"},
        {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x08}, "*LHLH"},
        {{0x2F, 0x02, 0x80, 0x00, 0x04, 0x20}, "*LLLL"}}},
      {0xA0, kFirstType},
  };
  return kTables;
}

// The probes see directions and driven levels only: data bits of input pins mean nothing.
bool Sees(const TProbe& probe, const std::array<uint8_t, 6>& pins) {
  for (size_t port = 0; port < 3; ++port) {
    const uint8_t direction = probe.setting[port];
    if (pins[port] != direction || pins[3 + port] != (probe.setting[3 + port] & ~direction))
      return false;
  }
  return true;
}

constexpr char kCurrentCommand = 'C';
constexpr char kEcho = 'E';
constexpr char kTestGroup = 'T';
constexpr char kReportPin = 'P';
constexpr size_t kPinReplyLength = 14;
constexpr const char* kFirstPin = "01";  // what a group that is not driven fails on first

std::string TwoDigits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

std::string Padded(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

}  // namespace

TSimFixture::TSimFixture(const TFixtureOptions& options, TSimUnit& unit)
    : options_(options), unit_(unit), server_(*this) {
  if (options_.kind == TFixtureKind::kIcd)
    unit_.SetHeaderVdd(options_.vdd);
  server_.Start(options.port);
}

TSimFixture::~TSimFixture() {
  server_.Stop();
}

std::string TSimFixture::Url() const {
  return "rfc2217://127.0.0.1:" + std::to_string(Port());
}

void TSimFixture::SetCurrent(double milliamps) {
  std::lock_guard lock(mutex_);
  options_.currentMa = milliamps;
}

std::string TSimFixture::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int TSimFixture::CurrentReading(double milliamps) {
  // The reading falls from 256 as the current rises: (1 - C / 256) * 4.95 V across 2 ohms.
  const long reading = std::lround(256.0 * (1.0 - milliamps / 2475.0));
  return int(std::max(0L, std::min(255L, reading)));
}

void TSimFixture::Connected(int64_t) {
  std::lock_guard lock(mutex_);
  pending_.clear();
  output_.clear();
}

void TSimFixture::Received(std::string_view data, double) {
  std::lock_guard lock(mutex_);
  if (baud_ != kFixtureBaud)
    return;  // garbled at any other rate: nothing the fixture understands
  received_ += data;
  if (options_.silent)
    return;
  pending_ += data;
  Answer();
}

void TSimFixture::SetBaud(uint32_t baud) {
  std::lock_guard lock(mutex_);
  baud_ = baud;
}

void TSimFixture::PurgeToClient() {
  std::lock_guard lock(mutex_);
  output_.clear();
}

std::string TSimFixture::TakeOutput(double) {
  std::lock_guard lock(mutex_);
  return std::exchange(output_, {});
}

uint8_t TSimFixture::ModemState() const {
  return tn::kModemCts | tn::kModemDsr | tn::kModemCarrierDetect;
}

void TSimFixture::Answer() {
  while (!pending_.empty() && (options_.kind == TFixtureKind::kIcd ? AnswerIcd() : AnswerHawk())) {
  }
}

// Takes one command from the front of pending_; false when it is not whole yet.
bool TSimFixture::AnswerIcd() {
  const uint8_t command = uint8_t(pending_[0]);
  pending_.erase(0, 1);
  if (command == kCurrentCommand) {
    output_ += std::to_string(CurrentReading(options_.currentMa)) + "\r\n";
    return true;
  }
  const std::array<uint8_t, 6> pins = unit_.PortSetting();
  for (const TProbeTable& table : ProbeTables()) {
    if (table.key != command)
      continue;
    const char* reply = kUnknownPinsReply;
    for (const TProbe& probe : table.probes)
      if (Sees(probe, pins))
        reply = probe.reply;
    output_ += reply;
  }
  return true;  // a key the fixture has no table for gets no answer
}

bool TSimFixture::AnswerHawk() {
  const char command = pending_[0];
  if (command == kEcho) {
    pending_.erase(0, 1);
    output_ += kEcho;
    return true;
  }
  if (command == kTestGroup) {
    if (pending_.size() < 2)
      return false;
    const char letter = pending_[1];
    pending_.erase(0, 2);
    output_ += std::string{kTestGroup, letter} + GroupReply(uint8_t(letter - 'A'));
    return true;
  }
  if (command == kReportPin) {
    if (pending_.size() < 3)
      return false;
    const std::string pin = pending_.substr(1, 2);
    pending_.erase(0, 3);
    const bool open = options_.brokenGroup && pin == TwoDigits(options_.brokenPin);
    output_ += Padded("PIN " + pin + (open ? " OPEN" : " OK"), kPinReplyLength);
    return true;
  }
  pending_.erase(0, 1);  // not a command of this fixture
  return true;
}

// "00" when every pin of the group answered, else the number of the first that did not.
std::string TSimFixture::GroupReply(uint8_t group) const {
  if (options_.brokenGroup == group)
    return TwoDigits(options_.brokenPin);
  const THawkState hawk = unit_.Hawk();
  if (hawk.pinout != group || !hawk.pinoutConfigured)
    return kFirstPin;
  return "00";
}

}  // namespace tethra::sim
