#include "sim/core/unitcore.h"

#include <algorithm>
#include <cmath>

#include "sim/core/commandparts.h"
#include "sim/core/uartline.h"

namespace tethra::sim {

namespace {

// What a unit of the garbage kind sends after a reset: nothing that starts a packet.
constexpr char kGarbageGreeting[] = "\x55\xAA\x5A\xA5\x00\xFF\x3C\xC3";

TUnitMode ModeAfterBoot(TUnitKind kind) {
  switch (kind) {
    case TUnitKind::kFirmware:
      return TUnitMode::kFirmware;
    case TUnitKind::kIcdBootloader:
    case TUnitKind::kHawkBootloader:
      return TUnitMode::kBootloader;
    case TUnitKind::kStuckInBootloader:
      return TUnitMode::kStuckBootloader;
    case TUnitKind::kNeedsReload:
      return TUnitMode::kNeedsReload;
    case TUnitKind::kSilent:
    case TUnitKind::kGarbage:
      return TUnitMode::kSilent;
    case TUnitKind::kMicrochipFirmware:
      return TUnitMode::kMicrochip;
    case TUnitKind::kSlotLoader:
      return TUnitMode::kFirmware;
  }
  return TUnitMode::kSilent;
}

bool HasBootloader(TUnitKind kind) {
  return kind == TUnitKind::kIcdBootloader || kind == TUnitKind::kHawkBootloader ||
         kind == TUnitKind::kStuckInBootloader;
}

TTranscriptEntry::Kind EntryKind(TLinkEvent::Kind kind) {
  switch (kind) {
    case TLinkEvent::kFrame:
      return TTranscriptEntry::kFrame;
    case TLinkEvent::kDamagedFrame:
      return TTranscriptEntry::kDamagedFrame;
    case TLinkEvent::kAck:
      return TTranscriptEntry::kAck;
    case TLinkEvent::kNak:
      return TTranscriptEntry::kNak;
    case TLinkEvent::kBreak:
      return TTranscriptEntry::kBreak;
    case TLinkEvent::kUserStream:
      return TTranscriptEntry::kUserStream;
    case TLinkEvent::kNoise:
      return TTranscriptEntry::kNoise;
  }
  return TTranscriptEntry::kNoise;
}

}  // namespace

const char* TranscriptKindName(TTranscriptEntry::Kind kind) {
  switch (kind) {
    case TTranscriptEntry::kFrame:
      return "frame";
    case TTranscriptEntry::kDamagedFrame:
      return "damaged frame";
    case TTranscriptEntry::kAck:
      return "ACK";
    case TTranscriptEntry::kNak:
      return "NAK";
    case TTranscriptEntry::kBreak:
      return "break";
    case TTranscriptEntry::kUserStream:
      return "user stream";
    case TTranscriptEntry::kNoise:
      return "noise";
    case TTranscriptEntry::kResent:
      return "resent";
  }
  return "?";
}

TUnitCore::TUnitCore(const TIcdModel& model, TUnitKind kind, TTimeModel time)
    : kind_(kind),
      time_(time),
      receiver_(model.maxPacket != 0 ? model.maxPacket : kDefaultReceiveBuffer) {
  context_.model = model;
  context_.eeprom.fill(0xFF);
  context_.eeprom[0] = model.revision;
  // The unit was powered before anyone listened: it has booted and its greeting is gone.
  context_.mode = ModeAfterBoot(kind_);
  context_.hawk = model.hawk || kind_ == TUnitKind::kHawkBootloader;
  context_.hasBootloader = HasBootloader(kind_);
  context_.icdRom.assign(model.pic16Processor ? kPic16IcdRomBytes : kIcdRomBytes, 0xFF);
}

void TUnitCore::SetKind(TUnitKind kind) {
  kind_ = kind;
  context_.hasBootloader = HasBootloader(kind_);
}

void TUnitCore::AttachTarget(std::unique_ptr<TSimTarget> target) {
  target_ = std::move(target);
  context_.target = target_.get();
  mc_.SetTarget(target_.get());
}

void TUnitCore::SetSlots(const std::vector<TSlotOptions>& slots) {
  const TIcdModel& model = context_.model;
  loader_ = std::make_unique<TSimSlotLoader>(slots, model.firmwareMajor, model.firmwareMinor,
                                             model.revision);
}

void TUnitCore::SetRts(bool on, int64_t nowMs) {
  rts_ = on;
  context_.board.hostRts = on;
  if (plugged_ && context_.mode == TUnitMode::kMicrochip)
    Emit(mc_.RtsChanged(on), 0, nowMs);
}

bool TUnitCore::Talks() const {
  switch (context_.mode) {
    case TUnitMode::kHeldInReset:
    case TUnitMode::kSilent:
    case TUnitMode::kStopped:
      return false;
    default:
      return true;
  }
}

void TUnitCore::Boot(int64_t nowMs) {
  receiver_.Reset();
  lastPacket_.clear();
  awaitingAck_ = false;
  resends_ = 0;
  unitBaud_ = kResetBaud;
  TUnitContext fresh;
  fresh.model = context_.model;
  fresh.eeprom = context_.eeprom;  // the unit's data EEPROM keeps its contents
  fresh.board = context_.board;
  fresh.target = target_.get();
  fresh.mode = ModeAfterBoot(kind_);
  fresh.hawk = context_.model.hawk || kind_ == TUnitKind::kHawkBootloader;
  fresh.hasBootloader = HasBootloader(kind_);
  fresh.icdRom = std::move(context_.icdRom);  // flash keeps its contents
  fresh.wornIcdRom = std::move(context_.wornIcdRom);
  context_ = fresh;
  mc_.Reset();
  if (loader_)
    loader_->Reset();
  Greet(nowMs);
}

void TUnitCore::Greet(int64_t nowMs) {
  const TIcdModel& model = context_.model;
  const std::string bootloader = {char(model.bootloaderMajor), char(model.bootloaderMinor),
                                  char(model.revision)};
  switch (kind_) {
    case TUnitKind::kFirmware:
      SendPacket(0x90,
                 std::string{char(model.firmwareMajor), char(model.firmwareMinor),
                             char(model.firmwareBuild)},
                 0, nowMs);
      break;
    case TUnitKind::kIcdBootloader:
    case TUnitKind::kStuckInBootloader:
      SendPacket(0xE4, bootloader, 0, nowMs);
      break;
    case TUnitKind::kHawkBootloader:
      SendPacket(0xE1, bootloader, 0, nowMs);
      break;
    case TUnitKind::kNeedsReload:
      SendPacket(0xB1, {}, 0, nowMs);
      break;
    case TUnitKind::kSlotLoader:
      if (!loader_)
        SetSlots({});
      SendPacket(0xE8, loader_->Greeting(), 0, nowMs);
      break;
    case TUnitKind::kSilent:
    case TUnitKind::kMicrochipFirmware:  // the Microchip firmware does not greet
      break;
    case TUnitKind::kGarbage: {
      const std::string_view garbage(kGarbageGreeting, sizeof kGarbageGreeting - 1);
      Record(TDirection::kToHost, TTranscriptEntry::kNoise, 0, garbage, nowMs);
      Emit(garbage, 0, nowMs);
      break;
    }
  }
}

void TUnitCore::SetDtr(bool on, int64_t nowMs) {
  if (on == dtr_)
    return;
  dtr_ = on;
  if (!plugged_)
    return;
  if (!on) {
    context_.mode = TUnitMode::kHeldInReset;
    receiver_.Reset();
  } else {
    Boot(nowMs);
  }
}

void TUnitCore::PowerCycle(int64_t nowMs) {
  if (!plugged_)
    return;
  if (dtr_) {
    Boot(nowMs);
  } else {
    unitBaud_ = kResetBaud;
    context_.mode = TUnitMode::kHeldInReset;
  }
}

void TUnitCore::Unplug() {
  plugged_ = false;
  output_.clear();
  receiver_.Reset();
  context_.mode = TUnitMode::kHeldInReset;
}

void TUnitCore::Replug(int64_t nowMs) {
  if (plugged_)
    return;
  plugged_ = true;
  PowerCycle(nowMs);
}

void TUnitCore::HostBytes(std::string_view bytes, int64_t nowMs, double exactNowMs) {
  AdvanceTarget(nowMs);
  if (!plugged_)
    return;
  arrivalMs_ = exactNowMs;
  CountHostPause(exactNowMs);
  const std::string arrived = Reclock(toUnitFaults_.Apply(bytes), hostBaud_, unitBaud_);
  if (context_.mode == TUnitMode::kHeldInReset)
    return;
  if (context_.mode == TUnitMode::kMicrochip) {
    const uint64_t finished = mc_.Counters().icdWritesFinished;
    Emit(mc_.Received(arrived, rts_), WireMs(arrived.size()), nowMs);
    // What the library writes into the unit's own memory is the vendor bootloader: from the next
    // reset on the unit runs it, and it has no firmware to start yet.
    if (mc_.Counters().icdWritesFinished != finished)
      SetKind(TUnitKind::kStuckInBootloader);
    return;
  }
  std::vector<TLinkEvent> events;
  for (char byte : arrived)
    receiver_.Feed(uint8_t(byte), nowMs, events);
  for (const TLinkEvent& event : events)
    Handle(event, nowMs);
}

void TUnitCore::Tick(int64_t nowMs) {
  AdvanceTarget(nowMs);
  std::vector<TLinkEvent> events;
  receiver_.Expire(nowMs, events);
  for (const TLinkEvent& event : events)
    Handle(event, nowMs);
}

void TUnitCore::Handle(const TLinkEvent& event, int64_t nowMs) {
  Record(TDirection::kToUnit, EntryKind(event.kind), event.code, event.raw, nowMs);
  switch (event.kind) {
    case TLinkEvent::kFrame:
      HandleFrame(event, nowMs);
      break;
    case TLinkEvent::kDamagedFrame:
      if (Talks()) {
        Record(TDirection::kToHost, TTranscriptEntry::kNak, 0, std::string(1, char(kNak)), nowMs);
        Emit(std::string(1, char(kNak)), WireMs(event.raw.size()), nowMs);
      }
      break;
    case TLinkEvent::kAck:
      awaitingAck_ = false;
      resends_ = 0;
      if (loader_ && kind_ == TUnitKind::kSlotLoader && Talks())
        EmitLoader(loader_->HostAck(), nowMs);
      break;
    case TLinkEvent::kNak:
      if (Talks() && !lastPacket_.empty() && resends_ < kMaxResends) {
        ++resends_;
        awaitingAck_ = true;
        Record(TDirection::kToHost, TTranscriptEntry::kResent, uint8_t(lastPacket_[2]), lastPacket_,
               nowMs);
        Emit(lastPacket_, 0, nowMs);
      }
      break;
    case TLinkEvent::kBreak:
    case TLinkEvent::kUserStream:
      HandleUserStream(event, nowMs);
      break;
    case TLinkEvent::kNoise:
      break;
  }
}

TDebugCore* TUnitCore::StreamingCore() {
  if (!Talks() || context_.mode != TUnitMode::kFirmware || !target_)
    return nullptr;
  TDebugCore& core = target_->Debug();
  return core.Running() && core.Streaming() ? &core : nullptr;
}

// While the program streams, a user-stream byte from the host is its input and a break takes
// the link back: the executive answers with the target's status and the program runs on.
void TUnitCore::HandleUserStream(const TLinkEvent& event, int64_t nowMs) {
  TDebugCore* core = StreamingCore();
  if (!core)
    return;
  if (event.kind == TLinkEvent::kUserStream) {
    core->TakeInput(event.code);
    return;
  }
  core->EndStream();
  SendPacket(0xD0, TargetStatus(context_), 0, nowMs);
}

bool TUnitCore::PressHawkButton(int64_t nowMs) {
  if (!Talks() || context_.mode != TUnitMode::kFirmware || !context_.hawkState.buttonReports)
    return false;
  SendPacket(kButtonReport, std::string(1, char(kButtonPressed)), 0, nowMs);
  return true;
}

bool TUnitCore::StopTarget(std::optional<uint32_t> pc, int64_t nowMs) {
  if (!target_)
    return false;
  const bool streaming = StreamingCore() != nullptr;
  if (!target_->Debug().StopAt(pc))
    return false;
  if (streaming)
    SendPacket(0xD0, TargetStatus(context_), 0, nowMs);
  return true;
}

// The target runs its program up to now; what it said on the user stream goes to the host, and
// so does a stop while it streamed (the executive tells the host at once).
void TUnitCore::AdvanceTarget(int64_t nowMs) {
  if (!target_)
    return;
  TDebugCore& core = target_->Debug();
  core.AdvanceTo(nowMs);
  const std::string stream = core.TakeStreamOutput();
  const bool stopped = core.TakeStopNotice();
  if (!Talks() || context_.mode != TUnitMode::kFirmware)
    return;
  if (!stream.empty()) {
    Record(TDirection::kToHost, TTranscriptEntry::kUserStream, 0, stream, nowMs);
    Emit(stream, 0, nowMs);
  }
  if (stopped)
    SendPacket(0xD0, TargetStatus(context_), 0, nowMs);
}

bool TUnitCore::SendUserStream(std::string_view message, int64_t nowMs) {
  if (!StreamingCore())
    return false;
  Record(TDirection::kToHost, TTranscriptEntry::kUserStream, 0, message, nowMs);
  Emit(message, 0, nowMs);
  return true;
}

void TUnitCore::HandleFrame(const TLinkEvent& event, int64_t nowMs) {
  if (!Talks())
    return;
  if (stopAfter_) {
    if (*stopAfter_ == 0) {
      context_.mode = TUnitMode::kStopped;
      stopAfter_.reset();
      return;
    }
    --*stopAfter_;
  }
  if (overrunBaud_ && unitBaud_ == *overrunBaud_ && event.raw.size() > kOverrunFrameBytes) {
    Record(TDirection::kToHost, TTranscriptEntry::kNak, 0, std::string(1, char(kNak)), nowMs);
    Emit(std::string(1, char(kNak)), WireMs(event.raw.size()), nowMs);
    return;
  }
  if (kind_ == TUnitKind::kSlotLoader) {
    awaitingAck_ = false;  // the loader's host acknowledges when it likes
    HandleLoaderFrame(event, nowMs);
    return;
  }
  if (awaitingAck_)  // the host went on without acknowledging the unit's last packet
    ++unacknowledged_;
  awaitingAck_ = false;
  Record(TDirection::kToHost, TTranscriptEntry::kAck, 0, std::string(1, char(kAck)), nowMs);
  Emit(std::string(1, char(kAck)), WireMs(event.raw.size()), nowMs);

  if (!scriptedReplies_.empty()) {
    const std::string reply = std::move(scriptedReplies_.front());
    scriptedReplies_.pop_front();
    if (!reply.empty())
      SendPacket(uint8_t(reply[0]), std::string_view(reply).substr(1), 0, nowMs);
    return;
  }
  const TCommandResult result = ExecuteCommand(context_, event.code, event.payload);
  if (result.reply) {
    if (time_ == TTimeModel::kRealistic)
      chipBusyMs_ += result.busyMs;
    SendPacket(result.code, result.payload, result.busyMs, nowMs);
  }
  // A bootloader started the firmware written into it: the unit boots normally from now on.
  if (kind_ == TUnitKind::kStuckInBootloader && context_.mode == TUnitMode::kFirmware)
    SetKind(TUnitKind::kIcdBootloader);
  if (result.restart) {  // the new firmware is in place: a unit that needed it now has it
    if (kind_ == TUnitKind::kNeedsReload)
      SetKind(TUnitKind::kFirmware);
    Boot(nowMs);
    return;
  }
  if (context_.pendingBaud != 0) {  // the reply went out at the old rate
    unitBaud_ = context_.pendingBaud;
    context_.pendingBaud = 0;
  }
}

void TUnitCore::InjectToHost(std::string_view bytes, int64_t nowMs) {
  Record(TDirection::kToHost, TTranscriptEntry::kNoise, 0, bytes, nowMs);
  Emit(bytes, 0, nowMs);
}

void TUnitCore::SendPacket(uint8_t code, std::string_view payload, double busyMs, int64_t nowMs) {
  lastPacket_ = EncodeUnitPacket(code, payload);
  awaitingAck_ = true;
  resends_ = 0;
  Record(TDirection::kToHost, TTranscriptEntry::kFrame, code, lastPacket_, nowMs);
  Emit(lastPacket_, busyMs, nowMs);
}

void TUnitCore::ResetAccountedTime() {
  accountedMs_ = hostPauseMs_ = longestHostPauseMs_ = 0;
  accountedUntilMs_ = chipBusyMs_ = 0;
  idleSinceMs_.reset();
}

void TUnitCore::CountHostPause(double nowMs) {
  if (time_ != TTimeModel::kRealistic || !idleSinceMs_ || nowMs <= *idleSinceMs_)
    return;
  const double pause = nowMs - *idleSinceMs_;
  hostPauseMs_ += pause;
  longestHostPauseMs_ = std::max(longestHostPauseMs_, pause);
  idleSinceMs_ = nowMs;
}

double TUnitCore::WireMs(size_t bytes) const {
  return double(bytes) * kBitsPerCharacter * 1000.0 / double(unitBaud_);
}

void TUnitCore::Emit(std::string_view bytes, double busyMs, int64_t nowMs) {
  if (!plugged_)
    return;
  std::string line = Reclock(toHostFaults_.Apply(bytes), unitBaud_, hostBaud_);
  double due = double(nowMs);
  if (time_ == TTimeModel::kRealistic) {
    // The whole millisecond a caller gives may lie just before the host's bytes came.
    const double now = std::max(double(nowMs), std::min(arrivalMs_, double(nowMs) + 1));
    const double free = std::max(now, lineFreeMs_);
    const double start = free + busyMs;
    lineFreeMs_ = start + WireMs(bytes.size());
    due = context_.model.usb ? BridgeDeliveryMs(start, bytes.size()) : lineFreeMs_;
    accountedMs_ += std::max(0.0, due - std::max(free, accountedUntilMs_));
    accountedUntilMs_ = std::max(accountedUntilMs_, due);
    idleSinceMs_ = accountedUntilMs_;
  }
  if (!line.empty())
    output_.push_back({due, std::move(line)});
}

// The bridge's latency timer runs freely: each time it runs out the bridge sends what it holds,
// or only its two status bytes when it holds nothing, and every packet it sends starts the timer
// again. Bytes held wait from 0 up to the timer, not the whole timer after they came.
void TUnitCore::RunBridgeTimerTo(double ms) {
  if (bridgeLatencyMs_ <= 0) {  // no timer: every byte goes at once
    bridgeHeld_ = 0;
    bridgeTimerFromMs_ = ms;
    return;
  }
  if (ms - bridgeTimerFromMs_ < bridgeLatencyMs_)
    return;
  if (bridgeFullMs_ && !bridgeShortAfterFullMs_)
    bridgeShortAfterFullMs_ = bridgeTimerFromMs_ + bridgeLatencyMs_;
  bridgeHeld_ = 0;
  bridgeTimerFromMs_ += std::floor((ms - bridgeTimerFromMs_) / bridgeLatencyMs_) * bridgeLatencyMs_;
}

// When the host has the last of bytes the unit starts sending at startMs. A packet of 62 data
// bytes and 2 status bytes goes as soon as it is full; the host's 4 KiB read ends only with a
// short packet, so bytes that went in full packets reach the host with the next short one.
double TUnitCore::BridgeDeliveryMs(double startMs, size_t bytes) {
  const double perByte = WireMs(1);
  bridgeFullMs_.reset();
  bridgeShortAfterFullMs_.reset();
  for (size_t i = 1; i <= bytes; ++i) {
    const double arrival = startMs + double(i) * perByte;
    RunBridgeTimerTo(arrival);
    if (++bridgeHeld_ == kBridgePacketData) {
      bridgeHeld_ = 0;
      bridgeTimerFromMs_ = arrival;
      if (!bridgeFullMs_)
        bridgeFullMs_ = arrival;
    }
  }
  const double delivery = bridgeTimerFromMs_ + bridgeLatencyMs_;
  // What was held for a short packet that a full one overtook ends with the next short packet.
  if (bridgeFullMs_) {
    const double shortPacket = bridgeShortAfterFullMs_.value_or(delivery);
    for (auto held = output_.rbegin(); held != output_.rend() && held->dueMs > *bridgeFullMs_;
         ++held)
      held->dueMs = shortPacket;
  }
  return delivery;
}

std::string TUnitCore::TakeOutput(double nowMs) {
  std::string bytes;
  while (!output_.empty() && output_.front().dueMs <= nowMs) {
    bytes += output_.front().bytes;
    output_.pop_front();
  }
  return bytes;
}

std::optional<double> TUnitCore::NextWakeExactMs() const {
  std::optional<double> wake;
  if (const std::optional<int64_t> deadline = receiver_.Deadline())
    wake = double(*deadline);
  if (const std::optional<int64_t> target = target_ ? target_->Debug().NextWakeMs() : std::nullopt;
      target && (!wake || double(*target) < *wake))
    wake = double(*target);
  if (!output_.empty() && (!wake || output_.front().dueMs < *wake))
    wake = output_.front().dueMs;
  return wake;
}

std::optional<int64_t> TUnitCore::NextWakeMs() const {
  const std::optional<double> wake = NextWakeExactMs();
  if (!wake)
    return std::nullopt;
  return int64_t(std::ceil(*wake));
}

void TUnitCore::Record(TDirection direction, TTranscriptEntry::Kind kind, uint8_t code,
                       std::string_view bytes, int64_t nowMs) {
  transcript_.push_back({nowMs, direction, kind, code, std::string(bytes)});
  if (transcript_.size() > kTranscriptLimit)
    transcript_.pop_front();
}

}  // namespace tethra::sim
