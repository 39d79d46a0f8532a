// One simulated ICD unit as seen from its serial connector: it resets on a DTR edge and greets,
// follows its own line rate (bytes at another rate arrive garbled both ways), answers the packet
// protocol and the command set, and suffers the line faults and time model it is given. Not
// thread-safe: TSimUnit serialises access.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/bridgelatency.h"
#include "sim/core/linefaults.h"
#include "sim/core/mcfirmware.h"
#include "sim/core/simtarget.h"
#include "sim/core/slotloader.h"
#include "sim/core/transcript.h"
#include "sim/core/unitcommands.h"
#include "sim/core/unitlink.h"
#include "sim/core/unitmodels.h"

namespace tethra::sim {

enum class TTimeModel : uint8_t {
  kInstant,    // answers are ready at once (tests)
  kRealistic,  // wire time at the line rate, the USB bridge's latency timer, the chip's flash
               // times (benchmarks)
};

// Line rate of a unit after reset.
inline constexpr uint32_t kResetBaud = 19200;
// A NAKed packet is sent again at most this many times in a row.
inline constexpr int kMaxResends = 16;
inline constexpr size_t kTranscriptLimit = 100000;
// Data bytes in one USB packet of the bridge (64 bytes, 2 of them its status).
inline constexpr size_t kBridgePacketData = 62;
// Longest frame a unit whose receiver overruns at its line rate still takes.
inline constexpr size_t kOverrunFrameBytes = 16;

class TUnitCore {
 public:
  TUnitCore(const TIcdModel& model, TUnitKind kind, TTimeModel time);

  // ---- the connector ----
  void HostBytes(std::string_view bytes, int64_t nowMs) { HostBytes(bytes, nowMs, double(nowMs)); }
  // The same with the arrival time to a fraction of a millisecond, from which the realistic time
  // model counts.
  void HostBytes(std::string_view bytes, int64_t nowMs, double exactNowMs);
  void SetHostBaud(uint32_t baud) { hostBaud_ = baud; }
  // The latency timer of a USB unit's bridge: in the realistic time model a partial packet waits
  // that long in the bridge before it goes to the host, and what the unit sends meanwhile goes
  // with it.
  void SetBridgeLatency(double ms) { bridgeLatencyMs_ = ms; }
  double BridgeLatencyMs() const { return bridgeLatencyMs_; }
  void SetDtr(bool on, int64_t nowMs);
  void SetRts(bool on, int64_t nowMs);
  void PurgeToHost() { output_.clear(); }
  // Bytes whose time has come, as the host receives them; the time may hold a fraction of a
  // millisecond, so that answers come when they are due and not at the next whole millisecond.
  std::string TakeOutput(double nowMs);
  // When TakeOutput or Tick next has something to do: exactly, and as the next whole millisecond.
  std::optional<double> NextWakeExactMs() const;
  std::optional<int64_t> NextWakeMs() const;
  void Tick(int64_t nowMs);
  bool Powered() const { return plugged_; }

  // ---- the bench ----
  void PowerCycle(int64_t nowMs);
  void Unplug();
  void Replug(int64_t nowMs);
  void SetKind(TUnitKind kind);
  void SetTimeModel(TTimeModel time) { time_ = time; }
  void AttachTarget(std::unique_ptr<TSimTarget> target);
  // A slot loader's slots (a unit of the slot-loader kind without them has none).
  void SetSlots(const std::vector<TSlotOptions>& slots);
  TSimSlotLoader* Loader() { return loader_.get(); }
  const TSimSlotLoader* Loader() const { return loader_.get(); }
  TSimTarget* Target() { return target_.get(); }
  const TSimTarget* Target() const { return target_.get(); }
  TLineFaults& Faults(TDirection direction) {
    return direction == TDirection::kToUnit ? toUnitFaults_ : toHostFaults_;
  }
  const TLineFaults& Faults(TDirection direction) const {
    return direction == TDirection::kToUnit ? toUnitFaults_ : toHostFaults_;
  }
  // Raw bytes on the line towards the host, as a unit with a misbehaving firmware might send them.
  void InjectToHost(std::string_view bytes, int64_t nowMs);
  // The next commands are acknowledged as usual but answered with these replies (each the reply
  // bytes after the length: code, then payload; empty means no reply at all), in order.
  void ScriptReplies(std::deque<std::string> replies) { scriptedReplies_ = std::move(replies); }
  // After count more command packets the unit hangs until reset; none disarms it.
  void StopAnsweringAfter(std::optional<uint32_t> count) { stopAfter_ = count; }
  // At this line rate the unit's receiver overruns on long frames (more than
  // kOverrunFrameBytes): it answers them with NAK, while short frames still pass. None: no
  // overrun at any rate.
  void SetOverrunBaud(std::optional<uint32_t> baud) { overrunBaud_ = baud; }

  // A press of the Hawk's button: reported to the host (0xA0, status 0) when the firmware runs
  // and the host enabled the reports. False when nothing was sent.
  bool PressHawkButton(int64_t nowMs);
  // The running target stops at pc, or at the stop address the host gave when none; with the
  // user stream on the executive tells the host at once (0xD0). False when it was not running
  // or runs its program (it stops by itself then).
  bool StopTarget(std::optional<uint32_t> pc, int64_t nowMs);
  // A user-stream message of the running program (0x08 and what follows); sent only while the
  // stream is on. False when it was not.
  bool SendUserStream(std::string_view message, int64_t nowMs);

  // ---- inspection ----
  const TUnitContext& Context() const { return context_; }
  TUnitContext& Context() { return context_; }
  TUnitKind Kind() const { return kind_; }
  TTimeModel TimeModel() const { return time_; }
  uint32_t UnitBaud() const { return unitBaud_; }
  uint32_t HostBaud() const { return hostBaud_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  bool AwaitingHostAck() const { return awaitingAck_; }
  uint64_t PacketsUnacknowledged() const { return unacknowledged_; }
  const std::deque<TTranscriptEntry>& Transcript() const { return transcript_; }
  const TMcCounters& McCounters() const { return mc_.Counters(); }
  const TMcFirmware& Microchip() const { return mc_; }
  void ClearTranscript() { transcript_.clear(); }
  // Realistic time model: the time the unit has spent on the wire both ways, in the USB bridge's
  // latency and on flash writes since the last reset of the count. A host that answered at once
  // would take exactly this long, so it is the floor for the host's wall time.
  double AccountedMs() const { return accountedMs_; }
  // Realistic time model: how long the line stood idle, the unit having sent everything, before
  // the host's next bytes arrived (the host's own time), and the longest such pause.
  double HostPauseMs() const { return hostPauseMs_; }
  double LongestHostPauseMs() const { return longestHostPauseMs_; }
  // Realistic time model: the part of the accounted time the chip spent on its own work (flash
  // writes and erases).
  double ChipBusyMs() const { return chipBusyMs_; }
  void ResetAccountedTime();

 private:
  void Boot(int64_t nowMs);
  void Greet(int64_t nowMs);
  void Handle(const TLinkEvent& event, int64_t nowMs);
  void HandleFrame(const TLinkEvent& event, int64_t nowMs);
  void HandleUserStream(const TLinkEvent& event, int64_t nowMs);
  void HandleLoaderFrame(const TLinkEvent& event, int64_t nowMs);
  std::vector<TLoaderOutput> ForwardToSlot(const TLinkEvent& event, int64_t nowMs);
  std::vector<TLoaderOutput> MasterLoaderCommand(const TLinkEvent& event);
  void EmitLoader(const std::vector<TLoaderOutput>& outputs, int64_t nowMs);
  void AdvanceTarget(int64_t nowMs);
  TDebugCore* StreamingCore();
  bool Talks() const;
  void SendPacket(uint8_t code, std::string_view payload, double busyMs, int64_t nowMs);
  void Emit(std::string_view bytes, double busyMs, int64_t nowMs);
  void Record(TDirection direction, TTranscriptEntry::Kind kind, uint8_t code,
              std::string_view bytes, int64_t nowMs);
  double WireMs(size_t bytes) const;
  // USB units: when the host has the last of bytes the unit starts sending at startMs.
  double BridgeDeliveryMs(double startMs, size_t bytes);
  void RunBridgeTimerTo(double ms);
  void CountHostPause(double nowMs);

  TUnitKind kind_;
  TTimeModel time_;
  TUnitContext context_;
  std::unique_ptr<TSimTarget> target_;
  std::unique_ptr<TSimSlotLoader> loader_;
  TUnitFrameReceiver receiver_;
  TLineFaults toUnitFaults_{1};
  TLineFaults toHostFaults_{2};

  bool plugged_ = true;
  bool dtr_ = true;
  bool rts_ = true;
  uint32_t unitBaud_ = kResetBaud;
  uint32_t hostBaud_ = kResetBaud;

  std::string lastPacket_;
  bool awaitingAck_ = false;
  int resends_ = 0;
  uint64_t unacknowledged_ = 0;
  std::optional<uint32_t> stopAfter_;
  std::deque<std::string> scriptedReplies_;
  std::optional<uint32_t> overrunBaud_;
  TMcFirmware mc_;

  struct TPending {
    double dueMs;
    std::string bytes;
  };
  std::deque<TPending> output_;
  double lineFreeMs_ = 0;  // realistic model: when the unit's transmitter is free again
  double arrivalMs_ = 0;   // when the host's last bytes came, to a fraction of a millisecond
  double bridgeLatencyMs_ = kBridgeDefaultLatencyMs;
  // When the bridge last sent a packet (its latency timer runs from then) and how many bytes
  // it holds for the next one.
  double bridgeTimerFromMs_ = 0;
  size_t bridgeHeld_ = 0;
  // While one message passes the bridge: its first full packet, and the first short packet
  // after that.
  std::optional<double> bridgeFullMs_;
  std::optional<double> bridgeShortAfterFullMs_;
  // The time counted so far ends here, so that overlapping waits count once.
  double accountedUntilMs_ = 0;
  double accountedMs_ = 0;
  double chipBusyMs_ = 0;
  double hostPauseMs_ = 0;
  double longestHostPauseMs_ = 0;
  // When the line last fell idle waiting for the host; none until it was busy after the last
  // reset of the count.
  std::optional<double> idleSinceMs_;

  std::deque<TTranscriptEntry> transcript_;
};

}  // namespace tethra::sim
