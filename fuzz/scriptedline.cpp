#include "fuzz/scriptedline.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/clock.h"
#include "platform/serialdevice.h"

namespace tethra {

namespace {

int64_t& VirtualNow() {
  static int64_t now = 0;
  return now;
}

struct TScript {
  std::deque<std::string> segments;
  std::string line;  // released to the host, not read yet

  void ReleaseNext() {
    if (segments.empty())
      return;
    line += segments.front();
    segments.pop_front();
  }
};

TScript& Script() {
  static TScript script;
  return script;
}

class TScriptedDevice final : public ISerialDevice {
 public:
  bool Configure(uint32_t, bool, bool) override { return true; }
  bool ChangeBaudRate(uint32_t) override { return true; }

  size_t Read(uint8_t* dest, size_t max) override {
    std::string& line = Script().line;
    const size_t count = std::min(max, line.size());
    std::memcpy(dest, line.data(), count);
    line.erase(0, count);
    return count;
  }

  size_t Write(const uint8_t*, size_t count) override {
    Script().ReleaseNext();
    return count;
  }

  bool SetDtr(bool) override { return true; }
  bool SetRts(bool) override { return true; }
  bool GetCts(bool& cts) override {
    cts = true;
    return true;
  }
  bool PurgeInput() override {
    Script().line.clear();
    return true;
  }
  bool PurgeOutput() override { return true; }

  bool WaitReadable(int timeoutMs) override {
    TScript& script = Script();
    if (script.line.empty() && !script.segments.empty()) {
      script.ReleaseNext();
      VirtualNow() += 1;
    } else if (script.line.empty()) {
      VirtualNow() += std::max(timeoutMs, 1);
    }
    return !script.line.empty();
  }
};

}  // namespace

namespace fuzz {

void LoadScript(const uint8_t* data, size_t size) {
  TScript& script = Script();
  script = TScript{};
  size_t at = 0;
  while (at < size) {
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    script.segments.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
    at += 1 + length;
  }
  script.ReleaseNext();
}

}  // namespace fuzz

// The clock of the library, virtual here: waits pass without sleeping.
int64_t MonotonicMs() {
  return VirtualNow();
}

void SleepMs(int ms) {
  if (ms > 0)
    VirtualNow() += ms;
}

// The serial backends, replaced by the scripted line whatever the name.
std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string&, TSerialOpenError& error) {
  error = {};
  return std::make_unique<TScriptedDevice>();
}

std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& name) {
  TSerialOpenError ignored;
  return OpenSerialDevice(name, ignored);
}

bool IsNetworkSerialUrl(const std::string& name) {
  return name.rfind("rfc2217://", 0) == 0;
}

std::string SerialOpenCauseText(const TSerialOpenError&) {
  return "scripted line";
}

std::string SerialOpenCauseDetail(const TSerialOpenError&) {
  return "scripted line";
}

}  // namespace tethra
