#include "sim/core/simunit.h"

#include <chrono>
#include <stdexcept>

#include "platform/clock.h"
#include "sim/core/chipsource.h"

namespace tethra::sim {

namespace tn = tethra::telnet;

namespace {

TIcdModel ModelOrThrow(const std::string& name) {
  const std::optional<TIcdModel> model = FindIcdModel(name);
  if (!model)
    throw std::invalid_argument("unknown ICD model: " + name);
  return *model;
}

TIcdModel ModelOf(const TUnitOptions& options) {
  TIcdModel model = ModelOrThrow(options.model);
  if (options.icdRevision)
    model.revision = *options.icdRevision;
  return model;
}

std::optional<TChipDefinition> ChipOf(const TUnitOptions& options) {
  std::optional<TChipDefinition> chip = options.chip;
  if (!chip && !options.chipName.empty()) {
    chip = FindChip(options.chipName, options.chipDatabase);
    if (!chip)
      throw std::invalid_argument("unknown chip: " + options.chipName);
  }
  if (chip && options.chipRevision)
    SetChipRevision(*chip, *options.chipRevision);
  return chip;
}

}  // namespace

TSimUnit::TSimUnit(const TUnitOptions& options)
    : core_(ModelOf(options), options.kind.value_or(ModelOrThrow(options.model).defaultKind),
            options.time),
      server_(*this) {
  if (const std::optional<TChipDefinition> chip = ChipOf(options))
    core_.AttachTarget(TSimTarget::Create(*chip));
  core_.Faults(TDirection::kToUnit).Reseed(options.seed);
  core_.Faults(TDirection::kToHost).Reseed(options.seed + 1);
  core_.Faults(TDirection::kToUnit).SetRates(options.faultsToUnit);
  core_.Faults(TDirection::kToHost).SetRates(options.faultsToHost);
  core_.SetOverrunBaud(options.overrunBaud);
  core_.Context().board = options.board;
  if (!options.loaderSlots.empty())
    core_.SetSlots(options.loaderSlots);
  server_.Start(options.port);
}

TSimUnit::~TSimUnit() {
  server_.Stop();
}

std::string TSimUnit::Url() const {
  return "rfc2217://127.0.0.1:" + std::to_string(Port());
}

void TSimUnit::Change(const std::function<void(TUnitCore&)>& action) {
  {
    std::lock_guard lock(mutex_);
    action(core_);
  }
  changed_.notify_all();
  server_.Wake();
}

void TSimUnit::Serve(const std::function<void(TUnitCore&)>& action) {
  {
    std::lock_guard lock(mutex_);
    action(core_);
  }
  changed_.notify_all();
}

std::array<uint8_t, 6> TSimUnit::PortSetting() const {
  std::lock_guard lock(mutex_);
  const TUnitContext& unit = core_.Context();
  const std::array<uint8_t, 3> levels = OutputLevels(unit);
  return {unit.portDirection[0],
          unit.portDirection[1],
          unit.portDirection[2],
          levels[0],
          levels[1],
          levels[2]};
}

void TSimUnit::SetHeaderVdd(std::optional<double> volts) {
  Change([volts](TUnitCore& core) { core.Context().board.headerVdd = volts; });
}

void TSimUnit::PowerCycle() {
  Change([](TUnitCore& core) { core.PowerCycle(MonotonicMs()); });
}
void TSimUnit::SendToHost(std::string_view bytes) {
  const std::string copy(bytes);
  Change([&](TUnitCore& core) { core.InjectToHost(copy, MonotonicMs()); });
}
void TSimUnit::ScriptReplies(std::vector<std::string> replies) {
  Change([&](TUnitCore& core) {
    core.ScriptReplies(std::deque<std::string>(replies.begin(), replies.end()));
  });
}
bool TSimUnit::PressHawkButton() {
  bool sent = false;
  Change([&](TUnitCore& core) { sent = core.PressHawkButton(MonotonicMs()); });
  return sent;
}
bool TSimUnit::StopTarget(std::optional<uint32_t> pc) {
  bool stopped = false;
  Change([&](TUnitCore& core) { stopped = core.StopTarget(pc, MonotonicMs()); });
  return stopped;
}
bool TSimUnit::UserStream(std::string message) {
  bool sent = false;
  Change([&](TUnitCore& core) { sent = core.SendUserStream(message, MonotonicMs()); });
  return sent;
}
bool TSimUnit::TargetWrites(std::string_view text) {
  std::string message;
  for (char c : text) {
    if (c >= kStreamRequest && c <= kStreamPop)
      throw std::invalid_argument("the user stream cannot display the bytes 1-3");
    message += {char(kUserStreamPrefix), c};
  }
  return UserStream(message);
}
bool TSimUnit::TargetPushes(uint8_t value) {
  return UserStream(
      {char(kUserStreamPrefix), char(kStreamPush), char(kUserStreamPrefix), char(value)});
}
bool TSimUnit::TargetPops() {
  return UserStream({char(kUserStreamPrefix), char(kStreamPop)});
}
bool TSimUnit::TargetAsksForInput() {
  return UserStream({char(kUserStreamPrefix), char(kStreamRequest)});
}
void TSimUnit::Unplug() {
  Change([](TUnitCore& core) { core.Unplug(); });
}
void TSimUnit::Replug() {
  Change([](TUnitCore& core) { core.Replug(MonotonicMs()); });
}
void TSimUnit::SetKind(TUnitKind kind) {
  Change([kind](TUnitCore& core) { core.SetKind(kind); });
}
void TSimUnit::SetTimeModel(TTimeModel time) {
  Change([time](TUnitCore& core) { core.SetTimeModel(time); });
}
void TSimUnit::AttachTarget(const TChipDefinition& chip) {
  std::unique_ptr<TSimTarget> target = TSimTarget::Create(chip);
  Change([&target](TUnitCore& core) { core.AttachTarget(std::move(target)); });
}
void TSimUnit::DetachTarget() {
  Change([](TUnitCore& core) { core.AttachTarget(nullptr); });
}
void TSimUnit::SetFaultRates(TDirection direction, TLineFaultRates rates) {
  Change([=](TUnitCore& core) { core.Faults(direction).SetRates(rates); });
}
void TSimUnit::ScheduleFault(TDirection direction, size_t skip, TFaultKind kind, uint8_t flips) {
  Change([=](TUnitCore& core) { core.Faults(direction).Schedule(skip, kind, flips); });
}
void TSimUnit::StopAnsweringAfter(std::optional<uint32_t> packets) {
  Change([=](TUnitCore& core) { core.StopAnsweringAfter(packets); });
}
void TSimUnit::With(const std::function<void(TUnitCore&)>& action) {
  Change(action);
}

TUnitState TSimUnit::State() const {
  std::lock_guard lock(mutex_);
  const TUnitContext& context = core_.Context();
  TUnitState state;
  state.mode = context.mode;
  state.kind = core_.Kind();
  state.unitBaud = core_.UnitBaud();
  state.hostBaud = core_.HostBaud();
  state.dtr = core_.Dtr();
  state.rts = core_.Rts();
  state.plugged = core_.Powered();
  state.clientConnected = clientConnected_;
  state.vppOn = context.vppOn;
  state.threeVolt = context.threeVolt;
  if (context.access)
    state.accessMode = context.access->mode;
  state.targetHeldInReset = context.targetHeldInReset;
  state.mclr = context.mclr;
  state.awaitingHostAck = core_.AwaitingHostAck();
  state.packetsUnacknowledged = core_.PacketsUnacknowledged();
  state.corruptedToUnit = core_.Faults(TDirection::kToUnit).corrupted();
  state.droppedToUnit = core_.Faults(TDirection::kToUnit).dropped();
  state.corruptedToHost = core_.Faults(TDirection::kToHost).corrupted();
  state.droppedToHost = core_.Faults(TDirection::kToHost).dropped();
  state.microchip = core_.McCounters();
  return state;
}

std::vector<TTranscriptEntry> TSimUnit::Transcript() const {
  std::lock_guard lock(mutex_);
  return {core_.Transcript().begin(), core_.Transcript().end()};
}

void TSimUnit::ClearTranscript() {
  std::lock_guard lock(mutex_);
  core_.ClearTranscript();
}

std::vector<uint8_t> TSimUnit::IcdEeprom() const {
  std::lock_guard lock(mutex_);
  return {core_.Context().eeprom.begin(), core_.Context().eeprom.end()};
}

void TSimUnit::WriteIcdEeprom(uint8_t address, std::string_view bytes) {
  Change([&](TUnitCore& core) {
    auto& eeprom = core.Context().eeprom;
    for (size_t i = 0; i < bytes.size() && address + i < eeprom.size(); ++i)
      eeprom[address + i] = uint8_t(bytes[i]);
  });
}

std::vector<uint8_t> TSimUnit::IcdRom() const {
  std::lock_guard lock(mutex_);
  return core_.Context().icdRom;
}

void TSimUnit::WearIcdRom(size_t offset, uint8_t stuckBits) {
  Change([&](TUnitCore& core) {
    TUnitContext& context = core.Context();
    if (offset >= context.icdRom.size())
      return;
    context.wornIcdRom[offset] |= stuckBits;
    context.icdRom[offset] &= uint8_t(~stuckBits);
  });
}

THawkState TSimUnit::Hawk() const {
  std::lock_guard lock(mutex_);
  return core_.Context().hawkState;
}

bool TSimUnit::HasTarget() const {
  std::lock_guard lock(mutex_);
  return core_.Target() != nullptr;
}

const TSimTarget& TSimUnit::TargetOrThrow() const {
  if (!core_.Target())
    throw std::logic_error("no target attached to the unit");
  return *core_.Target();
}

std::vector<uint32_t> TSimUnit::ReadCells(TMemory memory, size_t index, size_t count) const {
  std::lock_guard lock(mutex_);
  const TSimTarget& target = TargetOrThrow();
  std::vector<uint32_t> cells;
  for (size_t i = 0; i < count; ++i)
    cells.push_back(target.Cell(memory, index + i));
  return cells;
}

std::vector<uint32_t> TSimUnit::ReadSlotCells(size_t slot, TMemory memory, size_t index,
                                              size_t count) const {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> cells;
  const TSimSlotLoader* loader = core_.Loader();
  if (!loader || slot >= loader->SlotCount() || !loader->Slot(slot).target)
    return cells;
  for (size_t i = 0; i < count; ++i)
    cells.push_back(loader->Slot(slot).target->Cell(memory, index + i));
  return cells;
}

std::vector<uint8_t> TSimUnit::SlaveFlash(size_t slot) const {
  std::lock_guard lock(mutex_);
  const TSimSlotLoader* loader = core_.Loader();
  if (!loader || slot >= loader->SlotCount())
    return {};
  return loader->Slot(slot).slaveFlash;
}

std::vector<std::string> TSimUnit::LoaderErrors() const {
  std::lock_guard lock(mutex_);
  return core_.Loader() ? core_.Loader()->Errors() : std::vector<std::string>{};
}

void TSimUnit::WriteCells(TMemory memory, size_t index, const std::vector<uint32_t>& values) {
  std::lock_guard lock(mutex_);
  TargetOrThrow();
  for (size_t i = 0; i < values.size(); ++i)
    core_.Target()->SetCell(memory, index + i, values[i]);
}

std::string TSimUnit::PeekRom(uint32_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  return TargetOrThrow().PeekRom(address, count);
}

bool TSimUnit::PokeRom(uint32_t address, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  TargetOrThrow();
  return core_.Target()->PokeRom(address, bytes);
}

size_t TSimUnit::CellCount(TMemory memory) const {
  std::lock_guard lock(mutex_);
  return TargetOrThrow().CellCount(memory);
}

bool TSimUnit::WaitForClient(bool connected, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return clientConnected_ == connected; });
}

bool TSimUnit::WaitUntil(const std::function<bool(const TUnitCore&)>& condition,
                         int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return condition(core_); });
}

// ---- the server's side ----

bool TSimUnit::Available() const {
  std::lock_guard lock(mutex_);
  return core_.Powered();
}

void TSimUnit::Connected(int64_t) {
  Serve([this](TUnitCore& core) {
    core.PurgeToHost();  // what the unit sent while nobody listened is gone
    core.SetBridgeLatency(kBridgeDefaultLatencyMs);  // a new opening starts from the default
    clientConnected_ = true;
  });
}

void TSimUnit::SetBridgeLatency(uint8_t ms) {
  Serve([ms](TUnitCore& core) { core.SetBridgeLatency(ms); });
}

void TSimUnit::Disconnected() {
  Serve([this](TUnitCore&) { clientConnected_ = false; });
}

void TSimUnit::Received(std::string_view data, double nowMs) {
  Serve([&](TUnitCore& core) { core.HostBytes(data, int64_t(nowMs), nowMs); });
}

void TSimUnit::SetBaud(uint32_t baud) {
  Serve([baud](TUnitCore& core) { core.SetHostBaud(baud); });
}

void TSimUnit::SetDtr(bool on, int64_t nowMs) {
  Serve([=](TUnitCore& core) { core.SetDtr(on, nowMs); });
}

void TSimUnit::SetRts(bool on) {
  Serve([on](TUnitCore& core) { core.SetRts(on, MonotonicMs()); });
}

void TSimUnit::PurgeToClient() {
  Serve([](TUnitCore& core) { core.PurgeToHost(); });
}

void TSimUnit::Tick(int64_t nowMs) {
  Serve([nowMs](TUnitCore& core) { core.Tick(nowMs); });
}

std::string TSimUnit::TakeOutput(double nowMs) {
  std::lock_guard lock(mutex_);
  return core_.TakeOutput(nowMs);
}

std::optional<double> TSimUnit::NextWakeMs() const {
  std::lock_guard lock(mutex_);
  return core_.NextWakeExactMs();
}

uint8_t TSimUnit::ModemState() const {
  std::lock_guard lock(mutex_);
  if (!core_.Powered())
    return 0;
  const uint8_t cts = CtsLine(core_.Context()) ? tn::kModemCts : 0;
  return cts | tn::kModemDsr | tn::kModemCarrierDetect;
}

}  // namespace tethra::sim
